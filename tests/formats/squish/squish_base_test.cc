/*
 * Drives a Squish base through its public calls and compares the files it leaves with bytes built
 * by hand. An area is a data file and an index, and a lastread file joins them on first use.
 * Several tests keep a base in an inner block so that it is gone before its files are read or
 * altered. Navigation uses two kinds of number: Seek and Current work with UMSGIDs, while SeekUid
 * and CurrentUid work with byte offsets into the index.
 */
#include "formats/squish/squish_base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include <varkit/base_formats.h>
#include <varkit/error_codes.h>
#include "support/byte_fields.h"
#include "support/temp_dir.h"
#include "tests/formats/squish/squish_test_util.h"

namespace varkit {
namespace {

using namespace squish_test;
using testing_support::Put32;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

TEST(SquishBaseTest, CreateWritesANewAreaByteForByte) {
  TempArea t;
  {
    SquishBase base;
    ASSERT_TRUE(base.Create(t.base()));
    EXPECT_EQ(base.GetBasePath(), t.base() + ".");
    EXPECT_EQ(base.GetCount(), 0);
    EXPECT_EQ(base.GetHighest(), 0);
  }
  // An empty area's data file is the header alone: its length at 0, the next UMSGID (1) at 20, the
  // area's name from 24, and at 120 the end of the frames, which equals the file size of 256.
  std::string expected(256, '\0');
  Put32(expected, 0, 256);
  Put32(expected, 20, 1);
  std::string name = t.base();
  // The name field runs from 24 to 103 and needs a closing zero, so this comparison holds only
  // while the temporary path is shorter than 80 characters.
  expected.replace(24, name.size(), name);
  Put32(expected, 120, 256);
  Put32(expected, 124, 65535);
  Put32(expected, 128, 32767 | (28u << 16));  // sz_sqhdr at 130: the frame header's size
  EXPECT_EQ(ReadFileBytes(t.sqd()), expected);
  EXPECT_EQ(ReadFileBytes(t.sqi()), "");
  // Creating an area makes no lastread file; the first SetLastRead does.
  EXPECT_FALSE(std::filesystem::exists(t.file("netmail.sql")));
  EXPECT_AREA_SOUND(t.base());
}

TEST(SquishBaseTest, CreateEmptiesAnExistingArea) {
  TempArea t;
  {
    SquishBase base;
    ASSERT_TRUE(base.Create(t.base()));
    ASSERT_TRUE(AddMessage(base, "x", "text\r"));
  }
  SquishBase base;
  ASSERT_TRUE(base.Create(t.base() + "."));  // the trailing dot names the same files
  base.Close();
  EXPECT_EQ(ReadFileBytes(t.sqd()).size(), 256u);
  EXPECT_EQ(ReadFileBytes(t.sqi()).size(), 0u);
}

// sz_sqhdr (offset 130) of an area made here is 28, as other Squish
// software writes it; an existing area keeps what it holds, whatever the
// run writes (here 238, as areas made by older versions hold).
TEST(SquishBaseTest, AnExistingAreaKeepsItsHeaderSizeField) {
  TempArea t;
  {
    SquishBase base;
    ASSERT_TRUE(base.Create(t.base()));
    ASSERT_TRUE(AddMessage(base, "x", "text\r"));
  }
  std::string sqd = ReadFileBytes(t.sqd());
  ASSERT_EQ(static_cast<uint8_t>(sqd[130]) | static_cast<uint8_t>(sqd[131]) << 8, 28);
  // 238 does not fit a signed char and may be stored as a negative value. The casts to uint8_t in
  // the checks keep it from being sign-extended when the two bytes are joined.
  sqd[130] = static_cast<char>(238);
  WriteFileBytes(t.sqd(), sqd);
  {
    SquishBase base;
    ASSERT_TRUE(base.Open(t.base()));
    ASSERT_TRUE(AddMessage(base, "y", "more\r"));
    base.Seek(1);
    ASSERT_TRUE(base.SeekFound());
    ASSERT_TRUE(base.KillMessage());
  }
  sqd = ReadFileBytes(t.sqd());
  EXPECT_EQ(static_cast<uint8_t>(sqd[130]) | static_cast<uint8_t>(sqd[131]) << 8, 238);
}

TEST(SquishBaseTest, OpenReportsMissingFilesAndKeepsThePath) {
  TempArea t;
  SquishBase base;
  EXPECT_FALSE(base.Open(t.base()));
  EXPECT_EQ(base.GetError(), kErrSqAbsentSqd);
  EXPECT_EQ(base.GetBasePath(), t.base() + ".");
  // A data file of zeros is enough to move the error on to the index: Open reports the missing
  // file and not the contents.
  WriteFileBytes(t.sqd(), std::string(256, '\0'));
  EXPECT_FALSE(base.Exists(t.base()));
  EXPECT_FALSE(base.Open(t.base()));
  EXPECT_EQ(base.GetError(), kErrSqAbsentSqi);
  EXPECT_EQ(base.GetBasePath(), t.base() + ".");
  EXPECT_FALSE(base.IsOpened());
  WriteFileBytes(t.sqi(), "");
  EXPECT_TRUE(base.Exists(t.base()));  // no lastread file needed
}

// Files in any letter case are found; new ones take the area's spelling.
TEST(SquishBaseTest, FilesInAnyLetterCase) {
  TempArea t;
  {
    SquishBase base;
    ASSERT_TRUE(base.Create(t.dir() + "/MAIL"));
    ASSERT_TRUE(AddMessage(base, "x", "t\r"));
  }
  EXPECT_TRUE(std::filesystem::exists(t.file("MAIL.sqd")));
  std::filesystem::rename(t.file("MAIL.sqd"), t.file("MAIL.SQD"));
  std::filesystem::rename(t.file("MAIL.sqi"), t.file("MAIL.SQI"));
  SquishBase base;
  // The path given is in lower case but the files found are MAIL.SQD and MAIL.SQI, so the lastread
  // file below must become MAIL.SQL and not mail.sql.
  ASSERT_TRUE(base.Open(t.dir() + "/mail"));
  EXPECT_EQ(base.GetCount(), 1);
  base.SetLastRead(0, 5);
  EXPECT_TRUE(std::filesystem::exists(t.file("MAIL.SQL")));
  EXPECT_EQ(base.GetLastRead(0), 5);
  base.Close();
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(t.dir())) names.insert(e.path().filename());
  // Comparing the whole directory also shows that no second file appeared in another spelling.
  EXPECT_EQ(names, (std::set<std::string>{"MAIL.SQD", "MAIL.SQI", "MAIL.SQL"}));
}

TEST(SquishBaseTest, CloseRewritesTheHeaderAndTwiceIsHarmless) {
  TempArea t;
  {
    SquishBase base;
    ASSERT_TRUE(base.Create(t.base()));
  }
  std::string before = ReadFileBytes(t.sqd());
  std::string damaged = before;
  damaged[200] = 'Z';  // a reserved byte: kept as read
  WriteFileBytes(t.sqd(), damaged);
  SquishBase base;
  ASSERT_TRUE(base.Open(t.base()));
  WriteFileBytes(t.sqd(), before);  // changed behind the open base ...
  base.Close();                 // ... the cached header goes back
  EXPECT_EQ(ReadFileBytes(t.sqd()), damaged);
  base.Close();
  EXPECT_EQ(ReadFileBytes(t.sqd()), damaged);
}

TEST(SquishBaseTest, OpenedThroughTheTableOfMakers) {
  TempArea t;
  {
    SquishBase base;
    ASSERT_TRUE(base.Create(t.base()));
  }
  // Asserted first, because the next line calls through this pointer.
  ASSERT_NE(BaseMakerFor(FormatSquish), nullptr);
  BaseHandle handle = BaseMakerFor(FormatSquish)();
  EXPECT_NE(dynamic_cast<SquishBase*>(handle.get()), nullptr);
  EXPECT_TRUE(handle->Open(t.base()));
}

// Three messages with UMSGIDs 1 to 3, whose 12-byte index records start at offsets 0, 12 and 24.
// The base stays open for the test body.
class SquishNavigationTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base.Create(t.base()));
    for (int i = 0; i < 3; ++i) {
      const std::string number = std::to_string(i);
      ASSERT_TRUE(AddMessage(base, "u" + number, "t\r"));
    }
  }
  // Declared before the base so that it is destroyed after it: the base goes while its directory
  // still exists.
  TempArea t;
  SquishBase base;
};

TEST_F(SquishNavigationTest, SeekByUmsgid) {
  base.Seek(0);
  EXPECT_EQ(base.Current(), 1);
  EXPECT_EQ(base.CurrentUid(), 0);
  base.Seek(2);
  EXPECT_EQ(base.Current(), 2);
  // UMSGID 2 is in the second record, hence offset 12.
  EXPECT_EQ(base.CurrentUid(), 12);
  base.Seek(4);
  EXPECT_FALSE(base.SeekFound());
  // 0 is also the offset of the first record, so a failed seek can be told from a hit on that
  // record only by SeekFound.
  EXPECT_EQ(base.CurrentUid(), 0);
  EXPECT_TRUE(base.MessageExists(3));
  EXPECT_FALSE(base.MessageExists(4));
  EXPECT_EQ(base.GetHighest(), 3);
  EXPECT_EQ(base.GetCount(), 3);
}

// After running off the end the position is 0: SeekNext gives the second.
TEST_F(SquishNavigationTest, RunningOffTheEnds) {
  base.Seek(3);
  base.SeekNext();
  EXPECT_FALSE(base.SeekFound());
  base.SeekNext();
  // Position 0 counts as the first record, at offset 0, so one step on lands at offset 12, which
  // is UMSGID 2.
  EXPECT_EQ(base.Current(), 2);
  base.Seek(1);
  base.SeekPrev();
  EXPECT_FALSE(base.SeekFound());
  // Going back from 0 finds nothing again; the position does not wrap to the last message.
  base.SeekPrev();
  EXPECT_FALSE(base.SeekFound());
}

TEST_F(SquishNavigationTest, Bookmarks) {
  base.Seek(2);
  const int32_t mark = base.CurrentUid();
  base.Seek(0);
  base.SeekUid(mark);
  EXPECT_EQ(base.Current(), 2);
  // 36 is exactly the end of the three records, 48 and 1000 lie beyond it, and -12 lies before the
  // start.
  for (int32_t bad : {36, 48, 1000, -12}) {
    base.SeekUid(bad);
    EXPECT_FALSE(base.SeekFound()) << bad;
    EXPECT_EQ(base.CurrentUid(), 0) << bad;
  }
  base.SeekUid(0);  // the stream works again after a failed bookmark
  EXPECT_EQ(base.Current(), 1);
}

TEST_F(SquishNavigationTest, EmptyAndShortIndex) {
  SquishBase other;
  TempArea t2;
  ASSERT_TRUE(other.Create(t2.base()));
  other.Seek(0);
  EXPECT_FALSE(other.SeekFound());
  EXPECT_EQ(other.CurrentUid(), 0);
  other.Close();
  // One byte short of a full 12-byte record.
  WriteFileBytes(t2.sqi(), std::string(11, '\x01'));  // a partial record counts for nothing
  ASSERT_TRUE(other.Open(t2.base()));
  other.Seek(0);
  EXPECT_FALSE(other.SeekFound());
  other.SeekNext();
  EXPECT_FALSE(other.SeekFound());
}

TEST(SquishLastReadTest, MissingFileBeyondEndAndGap) {
  TempArea t;
  SquishBase base;
  ASSERT_TRUE(base.Create(t.base()));
  EXPECT_EQ(base.GetLastRead(0), 0);
  base.SetLastRead(3, 0x01020304);
  const std::string sql = ReadFileBytes(t.file("netmail.sql"));
  // Each user has four bytes at four times the user number, low byte first. User 3 therefore
  // starts at 12, and the write has to fill the gap before it with zeros.
  EXPECT_EQ(sql, std::string(12, '\0') + "\x04\x03\x02\x01");  // the skipped users read as 0
  EXPECT_EQ(base.GetLastRead(3), 0x01020304);
  EXPECT_EQ(base.GetLastRead(1), 0);
  // User 4 would start at 16, just past the end of the file, and reads as 0 like a missing file.
  EXPECT_EQ(base.GetLastRead(4), 0);
  base.SetLastRead(1, 9);
  EXPECT_EQ(base.GetLastRead(1), 9);
  EXPECT_EQ(base.GetLastRead(3), 0x01020304);
}

}  // namespace
}  // namespace varkit
