// The four files of a JAM message area and the records they hold.
//
// An area is four files sharing one base path: the header file (.jhr), the
// index file (.jdx), the text file (.jdt) and the lastread file (.jlr).  All
// numbers are little-endian, 32 bits unless noted; times are Unix times of
// the local date and time.  Every record is encoded and decoded field by
// field; the layout of each is documented next to its code in jam_files.cc.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/coding.h"
#include <varkit/strings.h>

namespace varkit {

inline constexpr uint32_t kJamFixedHeaderSize = 1024;
inline constexpr uint32_t kJamMessageHeaderSize = 76;
inline constexpr uint32_t kJamIndexRecordSize = 8;
inline constexpr uint32_t kJamLastReadRecordSize = 16;
inline constexpr uint32_t kJamSubfieldHeadSize = 8;
// Both fields of a deleted index record, and the "none" value of CRCs.
inline constexpr uint32_t kJamNone = 0xFFFFFFFF;

// Subfield ids (LoID).  Others are shown nowhere (JamSubfieldShown).
inline constexpr uint16_t kJamOAddress = 0;
inline constexpr uint16_t kJamDAddress = 1;
inline constexpr uint16_t kJamSenderName = 2;
inline constexpr uint16_t kJamReceiverName = 3;
inline constexpr uint16_t kJamMsgId = 4;
inline constexpr uint16_t kJamReplyId = 5;
inline constexpr uint16_t kJamSubject = 6;
inline constexpr uint16_t kJamPid = 7;
inline constexpr uint16_t kJamTrace = 8;
inline constexpr uint16_t kJamEnclosedFile = 9;
inline constexpr uint16_t kJamEnclosedFreq = 11;
inline constexpr uint16_t kJamFtsKludge = 2000;
inline constexpr uint16_t kJamSeenBy2D = 2001;
inline constexpr uint16_t kJamPath2D = 2002;
inline constexpr uint16_t kJamFlags = 2003;
// The writer's offset from UTC, e.g. "0300".  It travels in the text as a
// line of its own ("TZUTCINFO: ") so that copies of the message store it
// again as this subfield, as readers of the area expect it.
inline constexpr uint16_t kJamTzUtc = 2004;

// Whether reading makes a subfield of this kind part of the message it
// shows: a name, an address, the subject or a line of the text.  A kind
// that reading learns to show goes here too.  Enclosure lists are the
// subject only under their attribute bit (`attribute`: the header's bits).
// Subfields of the other kinds are shown nowhere; they reach copies as
// they are stored (jam_extras.cc).
inline bool JamSubfieldShown(uint16_t id, uint32_t attribute);

// Attribute bits of a message header.
inline constexpr uint32_t kJamMsgLocal = 0x00000001;
inline constexpr uint32_t kJamMsgInTransit = 0x00000002;
inline constexpr uint32_t kJamMsgPrivate = 0x00000004;
inline constexpr uint32_t kJamMsgRead = 0x00000008;
inline constexpr uint32_t kJamMsgSent = 0x00000010;
inline constexpr uint32_t kJamMsgKillSent = 0x00000020;
inline constexpr uint32_t kJamMsgHold = 0x00000080;
inline constexpr uint32_t kJamMsgCrash = 0x00000100;
inline constexpr uint32_t kJamMsgFileRequest = 0x00001000;
inline constexpr uint32_t kJamMsgFileAttach = 0x00002000;
inline constexpr uint32_t kJamMsgReceiptReq = 0x00010000;
inline constexpr uint32_t kJamMsgConfirmReq = 0x00020000;
inline constexpr uint32_t kJamMsgOrphan = 0x00040000;
inline constexpr uint32_t kJamMsgTypeLocal = 0x00800000;
inline constexpr uint32_t kJamMsgTypeEcho = 0x01000000;
inline constexpr uint32_t kJamMsgTypeNet = 0x02000000;
// Marks a header that no index record reaches any more, so that tools
// which rebuild an index from the header file do not bring it back.
inline constexpr uint32_t kJamMsgDeleted = 0x80000000;

inline bool JamSubfieldShown(uint16_t id, uint32_t attribute) {
  switch (id) {
    case kJamOAddress:
    case kJamDAddress:
    case kJamSenderName:
    case kJamReceiverName:
    case kJamMsgId:
    case kJamReplyId:
    case kJamSubject:
    case kJamPid:
    case kJamTrace:
    case kJamFtsKludge:
    case kJamSeenBy2D:
    case kJamPath2D:
    case kJamFlags:
    case kJamTzUtc: return true;
    case kJamEnclosedFile: return (attribute & kJamMsgFileAttach) != 0;
    case kJamEnclosedFreq: return (attribute & kJamMsgFileRequest) != 0;
    default: return false;
  }
}

// The fixed header at the start of the .jhr file.
struct JamFixedHeader {
  uint8_t signature[4] = {'J', 'A', 'M', 0};
  uint32_t date_created = 0;
  uint32_t mod_counter = 0;
  uint32_t active_msgs = 0;
  uint32_t password_crc = kJamNone;
  uint32_t base_msg_num = 1;
  uint8_t reserved[1000] = {};  // carried along unchanged
};
void EncodeFixedHeader(const JamFixedHeader& h, uint8_t* dst);  // 1024 bytes
void DecodeFixedHeader(const uint8_t* src, JamFixedHeader& h);

// The header of one message; its subfields follow it in the .jhr file.
struct JamMessageHeader {
  uint8_t signature[4] = {};
  uint16_t revision = 0;
  uint16_t reserved_word = 0;
  uint32_t subfield_len = 0;
  uint32_t times_read = 0;
  uint32_t msgid_crc = 0;
  uint32_t reply_crc = 0;
  uint32_t reply_to = 0;
  uint32_t reply_1st = 0;
  uint32_t reply_next = 0;
  uint32_t date_written = 0;
  uint32_t date_received = 0;
  uint32_t date_processed = 0;
  uint32_t message_number = 0;
  uint32_t attribute = 0;
  uint32_t attribute2 = 0;
  uint32_t txt_offset = 0;
  uint32_t txt_len = 0;
  uint32_t password_crc = 0;
  uint32_t cost = 0;
};
// Offsets of fields inside a message header.
inline constexpr uint32_t kJamAttributeOffset = 52;
inline constexpr uint32_t kJamTxtOffsetOffset = 60;
inline constexpr uint32_t kJamTxtLenOffset = 64;
void EncodeMessageHeader(const JamMessageHeader& h, uint8_t* dst);  // 76 bytes
[[gnu::always_inline]] inline void DecodeMessageHeader(const uint8_t* src, JamMessageHeader& h) {
  std::memcpy(h.signature, src, 4);
  h.revision = DecodeFixed16(src + 4);
  h.reserved_word = DecodeFixed16(src + 6);
  h.subfield_len = DecodeFixed32(src + 8);
  h.times_read = DecodeFixed32(src + 12);
  h.msgid_crc = DecodeFixed32(src + 16);
  h.reply_crc = DecodeFixed32(src + 20);
  h.reply_to = DecodeFixed32(src + 24);
  h.reply_1st = DecodeFixed32(src + 28);
  h.reply_next = DecodeFixed32(src + 32);
  h.date_written = DecodeFixed32(src + 36);
  h.date_received = DecodeFixed32(src + 40);
  h.date_processed = DecodeFixed32(src + 44);
  h.message_number = DecodeFixed32(src + 48);
  h.attribute = DecodeFixed32(src + kJamAttributeOffset);
  h.attribute2 = DecodeFixed32(src + 56);
  h.txt_offset = DecodeFixed32(src + 60);
  h.txt_len = DecodeFixed32(src + 64);
  h.password_crc = DecodeFixed32(src + 68);
  h.cost = DecodeFixed32(src + 72);
}

// One record of the .jdx file; record i is message BaseMsgNum + i, deleted
// slots included.
struct JamIndexRecord {
  uint32_t to_crc = kJamNone;
  uint32_t hdr_offset = kJamNone;
  bool Deleted() const { return hdr_offset == kJamNone; }
};
void EncodeIndexRecord(const JamIndexRecord& r, uint8_t* dst);  // 8 bytes
inline void DecodeIndexRecord(const uint8_t* src, JamIndexRecord& r) {
  r.to_crc = DecodeFixed32(src);
  r.hdr_offset = DecodeFixed32(src + 4);
}

// One record of the .jlr file.
struct JamLastRead {
  uint32_t user_crc = 0;
  uint32_t user_id = 0;
  uint32_t last_read_msg = 0;
  uint32_t high_read_msg = 0;
};
void EncodeLastRead(const JamLastRead& r, uint8_t* dst);  // 16 bytes
void DecodeLastRead(const uint8_t* src, JamLastRead& r);

// Offsets and lengths read from a file are tested as signed 32-bit values:
// 0x80000000 and above is never a valid location.
inline bool JamLocationValid(uint32_t offset, int64_t file_size) {
  return static_cast<int32_t>(offset) >= 0 && static_cast<int64_t>(offset) <= file_size;
}

// Walks the subfields of a message.  `area` holds `limit` bytes: the
// subfield length of the header, clipped to what the header file holds.
// A subfield is taken only when its 8-byte head lies wholly inside the area;
// its data is clipped to the area, so a damaged length never reads outside.
class JamSubfieldReader {
 public:
  JamSubfieldReader(const uint8_t* area, uint32_t limit) : area_(area), limit_(limit) {}
  // The next subfield, or false at the end.
  bool Next(uint16_t& id, std::string& data);
  // The same, the data left in the area (valid while the area is).  Inline:
  // reading a message walks its subfields more than once.
  bool Next(uint16_t& id, std::string_view& data) {
    if (!NextId(id)) return false;
    data = Data();
    return true;
  }
  // Only the next subfield's id, or false at the end; Data() gives its data
  // when it is wanted, so a walk for one kind cuts no other.
  bool NextId(uint16_t& id) {
    if (offset_ + kJamSubfieldHeadSize > limit_) return false;
    const uint8_t* head = area_ + offset_;
    id = DecodeFixed16(head);
    start_ = offset_ + kJamSubfieldHeadSize;
    length_ = DecodeFixed32(head + 4);
    offset_ = start_ + length_;  // grows by at least 8: the walk always ends
    return true;
  }
  std::string_view Data() const {
    const uint64_t taken = std::min<uint64_t>(length_, limit_ - start_);
    return std::string_view(reinterpret_cast<const char*>(area_ + start_),
                            static_cast<size_t>(taken));
  }
  // Its head (id, HiID, length as claimed).
  const uint8_t* Head() const { return area_ + start_ - kJamSubfieldHeadSize; }
  // Whether the data of the subfield NextId gave last lies wholly inside
  // the area (a damaged length makes Data() clip it).
  bool Whole() const { return length_ <= limit_ - start_; }

 private:
  const uint8_t* area_;
  uint32_t limit_;
  uint64_t offset_ = 0;
  uint64_t start_ = 0;   // of the data of the subfield NextId gave last
  uint64_t length_ = 0;  // its length as the head claims it
};

// Lays subfields one after another, each whole.
class JamSubfieldWriter {
 public:
  // False (and nothing added) when the subfields would pass the largest
  // length a header can give them.
  bool Add(uint16_t id, std::string_view data);
  // Whole subfields as they are laid out (heads and data), added as they are.
  bool AddLaidOut(std::string_view subfields);
  uint32_t Length() const { return static_cast<uint32_t>(bytes_.size()); }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// CRC of a whole text as the index and headers store it: ASCII letters lowered,
// reflected polynomial 0xEDB88320, start 0xFFFFFFFF, no final inversion.
uint32_t JamCrc(const std::string& text);

}  // namespace varkit
