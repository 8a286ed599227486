// Writes that fail half-way (a full disk) must leave the area as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/jam/jam_base.h"
#include "jam_test_support.h"
#include <varkit/error_codes.h>
#include <varkit/stream_factories.h>
#include "support/temp_dir.h"

namespace varkit {
namespace {

using jam_test::RawMessage;
using jam_test::Subfield;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Files whose name ends in `suffix` grow by `left` more bytes, then the disk
// is full; bytes written over existing ones need no room.  With
// `size_unknown` the system cannot tell their size either.
struct DiskSpace {
  std::string suffix;
  int64_t left = 0;
  bool size_unknown = false;
} g_space;

// Wraps a real stream and passes every call on to it, copying the inner Status after each
// operation so that callers see real errors too. A failure made up here is held in failed_ and
// outlasts later calls that succeed on the inner stream, until Reset.
class FillingStream : public Stream {
 public:
  FillingStream(std::unique_ptr<Stream> inner, bool limited)
      : Stream(inner->Name, inner->Mode), inner_(std::move(inner)), limited_(limited) {
    Status = inner_->Status;
  }
  void Read(void* buffer, uint16_t count) override { Sync(), inner_->Read(buffer, count), Sync(); }
  void Write(const void* buffer, uint16_t count) override {
    const int64_t pos = inner_->GetPos();
    // Only bytes past the present end use up room: with size 10, position 8 and count 5, growth is
    // 3. The size comes from inner_, so size_unknown does not disturb this count.
    const int64_t growth = std::max<int64_t>(0, pos + count - inner_->GetSize());
    if (limited_ && growth > g_space.left) {
      // The part over existing bytes still goes in, plus what room is left: in a write of 5 with
      // growth 3 and left 1, the first 3 bytes reach the file. The caller thus meets a torn
      // record, not an untouched file.
      inner_->Write(buffer, static_cast<uint16_t>(count - growth + g_space.left));
      g_space.left = 0;
      Status = kStreamWriteShort;
      failed_ = true;
      return;
    }
    if (limited_) g_space.left -= growth;
    inner_->Write(buffer, count);
    Sync();
  }
  void Seek(int32_t position) override { inner_->Seek(position), Sync(); }
  int32_t GetPos() override { return inner_->GetPos(); }
  int32_t GetSize() override {
    if (limited_ && g_space.size_unknown) {
      // Fails as a status as well as by the returned -1, and the status stays until Reset.
      Status = kStreamOsError;
      failed_ = true;
      return -1;
    }
    return inner_->GetSize();
  }
  void Flush() override { inner_->Flush(), Sync(); }
  void Truncate() override { inner_->Truncate(), Sync(); }
  void Reset() override {
    // Must be cleared before Sync, which otherwise would keep the old failure in Status.
    failed_ = false;
    inner_->Reset();
    Sync();
  }

 private:
  void Sync() {
    if (!failed_) Status = inner_->Status;
  }
  std::unique_ptr<Stream> inner_;
  bool limited_;
  bool failed_ = false;
};

// The factories in force before the test's own; OpenFilling opens through them and TearDown puts
// them back.
StreamFactories g_real;

std::unique_ptr<Stream> OpenFilling(const std::string& name, uint32_t mode) {
  std::unique_ptr<Stream> inner = g_real.open_file(name, mode);
  if (!inner) return inner;
  // The suffix is matched once, at opening, so g_space.suffix must be set before the base is
  // opened. The room and size_unknown are looked up at each call and can change while files are
  // open.
  const bool limited = name.size() >= g_space.suffix.size() &&
                       name.compare(name.size() - g_space.suffix.size(), std::string::npos,
                                    g_space.suffix) == 0;
  return std::make_unique<FillingStream>(std::move(inner), limited);
}

class JamDiskFullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallStreamFactories();
    // Saved before OpenFilling is installed: taken afterwards, g_real would hold OpenFilling
    // itself and opening would recurse.
    g_real = GetStreamFactories();
    StreamFactories filling = g_real;
    filling.open_file = OpenFilling;
    SetStreamFactories(filling);
  }
  void TearDown() override {
    SetStreamFactories(g_real);
    EXPECT_TRUE(JamAreas().Empty());
  }
  std::string Base() const { return dir_.File("netmail"); }
  TempDir dir_;
};

TEST_F(JamDiskFullTest, AFailedWriteKeepsThePreviousAreaReachable) {
  RawMessage m;
  m.subfields = Subfield(kJamSenderName, "me") + Subfield(kJamReceiverName, "you");
  m.text = "old text\r";
  const jam_test::RawArea area = jam_test::LayDown({m});
  for (const char* suffix : {".jdt", ".jhr", ".jdx"}) {
    for (bool rewrite : {false, true}) {
      SCOPED_TRACE(std::string(suffix) + (rewrite ? " rewrite" : " new"));
      jam_test::WriteArea(Base(), area);
      WriteFileBytes(Base() + ".jlr", "");
      // Ample room for the opening; this also sets size_unknown back to false.
      g_space = {suffix, 1 << 20};
      {
        JamBase base;
        ASSERT_TRUE(base.Open(Base()));
        // Less than one 8-byte index record, so even the smallest append to the area stops
        // half-way.
        g_space.left = 3;
        if (rewrite) {
          base.SetCurrent(1);
          ASSERT_TRUE(base.OpenMessage());
          base.SetSubject("changed");
        } else {
          ASSERT_TRUE(base.CreateMessage());
          base.SetTo("new");
        }
        base.PutString("more text");
        if (rewrite && suffix == std::string(".jdx")) {
          // Repointing a record needs no room: the rewrite is stored.
          EXPECT_TRUE(base.WriteMessage());
          // The rewrite succeeded, so the files rightly differ from the original and the
          // comparisons below are passed over.
          continue;
        }
        EXPECT_FALSE(base.WriteMessage());
        EXPECT_EQ(base.GetError(), kErrJamStream);
        EXPECT_EQ(base.GetCount(), 1);
        g_space.left = 1 << 20;  // room again for the fixed header at Close
      }
      // Compared after base has gone out of scope, so what closing writes is checked too.
      EXPECT_TRUE(ReadFileBytes(Base() + ".jhr") == area.jhr);
      EXPECT_TRUE(ReadFileBytes(Base() + ".jdx") == area.jdx);
      EXPECT_TRUE(ReadFileBytes(Base() + ".jdt") == area.jdt);
    }
  }
}

// Where the system cannot tell how long a file is, a write that would
// append to it is refused, and taking back what it appended cuts nothing:
// the file keeps every byte.
TEST_F(JamDiskFullTest, AFileOfUnknownSizeIsNeitherGrownNorCut) {
  RawMessage m;
  m.subfields = Subfield(kJamSenderName, "me") + Subfield(kJamReceiverName, "you");
  m.text = "old text\r";
  const jam_test::RawArea area = jam_test::LayDown({m});
  // The index is not among these: a rewrite changes its record in place and appends nothing to it.
  for (const char* suffix : {".jdt", ".jhr"}) {
    SCOPED_TRACE(suffix);
    jam_test::WriteArea(Base(), area);
    WriteFileBytes(Base() + ".jlr", "");
    g_space = {suffix, 1 << 20};
    {
      JamBase base;
      ASSERT_TRUE(base.Open(Base()));
      base.SetCurrent(1);
      ASSERT_TRUE(base.OpenMessage());
      base.SetSubject("changed");
      // Set only now, so that opening the area and reading the message still see true sizes.
      g_space.size_unknown = true;
      EXPECT_FALSE(base.WriteMessage());
      EXPECT_EQ(base.GetError(), kErrJamStream);
      g_space.size_unknown = false;
    }
    EXPECT_TRUE(ReadFileBytes(Base() + ".jhr") == area.jhr);
    EXPECT_TRUE(ReadFileBytes(Base() + ".jdx") == area.jdx);
    EXPECT_TRUE(ReadFileBytes(Base() + ".jdt") == area.jdt);
  }
}

}  // namespace
}  // namespace varkit
