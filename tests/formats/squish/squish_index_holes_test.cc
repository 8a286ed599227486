// A kill leaves its index record as a repeat of the record before it; the
// walk passes over such holes both ways, and they are closed up when the
// area closes (or at the next open, after a stop).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formats/squish/squish_test_util.h"
#include "streams/file_stream.h"

namespace varkit::squish_test {
namespace {

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

std::vector<int32_t> Umsgids(const std::string& sqi) {
  std::vector<int32_t> ids;
  for (size_t k = 0; 12 * (k + 1) <= sqi.size(); ++k) ids.push_back(RecordAt(sqi, k).umsgid);
  return ids;
}

// The numbers met from `from` on, forwards or backwards.
std::vector<int32_t> Walk(SquishBase& base, int32_t from, bool forward) {
  std::vector<int32_t> seen;
  for (base.Seek(from); base.SeekFound(); forward ? base.SeekNext() : base.SeekPrev()) {
    seen.push_back(base.Current());
  }
  return seen;
}

class SquishIndexHolesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base.Create(t.base()));
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(AddMessage(base, "To", "text\r"));
  }
  void Kill(int32_t number) {
    base.Seek(number);
    ASSERT_EQ(base.Current(), number);
    ASSERT_TRUE(base.KillMessage());
  }
  TempArea t;
  SquishBase base;
};

TEST_F(SquishIndexHolesTest, KillsLeaveHolesThatTheWalkPassesOverAndCloseClosesUp) {
  // Neighbours, a lone one, the last.
  for (const int32_t number : {3, 4, 6, 8}) Kill(number);
  EXPECT_EQ(Umsgids(ReadFileBytes(t.sqi())), (std::vector<int32_t>{1, 2, 2, 2, 5, 5, 7, 7}));
  EXPECT_EQ(Walk(base, 1, true), (std::vector<int32_t>{1, 2, 5, 7}));
  EXPECT_EQ(Walk(base, 7, false), (std::vector<int32_t>{7, 5, 2, 1}));
  EXPECT_EQ(base.GetCount(), 4);
  EXPECT_FALSE(base.MessageExists(4));
  // A position on a hole names the message whose record it repeats.
  base.SeekUid(3 * 12);
  EXPECT_EQ(base.Current(), 2);
  EXPECT_EQ(base.CurrentUid(), 12);
  base.SeekNext();
  EXPECT_EQ(base.Current(), 5);
  // Another handle appends behind the holes; the last handle closes up.
  SquishBase other;
  ASSERT_TRUE(other.Open(t.base()));
  ASSERT_TRUE(AddMessage(other, "To", "late\r"));
  EXPECT_EQ(Walk(base, 1, true), (std::vector<int32_t>{1, 2, 5, 7, 9}));
  other.Close();
  EXPECT_EQ(Umsgids(ReadFileBytes(t.sqi())).size(), 9u);
  // The record behind 2 repeats it: its kill closes the holes up first.
  Kill(2);
  EXPECT_EQ(Umsgids(ReadFileBytes(t.sqi())), (std::vector<int32_t>{1, 5, 7, 9}));
  Kill(5);
  base.Close();
  EXPECT_EQ(Umsgids(ReadFileBytes(t.sqi())), (std::vector<int32_t>{1, 7, 9}));
  EXPECT_AREA_SOUND(t.base());
}

TEST_F(SquishIndexHolesTest, KillingTheFirstOrMovingAMessageBeforeAHoleClosesUpFirst) {
  Kill(3);
  Kill(1);
  EXPECT_EQ(Umsgids(ReadFileBytes(t.sqi())), (std::vector<int32_t>{2, 4, 5, 6, 7, 8}));
  Kill(5);
  // Message 4 grows into a new frame: the hole repeating its record goes first.
  base.Seek(4);
  ASSERT_TRUE(base.OpenMessage());
  ReplaceText(base, std::string(3000, 'x'));
  ASSERT_TRUE(base.WriteMessage());
  EXPECT_EQ(Umsgids(ReadFileBytes(t.sqi())), (std::vector<int32_t>{2, 4, 6, 7, 8}));
  EXPECT_EQ(Walk(base, 2, true), (std::vector<int32_t>{2, 4, 6, 7, 8}));
  base.Close();
  EXPECT_AREA_SOUND(t.base());
}

// A closing up that stopped inside its write leaves records repeated further
// apart than neighbours; the next open drops them.
TEST_F(SquishIndexHolesTest, AClosingUpCutShortIsFinishedAtOpen) {
  Kill(3);
  Kill(6);
  // The files as the kills left them (the area still open, marked changed),
  // the index as a closing up cut after its fifth record leaves it.
  const std::string sqi = ReadFileBytes(t.sqi());
  ASSERT_EQ(Umsgids(sqi), (std::vector<int32_t>{1, 2, 2, 4, 5, 5, 7, 8}));
  auto record = [&](size_t k) { return sqi.substr(12 * k, 12); };
  TempArea cut;
  WriteFileBytes(cut.sqd(), ReadFileBytes(t.sqd()));
  WriteFileBytes(cut.sqi(), record(0) + record(1) + record(3) + record(4) + record(6) +
                                record(5) + record(6) + record(7));
  SquishBase reopened;
  ASSERT_TRUE(reopened.Open(cut.base()));
  EXPECT_EQ(Walk(reopened, 1, true), (std::vector<int32_t>{1, 2, 4, 5, 7, 8}));
  reopened.Close();
  EXPECT_EQ(Umsgids(ReadFileBytes(cut.sqi())), (std::vector<int32_t>{1, 2, 4, 5, 7, 8}));
  EXPECT_AREA_SOUND(cut.base());
}

// A kill costs the same however long the index behind it: the records
// behind it are not moved.
TEST(SquishIndexHolesCostTest, AKillReadsNoMoreThanItsNeighbourhood) {
  TempArea t;
  SquishBase base;
  ASSERT_TRUE(base.Create(t.base()));
  for (int i = 0; i < 10000; ++i) ASSERT_TRUE(AddMessage(base, "To", "t\r"));
  base.Seek(2);
  const uint64_t before = FileStream::BytesRead();
  ASSERT_TRUE(base.KillMessage());
  // The index behind it is 120 KB.
  EXPECT_LE(FileStream::BytesRead() - before, 24u * 1024);
}

}  // namespace
}  // namespace varkit::squish_test
