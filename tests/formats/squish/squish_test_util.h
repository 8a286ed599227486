// Helpers of the Squish tests: a directory for an area, the structures of its
// files decoded, and writing a message in one call.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "formats/squish/squish_base.h"
#include "formats/squish/squish_check.h"
#include "formats/squish/squish_files.h"
#include <varkit/stream_factories.h>
#include "support/temp_dir.h"

namespace varkit::squish_test {

// A directory for one area, named netmail.* in it.
class TempArea {
 public:
  TempArea() : base_(dir_.File("netmail")) { InstallStreamFactories(); }

  const std::string& dir() const { return dir_.path(); }
  // The area's path as a base identifier gives it (no extension).
  const std::string& base() const { return base_; }
  std::string file(const std::string& name) const { return dir_.File(name); }
  std::string sqd() const { return file("netmail.sqd"); }
  std::string sqi() const { return file("netmail.sqi"); }

 private:
  testing_support::TempDir dir_;
  std::string base_;
};

// A fixture area written by an independent message-base library.
inline std::string FixtureDir(const std::string& name) {
  return std::string(MENDREL_TESTDATA_DIR) + "/fixtures/peer-smapi/" + name;
}

// A copy of the fixture's area in t.
inline void CopyArea(const std::string& name, const TempArea& t) {
  for (const char* ext : {"sqd", "sqi"}) {
    std::filesystem::copy_file(FixtureDir(name) + "/area/netmail." + ext,
                               t.file(std::string("netmail.") + ext));
  }
}

// The name a test on a fixture area takes after it ("squish-churn" gives
// "squish_churn").
inline std::string FixtureTestName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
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

inline void ReplaceText(SquishBase& base, const std::string& text) {
  Stream* s = base.GetTextStream();
  s->Seek(0);
  s->Truncate();
  s->Write(text.data(), static_cast<uint16_t>(text.size()));
}

// A stream that hands every operation to the file stream it wraps, for
// the tests that watch or limit what reaches the files: they replace the
// operations they are about.  Like a file stream, it does nothing while its
// status is an error.
class PassingStream : public Stream {
 public:
  explicit PassingStream(std::unique_ptr<Stream> inner)
      : Stream(inner->Name, inner->Mode), inner_(std::move(inner)) {
    Status = inner_->Status;
  }
  void Read(void* buffer, uint16_t count) override { Pass([&] { inner_->Read(buffer, count); }); }
  void Write(const void* buffer, uint16_t count) override {
    Pass([&] { inner_->Write(buffer, count); });
  }
  void Seek(int32_t position) override { Pass([&] { inner_->Seek(position); }); }
  int32_t GetPos() override { return Status != kStreamOk ? -1 : inner_->GetPos(); }
  int32_t GetSize() override { return Status != kStreamOk ? -1 : inner_->GetSize(); }
  void Flush() override { Pass([&] { inner_->Flush(); }); }
  void Truncate() override { Pass([&] { inner_->Truncate(); }); }
  void Reset() override {
    inner_->Reset();
    Status = inner_->Status;
  }

 protected:
  template <typename F>
  void Pass(F f) {
    if (Status != kStreamOk) return;
    f();
    Status = inner_->Status;
  }
  Stream& Inner() { return *inner_; }

 private:
  std::unique_ptr<Stream> inner_;
};

#define EXPECT_AREA_SOUND(path)                                  \
  do {                                                           \
    std::vector<std::string> problems = CheckSquishArea(path);   \
    for (const std::string& p : problems) ADD_FAILURE() << p;    \
  } while (0)

}  // namespace varkit::squish_test
