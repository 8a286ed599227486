// Code page 866, the character set of the program's Russian texts.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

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

// The UTF-8 form of every code page 866 byte from 0x80 up.
inline constexpr const char8_t* kCp866Utf8[128] = {
    u8"А", u8"Б", u8"В", u8"Г", u8"Д", u8"Е", u8"Ж", u8"З",
    u8"И", u8"Й", u8"К", u8"Л", u8"М", u8"Н", u8"О", u8"П",
    u8"Р", u8"С", u8"Т", u8"У", u8"Ф", u8"Х", u8"Ц", u8"Ч",
    u8"Ш", u8"Щ", u8"Ъ", u8"Ы", u8"Ь", u8"Э", u8"Ю", u8"Я",
    u8"а", u8"б", u8"в", u8"г", u8"д", u8"е", u8"ж", u8"з",
    u8"и", u8"й", u8"к", u8"л", u8"м", u8"н", u8"о", u8"п",
    u8"░", u8"▒", u8"▓", u8"│", u8"┤", u8"╡", u8"╢", u8"╖",
    u8"╕", u8"╣", u8"║", u8"╗", u8"╝", u8"╜", u8"╛", u8"┐",
    u8"└", u8"┴", u8"┬", u8"├", u8"─", u8"┼", u8"╞", u8"╟",
    u8"╚", u8"╔", u8"╩", u8"╦", u8"╠", u8"═", u8"╬", u8"╧",
    u8"╨", u8"╤", u8"╥", u8"╙", u8"╘", u8"╒", u8"╓", u8"╫",
    u8"╪", u8"┘", u8"┌", u8"█", u8"▄", u8"▌", u8"▐", u8"▀",
    u8"р", u8"с", u8"т", u8"у", u8"ф", u8"х", u8"ц", u8"ч",
    u8"ш", u8"щ", u8"ъ", u8"ы", u8"ь", u8"э", u8"ю", u8"я",
    u8"Ё", u8"ё", u8"Є", u8"є", u8"Ї", u8"ї", u8"Ў", u8"ў",
    u8"°", u8"∙", u8"·", u8"√", u8"№", u8"¤", u8"■", u8"\u00a0",
};

// The bytes with every code page 866 byte from 0x80 up turned into UTF-8.
std::string Cp866ToUtf8(std::string_view cp866);
// The code page 866 bytes of a UTF-8 text; false when the text is no valid
// UTF-8 or holds a character that code page 866 lacks.
bool Utf8ToCp866(std::string_view utf8, std::string& cp866);

}  // namespace mendrel
