// Code page 866 and UTF-8, both ways, through one table.
#include <varkit/charset.h>

namespace varkit {
namespace {

// The UTF-8 form of every code page 866 byte from 0x80 up.
constexpr const char8_t* kCp866Utf8[128] = {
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

}  // namespace

// No input fails: each byte below 0x80 is copied, each other byte has a table entry. Twice the
// input size is only a first guess, since box-drawing characters take three bytes and the string
// may grow.
std::string Cp866ToUtf8(std::string_view cp866) {
  std::string out;
  out.reserve(cp866.size() * 2);
  for (char ch : cp866) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.append(reinterpret_cast<const char*>(kCp866Utf8[c - 0x80]));
    }
  }
  return out;
}

// Replaces what cp866 held, so utf8 must not be a view of that same string. False means at least
// one '?' was put in; the rest is still converted. Empty input gives true.
bool Utf8ToCp866(std::string_view utf8, std::string& cp866) {
  cp866.clear();
  bool whole = true;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      cp866.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // The character's UTF-8 bytes, compared with every code page 866 form.
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    // 128 is one past the last table index and stands for "not found", also when the sequence is
    // cut off or starts with a stray byte.
    size_t byte = 128;
    if (length != 0 && i + length <= utf8.size()) {
      const std::string_view character = utf8.substr(i, length);
      byte = 0;
      while (byte < 128 && character != reinterpret_cast<const char*>(kCp866Utf8[byte])) ++byte;
    }
    if (byte == 128) {
      cp866.push_back('?');
      whole = false;
      // An unmapped character is skipped whole, so the three bytes of a euro sign give one '?'. A
      // stray or cut-off byte moves on by one, which keeps the loop advancing.
      i += length == 0 || i + length > utf8.size() ? 1 : length;
      continue;
    }
    // The table position gives the byte back: entry 1 becomes 0x81.
    cp866.push_back(static_cast<char>(0x80 + byte));
    i += length;
  }
  return whole;
}

}  // namespace varkit
