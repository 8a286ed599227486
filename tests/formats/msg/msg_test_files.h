// Real directories and message files for the tests of the *.MSG base.  The
// message files are put together byte by byte here, apart from the code
// under test, so that a wrong offset in either shows.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace varkit::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "msgbase-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // The names of the directory's entries, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

inline void Put32(std::string& b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

inline void PutText(std::string& b, size_t at, const std::string& text) {
  b.replace(at, text.size(), text);
}

struct MsgFields {
  std::string from = "John Doe";
  std::string to = "FileServer";
  std::string subject = "FILES";
  std::string date_text = "01 Sep 18  23:26:21";
  uint16_t times_read = 0;
  uint16_t dest_node = 100, orig_node = 200, cost = 0, orig_net = 5020, dest_net = 5020;
  uint32_t date_written = 0, date_arrived = 0;
  uint16_t reply_to = 0, attribute = 0, next_reply = 0;
};

// The 190-byte header of the fields.
inline std::string MsgHeaderBytes(const MsgFields& f) {
  std::string b(190, '\0');
  PutText(b, 0, f.from);
  PutText(b, 36, f.to);
  PutText(b, 72, f.subject);
  PutText(b, 144, f.date_text);
  Put16(b, 164, f.times_read);
  Put16(b, 166, f.dest_node);
  Put16(b, 168, f.orig_node);
  Put16(b, 170, f.cost);
  Put16(b, 172, f.orig_net);
  Put16(b, 174, f.dest_net);
  Put32(b, 176, f.date_written);
  Put32(b, 180, f.date_arrived);
  Put16(b, 184, f.reply_to);
  Put16(b, 186, f.attribute);
  Put16(b, 188, f.next_reply);
  return b;
}

// A whole message file: header, text, terminating zero.
inline std::string MsgFileBytes(const MsgFields& f, const std::string& text) {
  return MsgHeaderBytes(f) + text + std::string(1, '\0');
}

}  // namespace varkit::testing
