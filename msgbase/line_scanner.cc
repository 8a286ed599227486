#include "msgbase/line_scanner.h"

#include <algorithm>
#include <cstring>

namespace varkit {
namespace {

constexpr uint8_t kLf = 10;

bool IsLineEnd(uint8_t b) { return b == 0 || b == kLf || b == 13; }

}  // namespace

// Eight bytes are tested at a time for one below 14 (CR, LF and NUL all
// are); only a word holding such a byte is looked at byte by byte.
int32_t FindLineEnd(const uint8_t* bytes, int32_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (((word - kOnes * 14) & ~word & kHighs) == 0) continue;
    for (int32_t k = i; k < i + 8; ++k) {
      if (IsLineEnd(bytes[k])) return k;
    }
  }
  for (; i < n; ++i) {
    if (IsLineEnd(bytes[i])) return i;
  }
  return n;
}

LineScanner::LineScanner(MessageBase& base, int32_t from)
    : base_(base), size_(base.GetTextSize()), position_(from) {}

int32_t LineScanner::Load(int32_t at) {
  if (at < piece_start_ || at >= piece_start_ + piece_length_) {
    piece_start_ = at;
    piece_length_ = std::min(kPieceSize, size_ - at);
    base_.SetTextPos(at);
    base_.ReadText(piece_, static_cast<uint16_t>(piece_length_));
  }
  return piece_start_ + piece_length_ - at;
}

uint8_t LineScanner::ByteAt(int32_t at) {
  Load(at);
  return piece_[at - piece_start_];
}

bool LineScanner::Next(char* buffer, uint16_t capacity) {
  if (position_ < 0 || position_ >= size_) return false;
  const size_t usable = capacity > 0 ? capacity - 1u : 0u;
  size_t length = 0;
  int32_t at = position_;
  while (at < size_) {
    const int32_t available = Load(at);
    const uint8_t* bytes = piece_ + (at - piece_start_);
    const int32_t end = FindLineEnd(bytes, available);
    const size_t keep = std::min<size_t>(static_cast<size_t>(end), usable - length);
    if (keep > 0) std::memcpy(buffer + length, bytes, keep);
    length += keep;
    at += end;
    if (end < available) {
      ++at;  // the end byte, and an LF right behind it
      if (at < size_ && ByteAt(at) == kLf) ++at;
      break;
    }
  }
  if (capacity > 0) buffer[length] = 0;
  position_ = at;
  return true;
}

}  // namespace varkit
