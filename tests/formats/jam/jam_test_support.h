// Small helpers of the JAM tests: a scratch directory, whole-file bytes and
// areas laid down byte by byte.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/coding.h"
#include "formats/jam/jam_files.h"

namespace varkit::jam_test {

// Kept short: file names handed to the system are limited in length.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/jamtXXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string Le32(uint32_t v) {
  uint8_t b[4];
  EncodeFixed32(b, v);
  return std::string(reinterpret_cast<char*>(b), 4);
}

inline uint32_t At32(const std::string& bytes, size_t offset) {
  return DecodeFixed32(reinterpret_cast<const uint8_t*>(bytes.data()) + offset);
}

inline std::string Subfield(uint16_t id, const std::string& data, uint16_t hi = 0) {
  uint8_t head[8];
  EncodeFixed16(head, id);
  EncodeFixed16(head + 2, hi);
  EncodeFixed32(head + 4, static_cast<uint32_t>(data.size()));
  return std::string(reinterpret_cast<char*>(head), 8) + data;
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
    area.jdx += m.deleted ? Le32(kJamNone) + Le32(kJamNone) : Le32(0) + Le32(offset);
  }
  return area;
}

inline void WriteArea(const std::string& base, const RawArea& area) {
  WriteBytes(base + ".jhr", area.jhr);
  WriteBytes(base + ".jdx", area.jdx);
  WriteBytes(base + ".jdt", area.jdt);
}

}  // namespace varkit::jam_test
