// Small helpers of the JAM tests: areas laid down byte by byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "formats/jam/jam_files.h"
#include "support/byte_fields.h"
#include "support/temp_dir.h"

namespace varkit::jam_test {

inline std::string Subfield(uint16_t id, const std::string& data, uint16_t hi = 0) {
  using testing_support::Le16;
  using testing_support::Le32;
  return Le16(id) + Le16(hi) + Le32(static_cast<uint32_t>(data.size())) + data;
}

inline std::string FixedHeader(uint32_t active, uint32_t mod_counter = 0, uint32_t base = 1) {
  JamFixedHeader h;
  h.active_msgs = active;
  h.mod_counter = mod_counter;
  h.base_msg_num = base;
  h.date_created = 1000000000;
  std::string out(kJamFixedHeaderSize, '\0');
  EncodeFixedHeader(h, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

inline std::string MessageHeader(const JamMessageHeader& h) {
  std::string out(kJamMessageHeaderSize, '\0');
  EncodeMessageHeader(h, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

// An area written by "other software": messages given as subfields, text
// and attribute, laid down in order; the index points at each.
struct RawMessage {
  std::string subfields;
  std::string text;
  uint32_t attribute = kJamMsgTypeNet;
  uint32_t date_written = 1000000000;
  bool deleted = false;  // index record of a deleted message
};

struct RawArea {
  std::string jhr, jdx, jdt;
};

inline RawArea LayDown(const std::vector<RawMessage>& messages, uint32_t active = kJamNone) {
  RawArea area;
  area.jhr = FixedHeader(active == kJamNone ? static_cast<uint32_t>(messages.size()) : active);
  uint32_t number = 1;
  for (const RawMessage& m : messages) {
    JamMessageHeader h;
    std::memcpy(h.signature, "JAM", 4);
    h.revision = 1;
    h.subfield_len = static_cast<uint32_t>(m.subfields.size());
    h.msgid_crc = kJamNone;
    h.reply_crc = kJamNone;
    h.date_written = m.date_written;
    h.message_number = number++;
    h.attribute = m.attribute;
    h.txt_offset = static_cast<uint32_t>(area.jdt.size());
    h.txt_len = static_cast<uint32_t>(m.text.size());
    h.password_crc = kJamNone;
    const uint32_t offset = static_cast<uint32_t>(area.jhr.size());
    area.jhr += MessageHeader(h) + m.subfields;
    area.jdt += m.text;
    using testing_support::Le32;
    area.jdx += m.deleted ? Le32(kJamNone) + Le32(kJamNone) : Le32(0) + Le32(offset);
  }
  return area;
}

// The subfields of the header that index record `record` (from 0) points
// at, each as its id and its bytes as stored (head and data); none for a
// deleted record.  Read with the test's own field helpers.
inline std::vector<std::pair<uint16_t, std::string>> StoredSubfields(const std::string& jhr,
                                                                     const std::string& jdx,
                                                                     size_t record) {
  using testing_support::Get16;
  using testing_support::Get32;
  std::vector<std::pair<uint16_t, std::string>> out;
  const uint32_t offset = Get32(jdx, record * kJamIndexRecordSize + 4);
  if (offset == kJamNone) return out;
  const size_t end = offset + kJamMessageHeaderSize + Get32(jhr, offset + 8);
  for (size_t p = offset + kJamMessageHeaderSize; p + kJamSubfieldHeadSize <= end;) {
    const size_t size = kJamSubfieldHeadSize + Get32(jhr, p + 4);
    out.emplace_back(Get16(jhr, p), jhr.substr(p, size));
    p += size;
  }
  return out;
}

// The subfields of every live message of the area at `base`, in index order.
inline std::vector<std::vector<std::pair<uint16_t, std::string>>> LiveSubfields(
    const std::string& base) {
  const std::string jhr = testing_support::ReadFileBytes(base + ".jhr");
  const std::string jdx = testing_support::ReadFileBytes(base + ".jdx");
  std::vector<std::vector<std::pair<uint16_t, std::string>>> out;
  for (size_t record = 0; record < jdx.size() / kJamIndexRecordSize; ++record) {
    auto subfields = StoredSubfields(jhr, jdx, record);
    if (!subfields.empty()) out.push_back(std::move(subfields));
  }
  return out;
}

inline void WriteArea(const std::string& base, const RawArea& area) {
  testing_support::WriteFileBytes(base + ".jhr", area.jhr);
  testing_support::WriteFileBytes(base + ".jdx", area.jdx);
  testing_support::WriteFileBytes(base + ".jdt", area.jdt);
}

}  // namespace varkit::jam_test
