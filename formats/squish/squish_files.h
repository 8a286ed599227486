// The three files of a Squish message area and the byte layout of each.
//
// An area is three files that share one base path P (always ending in "."):
//   P + "SQD"  data file: a 256-byte base header, then frames laid end to end
//   P + "SQI"  index file: one 12-byte record per message, in message order
//   P + "SQL"  lastread file: one 32-bit value per user (value of user u at 4u)
//
// All integers are little-endian and every 32-bit field is signed.  Text
// fields are zero-terminated inside fields of fixed width; the bytes after
// the zero are kept as read, so that rewriting a header changes only the
// fields that were set.
//
// Every frame (a 28-byte frame header plus frame_length bytes of body) lies
// on exactly one of two doubly linked chains threaded through the frame
// headers (offsets of frame headers, 0 = none):
//   message chain  frame_type 0, begin_frame .. last_frame, in index order
//   free chain     frame_type 1, free_frame .. last_free_frame, in freeing order
// Frames are only ever appended at the end of the data file; they are never
// moved, split or shortened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/coding.h"
#include <varkit/address.h>

#include <varkit/field_sizes.h>

namespace varkit {

inline constexpr int32_t kSquishBaseHeaderSize = 256;
inline constexpr int32_t kSquishFrameHeaderSize = 28;
inline constexpr int32_t kSquishMessageHeaderSize = 238;
inline constexpr int32_t kSquishIndexRecordSize = 12;
// A frame header and the message header that follows it.
inline constexpr int32_t kSquishBothHeadersSize = kSquishFrameHeaderSize + kSquishMessageHeaderSize;
// Where fields lie in the message header, for the code that reads or
// patches the header's bytes as read instead of decoding them all.
inline constexpr int32_t kSquishMessageFromOffset = 4;
inline constexpr int32_t kSquishMessageToOffset = 40;
inline constexpr int32_t kSquishMessageWrittenOffset = 164;
inline constexpr int32_t kSquishMessageArrivedOffset = 168;
inline constexpr int32_t kSquishMessageUmsgidOffset = 214;
inline constexpr int32_t kSquishMessageFtscOffset = 218;

// Bytes 53 44 AE AF at the start of every frame header.
inline constexpr uint32_t kSquishFrameId = 0xAFAE4453;
inline constexpr uint16_t kSquishFrameMessage = 0;
inline constexpr uint16_t kSquishFrameFree = 1;

// attr bits outside the library's attribute map.
inline constexpr uint32_t kSquishAttrNewMessage = 0x20000;  // every new message starts with it
inline constexpr uint32_t kSquishAttrRead = 0x80000;

// Control information (kludges without line ends, then one zero byte) is at
// most 65520 bytes of kludge text plus its zero; a stored clen above 65519
// marks a damaged frame.
inline constexpr int32_t kSquishMaxKludgeText = 65520;
inline constexpr int32_t kSquishMaxClen = 65519;

// Offset 0 of the data file.
struct SquishBaseHeader {
  uint16_t len = kSquishBaseHeaderSize;  // 0: size of this header
  uint16_t rsvd1 = 0;                    // 2
  int32_t num_msg = 0;                   // 4: messages in the area
  int32_t high_msg = 0;                  // 8: moves together with num_msg
  int32_t skip_msg = 0;                  // 12: maintenance tools only; never changed
  int32_t high_water = 0;                // 16: maintenance tools only; never changed
  int32_t uid = 1;                       // 20: UMSGID the next new message receives
  uint8_t base[80] = {};                 // 24: base path without its final ".", zero-terminated
  int32_t begin_frame = 0;               // 104: head of the message chain
  int32_t last_frame = 0;                // 108: tail of the message chain
  int32_t free_frame = 0;                // 112: head of the free chain
  int32_t last_free_frame = 0;           // 116: tail of the free chain
  int32_t end_frame = kSquishBaseHeaderSize;  // 120: file size after the last appended frame
  int32_t max_msg = 65535;               // 124: maintenance tools only; never read
  uint16_t keep_days = 32767;            // 128: maintenance tools only; never read
  // 130: never read.  Other Squish readers take it for the size of a frame
  // header and look for every message header that far behind its frame's
  // start: areas made here get 28, as other software writes them; an
  // existing area keeps what it holds.
  uint16_t sz_sqhdr = kSquishFrameHeaderSize;
  uint8_t rsvd2[124] = {};               // 132
};

// At the start of every frame.
struct SquishFrameHeader {
  uint32_t id = 0;            // 0: kSquishFrameId
  int32_t next_frame = 0;     // 4: next frame of the same chain, 0 at the end
  int32_t prev_frame = 0;     // 8: previous frame of the same chain, 0 at the start
  int32_t frame_length = 0;   // 12: capacity of the body that follows this header
  int32_t msg_length = 0;     // 16: body bytes in use: 238 + clen + text + 1 (never above frame_length)
  int32_t clen = 0;           // 20: control information, its zero byte included
  uint16_t frame_type = 0;    // 24: kSquishFrameMessage or kSquishFrameFree
  uint16_t rsvd = 0;          // 26
};

// First part of the body of a message frame; the control information (clen
// bytes), the message text and one zero byte follow it.
struct SquishMessageHeader {
  uint32_t attr = 0;           // 0: attribute bits
  uint8_t from[36] = {};       // 4: sender name, at most 35 characters
  uint8_t to[36] = {};         // 40: recipient name, at most 35 characters
  uint8_t subj[72] = {};       // 76: subject, at most 71 characters
  FtnAddress orig;             // 148: zone, net, node, point (16 bits each)
  FtnAddress dest;             // 156
  // DOS packed date and time as they lie on disk: the date word first (the
  // low half of this value), the time word second.  PackDosTime has the two
  // halves the other way round; see SwapHalves.
  uint32_t date_written = 0;   // 164
  uint32_t date_arrived = 0;   // 168
  uint16_t utc_ofs = 0;        // 172: written as 0
  uint32_t replyto = 0;        // 174: carried unchanged
  uint32_t replies[9] = {};    // 178: carried unchanged
  uint32_t umsgid = 0;         // 214: the message's UMSGID
  uint8_t ftsc_date[20] = {};  // 218: date_written as 19 characters of FTS text and a zero
};
static_assert(sizeof(SquishMessageHeader::from) == kSquishMaxName + 1 &&
                  sizeof(SquishMessageHeader::subj) == kSquishMaxSubject + 1,
              "the public field sizes are the header's");

// Record k of the index file lies at 12k; records are in ascending UMSGID order.
struct SquishIndexRecord {
  int32_t ofs = 0;      // 0: data-file offset of the message's frame header
  int32_t umsgid = 0;   // 4: equal to umsgid in its message header
  uint32_t hash = 0;    // 8: SquishHash of the recipient name; top bit always 0
};

// The change mark: while a process changes an area, the first bytes of the
// base header's reserved rsvd2 say so ("WIP!"); they get back what they
// held once the area is whole again (when the changing handles close).  An
// area whose header carries the mark may hold a change cut short anywhere,
// even inside a write, and is mended from its frames at the next open; one
// without it is trusted as far as a few cheap signs agree (see
// squish_repair.cc).  Other software reads nothing there.
inline constexpr uint8_t kSquishChangeMark[4] = {'W', 'I', 'P', '!'};

inline bool HasChangeMark(const SquishBaseHeader& h) {
  return std::memcmp(h.rsvd2, kSquishChangeMark, sizeof kSquishChangeMark) == 0;
}

void EncodeBaseHeader(const SquishBaseHeader& h, uint8_t* dst);
void DecodeBaseHeader(const uint8_t* src, SquishBaseHeader& h);
void EncodeFrameHeader(const SquishFrameHeader& h, uint8_t* dst);
void EncodeMessageHeader(const SquishMessageHeader& h, uint8_t* dst);
void DecodeMessageHeader(const uint8_t* src, SquishMessageHeader& h);
void EncodeIndexRecord(const SquishIndexRecord& r, uint8_t* dst);

// The two a walk decodes for every message, inline.
inline void DecodeFrameHeader(const uint8_t* src, SquishFrameHeader& h) {
  h.id = DecodeFixed32(src + 0);
  h.next_frame = static_cast<int32_t>(DecodeFixed32(src + 4));
  h.prev_frame = static_cast<int32_t>(DecodeFixed32(src + 8));
  h.frame_length = static_cast<int32_t>(DecodeFixed32(src + 12));
  h.msg_length = static_cast<int32_t>(DecodeFixed32(src + 16));
  h.clen = static_cast<int32_t>(DecodeFixed32(src + 20));
  h.frame_type = DecodeFixed16(src + 24);
  h.rsvd = DecodeFixed16(src + 26);
}

inline void DecodeIndexRecord(const uint8_t* src, SquishIndexRecord& r) {
  r.ofs = static_cast<int32_t>(DecodeFixed32(src + 0));
  r.umsgid = static_cast<int32_t>(DecodeFixed32(src + 4));
  r.hash = DecodeFixed32(src + 8);
}

// What a move of the index records one place up (a kill), cut inside a
// write, leaves where it stopped: a record whose first bytes are those of
// the record after it and whose others are those of the record before it,
// which is where that one moved from (a cut between two records leaves the
// one before twice, and one inside the first moved record's hash leaves its
// frame and UMSGID twice).  after is null for the last record.  No record
// of a sound index looks so: it would carry the frame of the record after
// it, or the UMSGID of the one before.
bool IsCutMoveLeftover(const uint8_t* before, const uint8_t* record, const uint8_t* after);

// Converts between the on-disk order of a packed date (date word first) and
// the value of PackDosTime (time word low); the same swap works both ways.
inline uint32_t SwapHalves(uint32_t v) { return (v >> 16) | (v << 16); }

// The name hash of the index: the classic shift-and-fold over the
// lower-cased bytes (only A-Z fold), with the top bit of the result cleared.
uint32_t SquishHash(const std::string& name);
uint32_t SquishHash(const uint8_t* name, size_t length);

// The length of the text of a zero-terminated field of fixed width: up to
// its first zero, the whole field when it holds none.
inline size_t FixedTextLength(const uint8_t* field, size_t width) {
  const void* zero = std::memchr(field, 0, width);
  return zero == nullptr ? width : static_cast<size_t>(static_cast<const uint8_t*>(zero) - field);
}

// Where the first zero of the 16 bytes at field lies; 16 when none does.
inline size_t FirstZeroIn16(const uint8_t* field) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field));
  const uint32_t zeros = static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
  return zeros != 0 ? static_cast<size_t>(__builtin_ctz(zeros)) : 16;
#else
  return FixedTextLength(field, 16);
#endif
}

// FixedTextLength of a name field (36 bytes), which every message of a walk
// asks for: where the machine compares 16 bytes at once, without a call.
inline size_t NameTextLength(const uint8_t* field) {
  constexpr size_t kWidth = sizeof SquishMessageHeader::from;
#if defined(__SSE2__)
  static_assert(kWidth >= 32);
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + 16));
  const uint32_t zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, zero))) |
                         static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, zero))) << 16;
  if (zeros != 0) return static_cast<size_t>(__builtin_ctz(zeros));
  return 32 + FixedTextLength(field + 32, kWidth - 32);
#else
  return FixedTextLength(field, kWidth);
#endif
}

// The base path P of an area: the given path, whole (never cut), with a "."
// appended unless it already ends in one.
std::string SquishBasePath(const std::string& path);
// What the base header's `base` field holds: P without its final ".", at
// most 79 characters (the field's layout; the files keep the whole path).
std::string SquishBaseName(const std::string& base_path);

}  // namespace varkit
