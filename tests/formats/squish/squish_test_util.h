// Helpers of the Squish tests: a temporary directory, whole files as bytes,
// the little-endian fields of a file, and writing a message in one call.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/coding.h"
#include "formats/squish/squish_base.h"
#include "formats/squish/squish_check.h"
#include "formats/squish/squish_files.h"
#include "streams/stream_factories.h"

namespace varkit::squish_test {

class TempArea {
 public:
  TempArea() {
    InstallStreamFactories();
    char name[] = "/tmp/sqtXXXXXX";
    dir_ = mkdtemp(name);
  }
  ~TempArea() { std::filesystem::remove_all(dir_); }
  TempArea(const TempArea&) = delete;
  TempArea& operator=(const TempArea&) = delete;

  const std::string& dir() const { return dir_; }
  // The area's path as a base identifier gives it (no extension).
  std::string base() const { return dir_ + "/netmail"; }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  std::string sqd() const { return file("netmail.sqd"); }
  std::string sqi() const { return file("netmail.sqi"); }

 private:
  std::string dir_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline int32_t Field32(const std::string& bytes, size_t offset) {
  if (offset + 4 > bytes.size()) return -1;
  return static_cast<int32_t>(DecodeFixed32(reinterpret_cast<const uint8_t*>(bytes.data()) + offset));
}

inline uint16_t Field16(const std::string& bytes, size_t offset) {
  return DecodeFixed16(reinterpret_cast<const uint8_t*>(bytes.data()) + offset);
}

inline void PutField32(std::string& bytes, size_t offset, uint32_t v) {
  EncodeFixed32(reinterpret_cast<uint8_t*>(&bytes[offset]), v);
}

inline SquishFrameHeader FrameAt(const std::string& sqd, int32_t offset) {
  SquishFrameHeader f;
  DecodeFrameHeader(reinterpret_cast<const uint8_t*>(sqd.data()) + offset, f);
  return f;
}

inline SquishMessageHeader MessageAt(const std::string& sqd, int32_t offset) {
  SquishMessageHeader h;
  DecodeMessageHeader(reinterpret_cast<const uint8_t*>(sqd.data()) + offset + kSquishFrameHeaderSize, h);
  return h;
}

inline SquishBaseHeader BaseHeaderOf(const std::string& sqd) {
  SquishBaseHeader h;
  DecodeBaseHeader(reinterpret_cast<const uint8_t*>(sqd.data()), h);
  return h;
}

inline SquishIndexRecord RecordAt(const std::string& sqi, size_t k) {
  SquishIndexRecord r;
  DecodeIndexRecord(reinterpret_cast<const uint8_t*>(sqi.data()) + 12 * k, r);
  return r;
}

// Writes a new message whose text is exactly `text` (lines as given).
inline bool AddMessage(SquishBase& base, const std::string& to, const std::string& text,
                       const std::string& from = "Sender", const std::string& subj = "Subject") {
  if (!base.CreateMessage()) return false;
  base.SetFrom(from);
  base.SetTo(to);
  base.SetSubject(subj);
  base.GetTextStream()->Write(text.data(), static_cast<uint16_t>(text.size()));
  return base.WriteMessage();
}

// The whole text stream of the open message.
inline std::string TextOf(SquishBase& base) {
  Stream* s = base.GetTextStream();
  if (s == nullptr) return "<none>";
  std::string out(static_cast<size_t>(s->GetSize()), '\0');
  s->Seek(0);
  for (size_t done = 0; done < out.size(); done += 1024) {
    s->Read(&out[done], static_cast<uint16_t>(std::min<size_t>(1024, out.size() - done)));
  }
  s->Seek(0);
  return out;
}

inline void ReplaceText(SquishBase& base, const std::string& text) {
  Stream* s = base.GetTextStream();
  s->Seek(0);
  s->Truncate();
  s->Write(text.data(), static_cast<uint16_t>(text.size()));
}

#define EXPECT_AREA_SOUND(path)                                  \
  do {                                                           \
    std::vector<std::string> problems = CheckSquishArea(path);   \
    for (const std::string& p : problems) ADD_FAILURE() << p;    \
  } while (0)

}  // namespace varkit::squish_test
