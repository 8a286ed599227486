#include "formats/jam/jam_area.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "streams/stream_factories.h"

namespace varkit {
namespace {

// Index bytes moved per read or write; a multiple of the record size.
constexpr int32_t kPiece = 32768;

// How far past the text file's end a cut text is believed to reach; a
// wilder claim is damage of another kind and would push new texts far out.
constexpr int64_t kLongestCutText = 1 << 20;

}  // namespace

JamAreaRegistry& JamAreas() {
  // Only a list head: it holds no memory while no area is open.
  static JamAreaRegistry registry;
  return registry;
}

void JamArea::ResetStreams() {
  jdx->Reset();
  jdt->Reset();
  jhr->Reset();
  jlr->Reset();
}

void JamArea::FindTextFloor() {
  ResetStreams();
  text_floor = jdt->GetSize();
  const int32_t index_size = jdx->GetSize();
  const int32_t records = index_size / static_cast<int32_t>(kJamIndexRecordSize);
  if (records <= 0 || text_floor < 0) return;
  uint8_t raw[kJamMessageHeaderSize];
  jdx->Seek((records - 1) * static_cast<int32_t>(kJamIndexRecordSize));
  jdx->Read(raw, kJamIndexRecordSize);
  JamIndexRecord record;
  DecodeIndexRecord(raw, record);
  const int64_t header_size = jhr->GetSize();
  if (jdx->Status != kStreamOk || record.Deleted() ||
      record.hdr_offset + static_cast<int64_t>(kJamMessageHeaderSize) > header_size) {
    ResetStreams();
    return;
  }
  jhr->Seek(static_cast<int32_t>(record.hdr_offset));
  jhr->Read(raw, kJamMessageHeaderSize);
  JamMessageHeader last;
  DecodeMessageHeader(raw, last);
  const int64_t claimed_end = static_cast<int64_t>(last.txt_offset) + last.txt_len;
  if (jhr->Status == kStreamOk && last.txt_offset <= text_floor && claimed_end > text_floor &&
      claimed_end - text_floor <= kLongestCutText) {
    text_floor = claimed_end;
  }
  ResetStreams();
}

bool JamArea::StoreHeader() {
  uint8_t raw[kJamFixedHeaderSize];
  EncodeFixedHeader(header, raw);
  jhr->Seek(0);
  jhr->Write(raw, sizeof raw);
  jhr->Flush();
  jdx->Flush();
  jdt->Flush();
  jlr->Flush();
  return jhr->Status == kStreamOk;
}

void JamArea::CompactIndex(uint32_t from) {
  const int32_t size = jdx->GetSize();
  const int32_t records = size > 0 ? size / static_cast<int32_t>(kJamIndexRecordSize) : 0;
  const int32_t first = std::min<int32_t>(static_cast<int32_t>(from / kJamIndexRecordSize), records);
  index_compact = false;
  // The records from the first one that may be deleted are read whole, in
  // large pieces, before anything is written: an index that cannot be read
  // whole is left as it is, as rewriting it from the records read so far
  // would drop the rest.
  const int32_t tail = (records - first) * static_cast<int32_t>(kJamIndexRecordSize);
  std::vector<uint8_t> kept(static_cast<size_t>(tail));
  jdx->Seek(first * static_cast<int32_t>(kJamIndexRecordSize));
  for (int32_t done = 0; done < tail;) {
    const uint16_t n = static_cast<uint16_t>(std::min<int32_t>(kPiece, tail - done));
    jdx->Read(kept.data() + done, n);
    if (jdx->Status != kStreamOk) {
      jdx->Reset();
      header.active_msgs = static_cast<uint32_t>(records);
      return;
    }
    done += n;
  }
  // A compaction cut short (the process ended between moving the records
  // and cutting the file) leaves one record twice, side by side: one
  // header never belongs to two messages, so the second goes.
  size_t length = 0;
  uint32_t previous_offset = kJamNone;
  for (size_t at = 0; at < kept.size(); at += kJamIndexRecordSize) {
    JamIndexRecord record;
    DecodeIndexRecord(kept.data() + at, record);
    if (record.Deleted() || record.hdr_offset == previous_offset) continue;
    previous_offset = record.hdr_offset;
    if (length != at) std::memmove(kept.data() + length, kept.data() + at, kJamIndexRecordSize);
    length += kJamIndexRecordSize;
  }
  header.active_msgs = static_cast<uint32_t>(first) + length / kJamIndexRecordSize;
  // Records before the first one that may be deleted stay where they are:
  // only what lies behind it moves.
  jdx->Reset();
  jdx->Seek(first * static_cast<int32_t>(kJamIndexRecordSize));
  for (size_t done = 0; done < length;) {
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(kPiece, length - done));
    jdx->Write(kept.data() + done, n);
    done += n;
  }
  jdx->Truncate();
  jdx->Flush();
  index_compact = jdx->Status == kStreamOk;
}

}  // namespace varkit
