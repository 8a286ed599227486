#include "patcher/cp866.h"

namespace mendrel {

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

}  // namespace mendrel
