// Message files for the tests of the *.MSG base, put together byte by byte
// here, apart from the code under test, so that a wrong offset in either
// shows.
#pragma once

#include <cstdint>
#include <string>

#include "support/byte_fields.h"

namespace varkit::testing {

inline void PutText(std::string& b, size_t at, const std::string& text) {
  b.replace(at, text.size(), text);
}

struct MsgFields {
  std::string from = "John Doe";
  std::string to = "FileServer";
  std::string subject = "FILES";
  std::string date_text = "01 Sep 18  23:26:21";
  uint16_t times_read = 0;
  uint16_t dest_node = 100, orig_node = 200, cost = 0, orig_net = 5020, dest_net = 5020;
  uint32_t date_written = 0, date_arrived = 0;
  uint16_t reply_to = 0, attribute = 0, next_reply = 0;
};

// The 190-byte header of the fields.
inline std::string MsgHeaderBytes(const MsgFields& f) {
  using testing_support::Put16;
  using testing_support::Put32;
  std::string b(190, '\0');
  PutText(b, 0, f.from);
  PutText(b, 36, f.to);
  PutText(b, 72, f.subject);
  PutText(b, 144, f.date_text);
  Put16(b, 164, f.times_read);
  Put16(b, 166, f.dest_node);
  Put16(b, 168, f.orig_node);
  Put16(b, 170, f.cost);
  Put16(b, 172, f.orig_net);
  Put16(b, 174, f.dest_net);
  Put32(b, 176, f.date_written);
  Put32(b, 180, f.date_arrived);
  Put16(b, 184, f.reply_to);
  Put16(b, 186, f.attribute);
  Put16(b, 188, f.next_reply);
  return b;
}

// A whole message file: header, text, terminating zero.
inline std::string MsgFileBytes(const MsgFields& f, const std::string& text) {
  return MsgHeaderBytes(f) + text + std::string(1, '\0');
}

}  // namespace varkit::testing
