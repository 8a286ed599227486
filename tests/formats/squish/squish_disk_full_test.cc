// A write that runs out of room half-way reports failure and leaves a sound
// area in which every earlier message is still reachable as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/squish/squish_base.h"
#include <varkit/error_codes.h>
#include "support/byte_fields.h"
#include "support/message_text.h"
#include "support/temp_dir.h"
#include "tests/faults/faulty_file_stream.h"
#include "tests/formats/squish/squish_test_util.h"

namespace varkit {
namespace {

using namespace squish_test;
using testing_support::Put32;
using testing_support::ReadFileBytes;
using testing_support::TextOf;
using testing_support::WriteFileBytes;

// Files whose name ends in `suffix` may grow by `room` more bytes.
std::string g_suffix;
int64_t g_room = 0;
StreamFactories g_real;

class LimitedStream : public PassingStream {
 public:
  using PassingStream::PassingStream;
  void Write(const void* buffer, uint16_t count) override {
    if (Status != kStreamOk) return;
    const int64_t growth = std::max<int64_t>(0, int64_t{Inner().GetPos()} + count - Inner().GetSize());
    if (Limited() && growth > g_room) {
      Inner().Write(buffer, static_cast<uint16_t>(count - growth + g_room));
      g_room = 0;
      Status = kStreamWriteShort;
      return;
    }
    if (Limited()) g_room -= growth;
    PassingStream::Write(buffer, count);
  }
  void Flush() override {}

 private:
  bool Limited() const {
    return Name.size() >= g_suffix.size() &&
           Name.compare(Name.size() - g_suffix.size(), std::string::npos, g_suffix) == 0;
  }
};

std::unique_ptr<Stream> OpenLimited(const std::string& name, uint32_t mode) {
  std::unique_ptr<Stream> inner = g_real.open_file(name, mode);
  if (!inner) return inner;
  return std::make_unique<LimitedStream>(std::move(inner));
}

TEST(SquishDiskFullTest, FailedWriteKeepsTheAreaSound) {
  for (const char* suffix : {".sqd", ".sqi"}) {
    for (bool rewrite : {false, true}) {
      SCOPED_TRACE(std::string(suffix) + (rewrite ? " rewrite" : " new"));
      TempArea t;
      {
        SquishBase base;
        ASSERT_TRUE(base.Create(t.base()));
        ASSERT_TRUE(AddMessage(base, "a", "first\r"));
        ASSERT_TRUE(AddMessage(base, "b", "second\r"));
      }
      const std::string sqd0 = ReadFileBytes(t.sqd());
      g_real = GetStreamFactories();
      StreamFactories limited = g_real;
      limited.open_file = OpenLimited;
      SetStreamFactories(limited);
      g_suffix = suffix;
      g_room = 1 << 20;
      {
        SquishBase base;
        ASSERT_TRUE(base.Open(t.base()));
        g_room = 10;
        if (rewrite) {
          base.Seek(1);
          ASSERT_TRUE(base.OpenMessage());
          ReplaceText(base, std::string(300, 'x'));  // grows: must move to the end
        } else {
          ASSERT_TRUE(base.CreateMessage());
          ReplaceText(base, "third\r");
        }
        const bool stored = base.WriteMessage();
        if (rewrite && std::string(suffix) == ".sqi") {
          EXPECT_TRUE(stored);  // repointing a record needs no room
        } else {
          EXPECT_FALSE(stored);
          EXPECT_EQ(base.GetError(), kErrSqData);
          EXPECT_EQ(base.GetCount(), 2);
        }
      }
      SetStreamFactories(g_real);
      EXPECT_AREA_SOUND(t.base());
      // A failed change leaves the change mark for the next open, which
      // finds nothing to mend and takes it off.
      { SquishBase reopened; ASSERT_TRUE(reopened.Open(t.base())); }
      if (std::string(suffix) == ".sqd") {
        // Byte for byte as before, but for the UMSGID the new message took.
        std::string expected = sqd0;
        if (!rewrite) Put32(expected, 20, 4);
        EXPECT_TRUE(ReadFileBytes(t.sqd()) == expected);
      }
      SquishBase base;
      ASSERT_TRUE(base.Open(t.base()));
      base.Seek(2);
      ASSERT_TRUE(base.OpenMessage());
      EXPECT_EQ(TextOf(base), "second\r");
    }
  }
  EXPECT_TRUE(SquishAreas().Empty());
}

// A kill moves the records behind the killed one up in pieces of 32760
// bytes, in place.  A write that fails at any piece or at the truncation
// puts every record back; without a failure the index is the old one less
// its first record.
TEST(SquishDiskFullTest, KillWhoseIndexMoveFailsPutsTheRecordsBack) {
  TempArea t;
  {
    SquishBase base;
    ASSERT_TRUE(base.Create(t.base()));
    for (int i = 0; i < 6000; ++i) {
      const std::string number = std::to_string(i);
      ASSERT_TRUE(AddMessage(base, "r" + number, "t\r"));
    }
  }
  const std::string sqi0 = ReadFileBytes(t.sqi());
  const std::string sqd0 = ReadFileBytes(t.sqd());
  ASSERT_EQ(sqi0.size(), 72000u);  // three pieces behind the first record
  // Writes of the kill: three pieces, then the truncation.
  for (int64_t at : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(at);
    WriteFileBytes(t.sqi(), sqi0);
    WriteFileBytes(t.sqd(), sqd0);
    faults::InstallFaultyFiles(faults::FaultKind::kNone, 0);
    {
      SquishBase base;
      ASSERT_TRUE(base.Open(t.base()));
      base.Seek(1);
      faults::Plan() = faults::FaultPlan{at == 0 ? faults::FaultKind::kNone : faults::FaultKind::kFail,
                                         at, 0};
      EXPECT_EQ(base.KillMessage(), at == 0);
      faults::Plan() = faults::FaultPlan{};
    }
    SetStreamFactories(faults::RealFactories());
    { SquishBase reopened; ASSERT_TRUE(reopened.Open(t.base())); }
    if (at == 0) {
      EXPECT_TRUE(ReadFileBytes(t.sqi()) == sqi0.substr(12));
    } else {
      EXPECT_TRUE(ReadFileBytes(t.sqi()) == sqi0);
      EXPECT_TRUE(ReadFileBytes(t.sqd()) == sqd0);
    }
    EXPECT_AREA_SOUND(t.base());
  }
  EXPECT_TRUE(SquishAreas().Empty());
}

}  // namespace
}  // namespace varkit
