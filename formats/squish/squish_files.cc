/*
 * Turns the headers and index records of a message area into their exact disk bytes and back,
 * field by field at fixed offsets, and derives the recipient hash and the base path from text. The
 * functions do no file access and check no values: callers pass buffers of the full fixed size and
 * judge what was decoded. Each offset in an encoder must match the one in its decoder, and the
 * decoders of frame headers and index records are inline in the header. The only shared state is a
 * constant fold table.
 */
#include "formats/squish/squish_files.h"

#include <array>
#include <cstring>

#include "common/coding.h"

namespace varkit {
namespace {

int32_t Signed(uint32_t v) { return static_cast<int32_t>(v); }

// Takes 8 bytes. A negative part keeps its bits, so -1 is stored as 0xFFFF, and DecodeAddress goes
// through int16_t to get -1 back rather than 65535.
void EncodeAddress(const FtnAddress& a, uint8_t* dst) {
  EncodeFixed16(dst + 0, static_cast<uint16_t>(a.zone));
  EncodeFixed16(dst + 2, static_cast<uint16_t>(a.net));
  EncodeFixed16(dst + 4, static_cast<uint16_t>(a.node));
  EncodeFixed16(dst + 6, static_cast<uint16_t>(a.point));
}

void DecodeAddress(const uint8_t* src, FtnAddress& a) {
  a.zone = static_cast<int16_t>(DecodeFixed16(src + 0));
  a.net = static_cast<int16_t>(DecodeFixed16(src + 2));
  a.node = static_cast<int16_t>(DecodeFixed16(src + 4));
  a.point = static_cast<int16_t>(DecodeFixed16(src + 6));
}

}  // namespace

// Fills all 256 bytes (rsvd2 starts at 132 and is 124 long), so dst needs no clearing first. The
// reserved fields are written too, because rsvd2 can carry the change mark.
void EncodeBaseHeader(const SquishBaseHeader& h, uint8_t* dst) {
  EncodeFixed16(dst + 0, h.len);
  EncodeFixed16(dst + 2, h.rsvd1);
  EncodeFixed32(dst + 4, static_cast<uint32_t>(h.num_msg));
  EncodeFixed32(dst + 8, static_cast<uint32_t>(h.high_msg));
  EncodeFixed32(dst + 12, static_cast<uint32_t>(h.skip_msg));
  EncodeFixed32(dst + 16, static_cast<uint32_t>(h.high_water));
  EncodeFixed32(dst + 20, static_cast<uint32_t>(h.uid));
  std::memcpy(dst + 24, h.base, sizeof h.base);
  EncodeFixed32(dst + 104, static_cast<uint32_t>(h.begin_frame));
  EncodeFixed32(dst + 108, static_cast<uint32_t>(h.last_frame));
  EncodeFixed32(dst + 112, static_cast<uint32_t>(h.free_frame));
  EncodeFixed32(dst + 116, static_cast<uint32_t>(h.last_free_frame));
  EncodeFixed32(dst + 120, static_cast<uint32_t>(h.end_frame));
  EncodeFixed32(dst + 124, static_cast<uint32_t>(h.max_msg));
  EncodeFixed16(dst + 128, h.keep_days);
  EncodeFixed16(dst + 130, h.sz_sqhdr);
  std::memcpy(dst + 132, h.rsvd2, sizeof h.rsvd2);
}

void DecodeBaseHeader(const uint8_t* src, SquishBaseHeader& h) {
  h.len = DecodeFixed16(src + 0);
  h.rsvd1 = DecodeFixed16(src + 2);
  h.num_msg = Signed(DecodeFixed32(src + 4));
  h.high_msg = Signed(DecodeFixed32(src + 8));
  h.skip_msg = Signed(DecodeFixed32(src + 12));
  h.high_water = Signed(DecodeFixed32(src + 16));
  h.uid = Signed(DecodeFixed32(src + 20));
  std::memcpy(h.base, src + 24, sizeof h.base);
  h.begin_frame = Signed(DecodeFixed32(src + 104));
  h.last_frame = Signed(DecodeFixed32(src + 108));
  h.free_frame = Signed(DecodeFixed32(src + 112));
  h.last_free_frame = Signed(DecodeFixed32(src + 116));
  h.end_frame = Signed(DecodeFixed32(src + 120));
  h.max_msg = Signed(DecodeFixed32(src + 124));
  h.keep_days = DecodeFixed16(src + 128);
  h.sz_sqhdr = DecodeFixed16(src + 130);
  std::memcpy(h.rsvd2, src + 132, sizeof h.rsvd2);
}

void EncodeFrameHeader(const SquishFrameHeader& h, uint8_t* dst) {
  EncodeFixed32(dst + 0, h.id);
  EncodeFixed32(dst + 4, static_cast<uint32_t>(h.next_frame));
  EncodeFixed32(dst + 8, static_cast<uint32_t>(h.prev_frame));
  EncodeFixed32(dst + 12, static_cast<uint32_t>(h.frame_length));
  EncodeFixed32(dst + 16, static_cast<uint32_t>(h.msg_length));
  EncodeFixed32(dst + 20, static_cast<uint32_t>(h.clen));
  EncodeFixed16(dst + 24, h.frame_type);
  EncodeFixed16(dst + 26, h.rsvd);
}

// Fields are placed one at a time because the disk layout is packed: replyto lies at 174, which is
// no multiple of 4, so a copy of the whole struct would not match it.
void EncodeMessageHeader(const SquishMessageHeader& h, uint8_t* dst) {
  EncodeFixed32(dst + 0, h.attr);
  std::memcpy(dst + kSquishMessageFromOffset, h.from, sizeof h.from);
  std::memcpy(dst + 40, h.to, sizeof h.to);
  std::memcpy(dst + 76, h.subj, sizeof h.subj);
  EncodeAddress(h.orig, dst + 148);
  EncodeAddress(h.dest, dst + 156);
  EncodeFixed32(dst + 164, h.date_written);
  EncodeFixed32(dst + 168, h.date_arrived);
  EncodeFixed16(dst + 172, h.utc_ofs);
  EncodeFixed32(dst + 174, h.replyto);
#pragma GCC unroll 9
  // The last reply goes to 178 + 4 * 8 = 210 and ends at 214, just where umsgid begins.
  for (int i = 0; i < 9; ++i) EncodeFixed32(dst + 178 + 4 * i, h.replies[i]);
  EncodeFixed32(dst + 214, h.umsgid);
  std::memcpy(dst + 218, h.ftsc_date, sizeof h.ftsc_date);
}

void DecodeMessageHeader(const uint8_t* src, SquishMessageHeader& h) {
  h.attr = DecodeFixed32(src + 0);
  std::memcpy(h.from, src + kSquishMessageFromOffset, sizeof h.from);
  std::memcpy(h.to, src + 40, sizeof h.to);
  std::memcpy(h.subj, src + 76, sizeof h.subj);
  DecodeAddress(src + 148, h.orig);
  DecodeAddress(src + 156, h.dest);
  h.date_written = DecodeFixed32(src + 164);
  h.date_arrived = DecodeFixed32(src + 168);
  h.utc_ofs = DecodeFixed16(src + 172);
  h.replyto = DecodeFixed32(src + 174);
#pragma GCC unroll 9
  for (int i = 0; i < 9; ++i) h.replies[i] = DecodeFixed32(src + 178 + 4 * i);
  h.umsgid = DecodeFixed32(src + 214);
  std::memcpy(h.ftsc_date, src + 218, sizeof h.ftsc_date);
}

void EncodeIndexRecord(const SquishIndexRecord& r, uint8_t* dst) {
  EncodeFixed32(dst + 0, static_cast<uint32_t>(r.ofs));
  EncodeFixed32(dst + 4, static_cast<uint32_t>(r.umsgid));
  EncodeFixed32(dst + 8, r.hash);
}

namespace {

// Each byte as the hash takes it: A-Z lower-cased, every other byte as it is.
constexpr std::array<uint8_t, 256> kHashFold = [] {
  std::array<uint8_t, 256> fold{};
  for (int c = 0; c < 256; ++c) {
    // 'Q' (81) becomes 81 - 65 + 97 = 113, 'q'. Bytes of 128 and above stay as they are, whatever
    // the locale.
    fold[static_cast<size_t>(c)] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return fold;
}();

}  // namespace

// "Ab" gives 0x61, then 0x610 + 0x62 = 0x672; an empty name gives 0. Once the top four bits are in
// use, they are also ORed into bits 4 to 7: 0x30000041 becomes 0x30000071.
uint32_t SquishHash(const uint8_t* name, size_t length) {
  uint32_t h = 0;
  for (size_t i = 0; i < length; ++i) {
    h = (h << 4) + kHashFold[name[i]];
    // The top bits are folded in, and not cleared from h (unlike the ELF
    // hash).
    h |= (h & 0xF0000000u) >> 24;
  }
  // Stored hashes are compared with this value, so the mask is part of the format.
  return h & 0x7FFFFFFFu;
}

uint32_t SquishHash(const std::string& name) {
  return SquishHash(reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

// before and record must each point at 12 readable bytes; only after may be null.
bool IsCutMoveLeftover(const uint8_t* before, const uint8_t* record, const uint8_t* after) {
  constexpr size_t kSize = kSquishIndexRecordSize;
  // The frame and UMSGID of the record before: a repeat, whatever its hash.
  if (std::memcmp(record, before, 8) == 0) return true;
  // Scans back from the end, so that from becomes the start of the tail that record shares with
  // before.
  size_t from = kSize;  // record and before agree from here on
  while (from > 0 && record[from - 1] == before[from - 1]) --from;
  if (from == 0) return true;
  // With no record after it, a last record can only be a leftover by repeating the one before,
  // which is settled above.
  if (after == nullptr) return false;
  size_t common = 0;  // record and after agree up to here
  while (common < kSize && record[common] == after[common]) ++common;
  // A cut fits wherever the head taken from after reaches the tail taken from before. Cut after 6
  // bytes, common is at least 6 and from at most 6; bytes that agree by chance only widen the
  // overlap.
  return common >= from;
}

// Applying it twice changes nothing: "area" gives "area." and that stays. An empty path gives ".".
std::string SquishBasePath(const std::string& path) {
  if (!path.empty() && path.back() == '.') return path;
  return path + ".";
}

// Drops the last character whatever it is, so base_path must already have come through
// SquishBasePath.
std::string SquishBaseName(const std::string& base_path) {
  std::string name = base_path;
  if (!name.empty()) name.pop_back();
  // Cut only after the dot is gone, so a name of exactly 79 characters survives whole; the 80th
  // byte of the field is left for the zero.
  if (name.size() > 79) name.resize(79);
  return name;
}

}  // namespace varkit
