// Code page 866, the character set of the program's Russian texts.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include <varkit/charset.h>

namespace mendrel {

// A text converted from UTF-8 to code page 866 at compile time.  Only the
// Cyrillic letters the program's texts use (and ASCII) are expected; any
// other character becomes '?' so that a slip shows in the golden tests.
template <size_t N>
struct Cp866String {
  std::array<char, N> bytes{};
  size_t length = 0;
  constexpr std::string_view view() const { return std::string_view(bytes.data(), length); }
};

constexpr unsigned Cp866FromCodePoint(unsigned cp) {
  if (cp < 0x80) return cp;
  if (cp >= 0x0410 && cp <= 0x043F) return cp - 0x0410 + 0x80;  // А..п
  if (cp >= 0x0440 && cp <= 0x044F) return cp - 0x0440 + 0xE0;  // р..я
  if (cp == 0x0401) return 0xF0;                                 // Ё
  if (cp == 0x0451) return 0xF1;                                 // ё
  return '?';
}

// Capacity 0 sizes the result to the literal; a fixed capacity lets texts of
// different lengths share one type (a table of lines).
template <size_t Capacity = 0, size_t N>
constexpr Cp866String<(Capacity == 0 ? N : Capacity)> Cp866Text(const char (&utf8)[N]) {
  static_assert(Capacity == 0 || N <= Capacity, "text longer than its capacity");
  Cp866String<(Capacity == 0 ? N : Capacity)> out;
  for (size_t i = 0; i + 1 < N;) {
    unsigned c = static_cast<unsigned char>(utf8[i]);
    unsigned cp = c;
    size_t len = 1;
    if (c >= 0xE0 && i + 2 < N) {
      cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6) |
           (static_cast<unsigned char>(utf8[i + 2]) & 0x3F);
      len = 3;
    } else if (c >= 0xC0 && i + 1 < N) {
      cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
      len = 2;
    }
    out.bytes[out.length++] = static_cast<char>(Cp866FromCodePoint(cp));
    i += len;
  }
  return out;
}

// The run-time conversions are the library's.
using varkit::Cp866ToUtf8;
using varkit::Utf8ToCp866;

}  // namespace mendrel
