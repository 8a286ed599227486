#include "formats/jam/jam_files.h"

#include <cstring>

#include "common/coding.h"
#include <varkit/strings.h>

namespace varkit {

// Fixed header, 1024 bytes at offset 0 of the .jhr file:
//   0  Signature     "JAM" and a zero byte; written at creation, never tested
//   4  DateCreated   Unix time of creation
//   8  ModCounter    raised by one for every message written
//  12  ActiveMsgs    number of live messages: index records that are not
//                    deleted slots (recounted at open)
//  16  PasswordCRC   0xFFFFFFFF (no password); never tested
//  20  BaseMsgNum    number of the message in index record 0
//  24  reserved      1000 bytes, written back as read
void EncodeFixedHeader(const JamFixedHeader& h, uint8_t* dst) {
  std::memcpy(dst, h.signature, 4);
  EncodeFixed32(dst + 4, h.date_created);
  EncodeFixed32(dst + 8, h.mod_counter);
  EncodeFixed32(dst + 12, h.active_msgs);
  EncodeFixed32(dst + 16, h.password_crc);
  EncodeFixed32(dst + 20, h.base_msg_num);
  std::memcpy(dst + 24, h.reserved, sizeof h.reserved);
}

void DecodeFixedHeader(const uint8_t* src, JamFixedHeader& h) {
  std::memcpy(h.signature, src, 4);
  h.date_created = DecodeFixed32(src + 4);
  h.mod_counter = DecodeFixed32(src + 8);
  h.active_msgs = DecodeFixed32(src + 12);
  h.password_crc = DecodeFixed32(src + 16);
  h.base_msg_num = DecodeFixed32(src + 20);
  std::memcpy(h.reserved, src + 24, sizeof h.reserved);
}

// Message header, 76 bytes at the offset an index record gives; its
// SubfieldLen bytes of subfields follow directly:
//   0  Signature      "JAM" and a zero byte; not tested on reading
//   4  Revision       16-bit; 1 for new messages
//   6  ReservedWord   16-bit
//   8  SubfieldLen    bytes of subfields behind the header
//  12  TimesRead      read counter; read when not 0
//  16  MSGIDcrc       JamCrc of the MSGID text, 0xFFFFFFFF when none
//  20  REPLYcrc       JamCrc of the REPLY text, 0xFFFFFFFF when none
//  24  ReplyTo, 28 Reply1st, 32 ReplyNext   reply links, carried along
//  36  DateWritten    written date
//  40  DateReceived   carried along, not read
//  44  DateProcessed  arrived date
//  48  MessageNumber  BaseMsgNum + index position, given at creation; records
//                     never move, so it stays the message's number
//  52  Attribute      attribute bits (kJamMsg*)
//  56  Attribute2     carried along
//  60  TxtOffset      offset of the text in the .jdt file
//  64  TxtLen         length of the text
//  68  PasswordCRC    0xFFFFFFFF for new messages; never tested
//  72  Cost           carried along
void EncodeMessageHeader(const JamMessageHeader& h, uint8_t* dst) {
  std::memcpy(dst, h.signature, 4);
  EncodeFixed16(dst + 4, h.revision);
  EncodeFixed16(dst + 6, h.reserved_word);
  EncodeFixed32(dst + 8, h.subfield_len);
  EncodeFixed32(dst + 12, h.times_read);
  EncodeFixed32(dst + 16, h.msgid_crc);
  EncodeFixed32(dst + 20, h.reply_crc);
  EncodeFixed32(dst + 24, h.reply_to);
  EncodeFixed32(dst + 28, h.reply_1st);
  EncodeFixed32(dst + 32, h.reply_next);
  EncodeFixed32(dst + 36, h.date_written);
  EncodeFixed32(dst + 40, h.date_received);
  EncodeFixed32(dst + 44, h.date_processed);
  EncodeFixed32(dst + 48, h.message_number);
  EncodeFixed32(dst + kJamAttributeOffset, h.attribute);
  EncodeFixed32(dst + 56, h.attribute2);
  EncodeFixed32(dst + 60, h.txt_offset);
  EncodeFixed32(dst + 64, h.txt_len);
  EncodeFixed32(dst + 68, h.password_crc);
  EncodeFixed32(dst + 72, h.cost);
}

// DecodeMessageHeader is inline in the header: every message read takes one.

// Index record, 8 bytes; HdrOffset 0xFFFFFFFF marks a deleted message, whose
// slot stays (written as ToCRC = HdrOffset = 0xFFFFFFFF) and keeps its number
// taken:
//   0  ToCRC      JamCrc of the recipient name
//   4  HdrOffset  offset of the message header in the .jhr file
void EncodeIndexRecord(const JamIndexRecord& r, uint8_t* dst) {
  EncodeFixed32(dst, r.to_crc);
  EncodeFixed32(dst + 4, r.hdr_offset);
}

// DecodeIndexRecord is inline in the header: every step of a walk takes one.

// Lastread record, 16 bytes, in no particular order:
//   0  UserCRC      the user number when this library adds the record
//   4  UserID       the key records are found by
//   8  LastReadMsg  set together with HighReadMsg
//  12  HighReadMsg  the lastread number handed out
void EncodeLastRead(const JamLastRead& r, uint8_t* dst) {
  EncodeFixed32(dst, r.user_crc);
  EncodeFixed32(dst + 4, r.user_id);
  EncodeFixed32(dst + 8, r.last_read_msg);
  EncodeFixed32(dst + 12, r.high_read_msg);
}

void DecodeLastRead(const uint8_t* src, JamLastRead& r) {
  r.user_crc = DecodeFixed32(src);
  r.user_id = DecodeFixed32(src + 4);
  r.last_read_msg = DecodeFixed32(src + 8);
  r.high_read_msg = DecodeFixed32(src + 12);
}

// Subfield, repeated inside the SubfieldLen bytes behind a message header:
//   0  LoID    16-bit id (kJam* ids); alone identifies the subfield
//   2  HiID    16-bit; written 0, ignored on reading
//   4  DatLen  number of data bytes
//   8  data    DatLen bytes of text, no terminator
// The next subfield begins right behind the data.
bool JamSubfieldReader::Next(uint16_t& id, std::string& data) {
  std::string_view view;
  if (!Next(id, view)) return false;
  data.assign(view);
  return true;
}

bool JamSubfieldWriter::Add(uint16_t id, std::string_view data) {
  const uint64_t needed = kJamSubfieldHeadSize + static_cast<uint64_t>(data.size());
  // Offsets and lengths of a header are read as signed 32-bit values.
  if (bytes_.size() + needed > static_cast<uint64_t>(INT32_MAX)) return false;
  uint8_t head[kJamSubfieldHeadSize];
  EncodeFixed16(head, id);
  EncodeFixed16(head + 2, 0);
  EncodeFixed32(head + 4, static_cast<uint32_t>(data.size()));
  bytes_.append(reinterpret_cast<const char*>(head), sizeof head).append(data);
  return true;
}

bool JamSubfieldWriter::AddLaidOut(std::string_view subfields) {
  if (bytes_.size() + static_cast<uint64_t>(subfields.size()) > static_cast<uint64_t>(INT32_MAX)) {
    return false;
  }
  bytes_.append(subfields);
  return true;
}

uint32_t JamCrc(const std::string& text) {
  uint32_t crc = kJamNone;
  for (const char c : text) crc = Crc32Step(crc, static_cast<uint8_t>(LowerChar(c)));
  return crc;
}

}  // namespace varkit
