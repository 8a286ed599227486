// JamArea: the deleted bit for the headers a stopped run leaves unreached,
// and the cut of a header write that a stop left torn (see MarkStrayHeaders
// in jam_area.h).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/coding.h"
#include "formats/jam/jam_area.h"

namespace varkit {
namespace {

// A torn header write leaves less than it meant to write: the fixed part
// and the subfields it claims.  Where not even a fixed part with its
// signature is left, a header of usual size is assumed (a longer tail of
// bytes that are no header is not taken for one).
constexpr int64_t kUsualHeaderWrite = int64_t{kJamMessageHeaderSize} + 16384;

}  // namespace

void JamArea::MarkStrayHeaders(bool whole_file) {
  ResetStreams();
  const int64_t size = jhr->GetSize();
  if (size < 0) return;
  // Which slots are deleted, and which headers the live ones reach.
  std::vector<bool> deleted_slot;
  std::vector<uint32_t> reached;
  int64_t at = kJamFixedHeaderSize;
  // The end of the last header a record reaches: nothing before it is
  // ever cut.
  int64_t reached_end = kJamFixedHeaderSize;
  if (last_header != kJamNone) {
    JamMessageHeader last;
    if (ReadHeaderAt(last_header, last) != HeaderRead::kRead) {
      // A record reaching past the file: nothing here is judged or cut.
      if (!whole_file) return;
      reached_end = INT64_MAX;
    } else {
      reached_end = int64_t{last_header} + kJamMessageHeaderSize + last.subfield_len;
    }
    // Behind the last header a record reaches, no header is reached.
    if (!whole_file) at = reached_end;
  }
  if (whole_file) {
    deleted_slot.assign(records, false);
    const bool read = ReadIndex([&](uint32_t position, const JamIndexRecord& record) {
      if (record.Deleted()) {
        deleted_slot[position / kJamIndexRecordSize] = true;
      } else {
        reached.push_back(record.hdr_offset);
      }
    });
    if (!read) return ResetStreams();
    std::sort(reached.begin(), reached.end());
  }
  const uint32_t next_number = header.base_msg_num + records;
  // The headers lie end to end; anything but a whole header ends the walk.
  bool whole = true;
  int64_t meant = kUsualHeaderWrite;  // what the write of the tail meant to write
  while (at < size) {
    uint8_t raw[kJamMessageHeaderSize];
    if (at + kJamMessageHeaderSize > size) {
      whole = false;
      break;
    }
    jhr->Seek(static_cast<int32_t>(at));
    jhr->Read(raw, sizeof raw);
    JamMessageHeader h;
    DecodeMessageHeader(raw, h);
    if (jhr->Status != kStreamOk) return ResetStreams();
    if (std::memcmp(h.signature, "JAM", 4) != 0 ||
        at + kJamMessageHeaderSize + int64_t{h.subfield_len} > size) {
      if (std::memcmp(h.signature, "JAM", 4) == 0) {
        meant = std::max(meant, int64_t{kJamMessageHeaderSize} + h.subfield_len);
      }
      whole = false;
      break;
    }
    const bool unreached =
        !std::binary_search(reached.begin(), reached.end(), static_cast<uint32_t>(at));
    const uint32_t slot = h.message_number - header.base_msg_num;
    const bool stray =
        h.message_number == next_number || (h.message_number >= header.base_msg_num &&
                                            slot < deleted_slot.size() && deleted_slot[slot]);
    if (unreached && stray && (h.attribute & kJamMsgDeleted) == 0) {
      uint8_t attribute[4];
      EncodeFixed32(attribute, h.attribute | kJamMsgDeleted);
      ++header_writes;
      jhr->Seek(static_cast<int32_t>(at + kJamAttributeOffset));
      jhr->Write(attribute, sizeof attribute);
    }
    at += int64_t{kJamMessageHeaderSize} + h.subfield_len;
  }
  // What follows the last whole header, behind every header a record
  // reaches and shorter than one header write, is a header write that a
  // stop cut short: no record reaches it and none ever will.  It is cut
  // here, under the area's lock, so that the next header goes where a
  // reader walking the file finds it.  A longer tail is not ours to judge.
  if (!whole && at >= reached_end && size - at < meant) {
    ResetStreams();
    ++header_writes;
    jhr->Seek(static_cast<int32_t>(at));
    jhr->Truncate();
    if (jhr_size_at_open > at) jhr_size_at_open = at;
  }
  ResetStreams();
}

}  // namespace varkit
