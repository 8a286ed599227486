// The part of a MSGID line that a new address leaves as it is.
#pragma once

#include <string>
#include <string_view>

namespace varkit {

// What follows the address of a MSGID line (^AMSGID: <address> <serial>
// ...): its serial and whatever else stands after it, whole, from the start
// of the third blank-separated word on; empty when there is none.
inline std::string MsgIdTail(std::string_view line) {
  size_t i = 0;
  for (int word = 0; word < 2; ++word) {
    while (i < line.size() && line[i] == ' ') ++i;
    while (i < line.size() && line[i] != ' ') ++i;
  }
  while (i < line.size() && line[i] == ' ') ++i;
  return std::string(line.substr(i));
}

}  // namespace varkit
