// JamArea: the deleted bit for the headers a stopped run leaves unreached
// (see MarkStrayHeaders in jam_area.h).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/coding.h"
#include "formats/jam/jam_area.h"

namespace varkit {

void JamArea::MarkStrayHeaders(bool whole_file) {
  ResetStreams();
  const int64_t size = jhr->GetSize();
  if (size < 0) return;
  // Which slots are deleted, and which headers the live ones reach.
  std::vector<bool> deleted_slot;
  std::vector<uint32_t> reached;
  int64_t at = kJamFixedHeaderSize;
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
  } else if (last_header != kJamNone) {
    // Behind the last header a record reaches, no header is reached.
    uint8_t raw[kJamMessageHeaderSize];
    if (!JamLocationValid(last_header, size) || last_header + int64_t{kJamMessageHeaderSize} > size) {
      return;
    }
    jhr->Seek(static_cast<int32_t>(last_header));
    jhr->Read(raw, sizeof raw);
    JamMessageHeader last;
    DecodeMessageHeader(raw, last);
    if (jhr->Status != kStreamOk) return ResetStreams();
    at = int64_t{last_header} + kJamMessageHeaderSize + last.subfield_len;
  }
  const uint32_t next_number = header.base_msg_num + records;
  // The headers lie end to end; anything but a header ends the walk.
  while (at + kJamMessageHeaderSize <= size) {
    uint8_t raw[kJamMessageHeaderSize];
    jhr->Seek(static_cast<int32_t>(at));
    jhr->Read(raw, sizeof raw);
    JamMessageHeader h;
    DecodeMessageHeader(raw, h);
    if (jhr->Status != kStreamOk || std::memcmp(h.signature, "JAM", 4) != 0) break;
    const bool unreached = !std::binary_search(reached.begin(), reached.end(), static_cast<uint32_t>(at));
    const uint32_t slot = h.message_number - header.base_msg_num;
    const bool stray = h.message_number == next_number ||
                       (h.message_number >= header.base_msg_num && slot < deleted_slot.size() &&
                        deleted_slot[slot]);
    if (unreached && stray && (h.attribute & kJamMsgDeleted) == 0) {
      uint8_t attribute[4];
      EncodeFixed32(attribute, h.attribute | kJamMsgDeleted);
      jhr->Seek(static_cast<int32_t>(at + kJamAttributeOffset));
      jhr->Write(attribute, sizeof attribute);
    }
    at += int64_t{kJamMessageHeaderSize} + h.subfield_len;
  }
  ResetStreams();
}

}  // namespace varkit
