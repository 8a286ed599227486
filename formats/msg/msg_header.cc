// Layout of the *.MSG header (190 bytes at offset 0 of the file; numbers are
// 16-bit little-endian unsigned unless noted):
//
//   offset size field        content
//        0   36 FromName     sender name, zero-terminated (35 characters written)
//       36   36 ToName       recipient name, zero-terminated (35 written)
//       72   72 Subject      subject, zero-terminated (71 written)
//      144   20 DateText     date written as FTS date text, 19 characters + zero
//      164    2 TimesRead    how often the message was read
//      166    2 DestNode     recipient's node
//      168    2 OrigNode     sender's node
//      170    2 Cost         never interpreted, carried unchanged
//      172    2 OrigNet      sender's net
//      174    2 DestNet      recipient's net
//      176    4 DateWritten  packed stamp, date word first
//      180    4 DateArrived  packed stamp, date word first
//      184    2 ReplyTo      never interpreted, carried unchanged
//      186    2 Attribute    attribute bits (msg_attributes.h)
//      188    2 NextReply    never interpreted, carried unchanged
//
// Zone and point are not in the header: they travel in the text's kludge
// lines.
#include "formats/msg/msg_header.h"

#include <cstring>

#include "common/coding.h"

namespace varkit {
namespace {

constexpr size_t kFromNameAt = 0;
constexpr size_t kToNameAt = 36;
constexpr size_t kSubjectAt = 72;
constexpr size_t kDateTextAt = 144;
constexpr size_t kTimesReadAt = 164;
constexpr size_t kDestNodeAt = 166;
constexpr size_t kOrigNodeAt = 168;
constexpr size_t kCostAt = 170;
constexpr size_t kOrigNetAt = 172;
constexpr size_t kDestNetAt = 174;
constexpr size_t kDateWrittenAt = 176;
constexpr size_t kDateArrivedAt = 180;
constexpr size_t kReplyToAt = 184;
constexpr size_t kAttributeAt = 186;
constexpr size_t kNextReplyAt = 188;
static_assert(kNextReplyAt + 2 == kMsgHeaderSize);

}  // namespace

void DecodeMsgHeader(const uint8_t* src, MsgHeader& h) {
  std::memcpy(h.FromName, src + kFromNameAt, kMsgNameWidth);
  std::memcpy(h.ToName, src + kToNameAt, kMsgNameWidth);
  std::memcpy(h.Subject, src + kSubjectAt, kMsgSubjectWidth);
  std::memcpy(h.DateText, src + kDateTextAt, kMsgDateTextWidth);
  h.TimesRead = DecodeFixed16(src + kTimesReadAt);
  h.DestNode = DecodeFixed16(src + kDestNodeAt);
  h.OrigNode = DecodeFixed16(src + kOrigNodeAt);
  h.Cost = DecodeFixed16(src + kCostAt);
  h.OrigNet = DecodeFixed16(src + kOrigNetAt);
  h.DestNet = DecodeFixed16(src + kDestNetAt);
  h.DateWritten = DecodeFixed32(src + kDateWrittenAt);
  h.DateArrived = DecodeFixed32(src + kDateArrivedAt);
  h.ReplyTo = DecodeFixed16(src + kReplyToAt);
  h.Attribute = DecodeFixed16(src + kAttributeAt);
  h.NextReply = DecodeFixed16(src + kNextReplyAt);
}

void EncodeMsgHeader(const MsgHeader& h, uint8_t* dst) {
  std::memcpy(dst + kFromNameAt, h.FromName, kMsgNameWidth);
  std::memcpy(dst + kToNameAt, h.ToName, kMsgNameWidth);
  std::memcpy(dst + kSubjectAt, h.Subject, kMsgSubjectWidth);
  std::memcpy(dst + kDateTextAt, h.DateText, kMsgDateTextWidth);
  EncodeFixed16(dst + kTimesReadAt, h.TimesRead);
  EncodeFixed16(dst + kDestNodeAt, h.DestNode);
  EncodeFixed16(dst + kOrigNodeAt, h.OrigNode);
  EncodeFixed16(dst + kCostAt, h.Cost);
  EncodeFixed16(dst + kOrigNetAt, h.OrigNet);
  EncodeFixed16(dst + kDestNetAt, h.DestNet);
  EncodeFixed32(dst + kDateWrittenAt, h.DateWritten);
  EncodeFixed32(dst + kDateArrivedAt, h.DateArrived);
  EncodeFixed16(dst + kReplyToAt, h.ReplyTo);
  EncodeFixed16(dst + kAttributeAt, h.Attribute);
  EncodeFixed16(dst + kNextReplyAt, h.NextReply);
}

std::string ReadTextField(const uint8_t* field, size_t width) {
  return DecodeFixedText(field, width);
}

void WriteTextField(uint8_t* field, size_t width, const std::string& text) {
  const size_t n = text.size() < width - 1 ? text.size() : width - 1;
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}

}  // namespace varkit
