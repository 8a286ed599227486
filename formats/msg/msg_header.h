// The fixed 190-byte header at the start of every *.MSG message file, and
// the name fields in it.  The layout of each field is documented once, in
// msg_header.cc, next to the code that reads and writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <varkit/field_sizes.h>

namespace varkit {

inline constexpr size_t kMsgHeaderSize = 190;

// Widths of the zero-terminated text fields, terminator included.
inline constexpr size_t kMsgNameWidth = 36;
inline constexpr size_t kMsgSubjectWidth = 72;
inline constexpr size_t kMsgDateTextWidth = 20;
static_assert(kMsgNameWidth == kMsgMaxName + 1 && kMsgSubjectWidth == kMsgMaxSubject + 1,
              "the public field sizes are the header's");

// The header as fields.  The text fields are kept as their raw bytes so that
// the bytes behind a field's zero byte, which other software leaves there,
// go back to the file unchanged.
struct MsgHeader {
  uint8_t FromName[kMsgNameWidth] = {};
  uint8_t ToName[kMsgNameWidth] = {};
  uint8_t Subject[kMsgSubjectWidth] = {};
  uint8_t DateText[kMsgDateTextWidth] = {};
  uint16_t TimesRead = 0;
  uint16_t DestNode = 0;
  uint16_t OrigNode = 0;
  uint16_t Cost = 0;
  uint16_t OrigNet = 0;
  uint16_t DestNet = 0;
  uint32_t DateWritten = 0;
  uint32_t DateArrived = 0;
  uint16_t ReplyTo = 0;
  uint16_t Attribute = 0;
  uint16_t NextReply = 0;
};

void DecodeMsgHeader(const uint8_t* src, MsgHeader& header);
void EncodeMsgHeader(const MsgHeader& header, uint8_t* dst);

// The text of a field up to its first zero byte, never past its width.
std::string ReadTextField(const uint8_t* field, size_t width);
// At most width - 1 bytes of the text, then a zero byte; the bytes of the
// field behind that zero byte keep what they held.
void WriteTextField(uint8_t* field, size_t width, const std::string& text);

}  // namespace varkit
