// Seek by UMSGID looks near the handle's own record, then halves the index,
// which is in ascending UMSGID order; an index out of order is still
// searched front to back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "formats/squish/squish_test_util.h"
#include "streams/file_stream.h"

namespace varkit::squish_test {
namespace {

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

// An area of 20,000 messages: an index of 240 KB, many blocks of records.
void FillArea(const TempArea& t) {
  SquishBase base;
  ASSERT_TRUE(base.Create(t.base()));
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(AddMessage(base, "To", "t\r"));
}

TEST(SquishSeekTest, FindsAMessageByHalvingAndOutOfOrderByReading) {
  TempArea t;
  ASSERT_NO_FATAL_FAILURE(FillArea(t));
  SquishBase base;
  ASSERT_TRUE(base.Open(t.base()));
  const uint64_t before = FileStream::BytesRead();
  base.Seek(17777);
  EXPECT_EQ(base.Current(), 17777);
  // A few blocks of records, not the 213 KB in front of it.
  EXPECT_LE(FileStream::BytesRead() - before, 64u * 1024);
  base.Seek(0);
  EXPECT_EQ(base.Current(), 1);
  EXPECT_FALSE(base.MessageExists(20001));
  base.Close();

  // Records 2 and 3 swapped: the halving misses 2, reading finds it.
  std::string sqi = ReadFileBytes(t.sqi());
  const std::string second = sqi.substr(12, 12);
  sqi.replace(12, 12, sqi.substr(24, 12));
  sqi.replace(24, 12, second);
  WriteFileBytes(t.sqi(), sqi);
  ASSERT_TRUE(base.Open(t.base()));
  EXPECT_TRUE(base.MessageExists(2));
  EXPECT_TRUE(base.MessageExists(3));
  // Seek takes the first record at or above the number, as the records lie.
  base.Seek(2);
  EXPECT_EQ(base.Current(), 3);
  EXPECT_EQ(base.CurrentUid(), 12);
}

TEST(SquishSeekTest, AMessageNearTheHandlesOwnIsFoundInABlockOrTwo) {
  TempArea t;
  ASSERT_NO_FATAL_FAILURE(FillArea(t));
  SquishBase base;
  ASSERT_TRUE(base.Open(t.base()));
  base.Seek(15000);
  ASSERT_EQ(base.Current(), 15000);
  // A kill writes the index and so drops the block of records held: the
  // next Seek reads afresh, as /subj's kills of a batch of sources do.
  ASSERT_TRUE(base.KillMessage());
  const uint64_t before = FileStream::BytesRead();
  base.Seek(15010);
  EXPECT_EQ(base.Current(), 15010);
  // Found from the handle's own place, not by halving the whole index again.
  EXPECT_LE(FileStream::BytesRead() - before, 16u * 1024);
}

}  // namespace
}  // namespace varkit::squish_test
