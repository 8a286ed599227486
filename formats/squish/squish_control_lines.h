// The kludge lines a Squish frame's control information gives.
//
// Control information: kludges one after another, each starting with 0x01,
// then a zero.  Every 0x01 starts a line; zero bytes vanish; bytes ahead of
// the first 0x01 form a line of their own; every line ends in CR.  A line is
// made only when something is in it, so clen 0 or 1 gives no line at all.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <varkit/stream.h>

namespace varkit {

// Reads clen bytes of control information from data's position and hands
// the lines to sink(bytes, count) piece by piece.  Stops early (and gives
// false) when sink gives false.  Nothing is allocated.
template <typename Sink>
bool ProduceControlLines(Stream& data, int32_t clen, Sink&& sink) {
  constexpr int32_t kPiece = 1024;
  uint8_t in[kPiece];
  uint8_t out[2 * kPiece + 1];  // each byte gives at most itself and a CR
  bool in_line = false;
  for (int32_t left = clen; left > 0;) {
    const int32_t n = std::min(left, kPiece);
    data.Read(in, static_cast<uint16_t>(n));
    left -= n;
    int32_t m = 0;
    for (int32_t i = 0; i < n;) {
      // Eight bytes at once when none of them is 0x00 or 0x01 (a byte
      // below 2 is what the subtraction borrows from): copied as they are.
      if (i + 8 <= n) {
        uint64_t word;
        std::memcpy(&word, in + i, 8);
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        constexpr uint64_t kHighs = 0x8080808080808080ull;
        if (((word - 2 * kOnes) & ~word & kHighs) == 0) {
          std::memcpy(out + m, in + i, 8);
          m += 8;
          i += 8;
          in_line = true;
          continue;
        }
      }
      const uint8_t c = in[i++];
      if (c == 0) continue;
      if (c == 0x01 && in_line) out[m++] = '\r';
      out[m++] = c;
      in_line = true;
    }
    if (m > 0 && !sink(out, m)) return false;
  }
  if (in_line) {
    const uint8_t cr = '\r';
    if (!sink(&cr, 1)) return false;
  }
  return true;
}

}  // namespace varkit
