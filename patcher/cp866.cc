/*
 * Converts between code page 866 and UTF-8 through one table, kCp866Utf8, indexed by the byte less
 * 0x80; ASCII passes unchanged both ways.
 */
#include "patcher/cp866.h"

namespace mendrel {

std::string Cp866ToUtf8(std::string_view cp866) {
  std::string out;
  // Only a first guess: a text of three-byte forms can outgrow it.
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

bool Utf8ToCp866(std::string_view utf8, std::string& cp866) {
  cp866.clear();
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      cp866.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // The character's UTF-8 bytes, compared with every code page 866 form.
    const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    // Length 0 is a stray continuation byte, 0x80 to 0xBF; a character cut short by the end fails
    // too, and cp866 keeps what came before.
    if (length == 0 || i + length > utf8.size()) return false;
    const std::string_view character = utf8.substr(i, length);
    size_t byte = 0;
    while (byte < 128 && character != reinterpret_cast<const char*>(kCp866Utf8[byte])) ++byte;
    if (byte == 128) return false;
    cp866.push_back(static_cast<char>(0x80 + byte));
    i += length;
  }
  return true;
}

}  // namespace mendrel
