// The repair at Open in memory that does not grow with the area: frames
// found again from a mark a block of the data file, the records kept as one
// bit each, and an area whose index spans several of the pieces it is read
// and written in, mended the same whether the changes were noted while the
// records were checked or found by going through them once more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/coding.h"
#include "formats/squish/squish_frame_starts.h"
#include "formats/squish/squish_repair.h"
#include "formats/squish/squish_repair_bits.h"
#include "formats/squish/squish_test_util.h"
#include "support/temp_dir.h"

namespace varkit::squish_test {
namespace {

TEST(SquishFrameStartsTest, FindsEveryFrameAgainAndNothingElse) {
  TempArea t;
  // Frames from empty to several blocks long, so that blocks hold many
  // frame starts, one, or none.
  std::mt19937 random(7);
  std::string sqd(kSquishBaseHeaderSize, '\0');
  std::vector<int64_t> starts;
  for (int k = 0; k < 700; ++k) {
    const int32_t length = k % 11 == 5 ? 16384 + static_cast<int32_t>(random() % 40000)
                           : k % 7 == 3 ? 0
                                        : static_cast<int32_t>(random() % 700);
    starts.push_back(static_cast<int64_t>(sqd.size()));
    std::string frame(kSquishFrameHeaderSize + static_cast<size_t>(length), '\0');
    EncodeFixed32(reinterpret_cast<uint8_t*>(frame.data()), kSquishFrameId);
    EncodeFixed32(reinterpret_cast<uint8_t*>(frame.data()) + 12, static_cast<uint32_t>(length));
    sqd += frame;
  }
  testing_support::WriteFileBytes(t.sqd(), sqd);
  std::unique_ptr<Stream> data = OpenFileStream(t.sqd(), StreamOpenRead);
  ASSERT_EQ(data->Status, kStreamOk);
  SquishFrameStarts frames;
  for (const int64_t s : starts) frames.Add(static_cast<int32_t>(s));
  frames.Finish(static_cast<int64_t>(sqd.size()));
  ASSERT_EQ(frames.Count(), static_cast<int64_t>(starts.size()));

  std::vector<int64_t> order(starts.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int64_t>(k);
  for (const bool shuffled : {false, true}) {
    SCOPED_TRACE(shuffled ? "in no order" : "in file order");
    if (shuffled) std::shuffle(order.begin(), order.end(), random);
    for (const int64_t k : order) {
      const int64_t s = starts[static_cast<size_t>(k)];
      EXPECT_EQ(frames.Ordinal(*data, s), k) << s;
      EXPECT_EQ(frames.Offset(*data, k), s) << k;
      for (const int64_t inside : {s + 1, s + kSquishFrameHeaderSize - 1}) {
        EXPECT_EQ(frames.Ordinal(*data, inside), -1) << inside;
      }
    }
  }
  for (const int64_t nowhere : {int64_t{0}, int64_t{255}, static_cast<int64_t>(sqd.size()),
                                static_cast<int64_t>(sqd.size()) + 100}) {
    EXPECT_EQ(frames.Ordinal(*data, nowhere), -1) << nowhere;
  }
  EXPECT_EQ(frames.Offset(*data, frames.Count()), -1);
}

TEST(SquishKeptBitsTest, SelectFindsEverySetBit) {
  std::mt19937 random(11);
  const struct {
    const char* what;
    int per_thousand;  // set bits
  } cases[] = {{"all", 1000}, {"none but a few", 2}, {"sparse", 30}, {"dense", 970}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SquishKeptBits bits;
    std::vector<int64_t> set;
    for (int64_t k = 0; k < 5000; ++k) {
      const bool on = static_cast<int>(random() % 1000) < c.per_thousand || k == 4321;
      bits.Push(on);
      if (on) set.push_back(k);
    }
    ASSERT_EQ(bits.Size(), 5000);
    ASSERT_EQ(bits.SetCount(), static_cast<int64_t>(set.size()));
    for (size_t n = 0; n < set.size(); ++n) {
      ASSERT_EQ(bits.Select(static_cast<int64_t>(n)), set[n]) << n;
      ASSERT_TRUE(bits.Test(set[n]));
    }
  }
}

void Put32(std::string& bytes, size_t at, uint32_t value) {
  EncodeFixed32(reinterpret_cast<uint8_t*>(bytes.data()) + at, value);
}

// A stopped run's area over two pieces of the index (2730 records each),
// with what stops leave: hashes to follow the recipients, a torn frame
// field at the first record of the second piece, holes (one just before
// it), links at odds with the index, the end of a closing up
// cut short, the first bytes of an appended record, and the change mark.
TEST(SquishRepairBoundedTest, AStoppedAreaOverSeveralIndexPiecesMendsTheSameWithoutNotes) {
  TempArea t;
  constexpr int kMessages = 3000;
  {
    SquishBase base;
    ASSERT_TRUE(base.Create(t.base()));
    for (int k = 0; k < kMessages; ++k) {
      ASSERT_TRUE(AddMessage(base, "To " + std::to_string(k % 13), "text " + std::to_string(k) + "\r"));
    }
  }
  std::string sqd = testing_support::ReadFileBytes(t.sqd());
  std::string sqi = testing_support::ReadFileBytes(t.sqi());
  for (int k = 0; k < kMessages; k += 5) Put32(sqi, 12 * static_cast<size_t>(k) + 8, 0);
  Put32(sqi, 12 * 2730, static_cast<uint32_t>(RecordAt(sqi, 2730).ofs + 3));
  for (const size_t hole : {1000, 2728}) sqi.replace(12 * hole, 12, sqi, 12 * (hole - 1), 12);
  Put32(sqd, static_cast<size_t>(RecordAt(sqi, 10).ofs) + 4, 0);
  Put32(sqd, static_cast<size_t>(RecordAt(sqi, 2900).ofs) + 8, static_cast<uint32_t>(RecordAt(sqi, 5).ofs));
  sqi += sqi.substr(12 * 50, 12 * 10);
  sqi += sqi.substr(12 * 3, 5);
  sqd.replace(132, sizeof kSquishChangeMark, reinterpret_cast<const char*>(kSquishChangeMark),
              sizeof kSquishChangeMark);

  std::vector<std::string> mended;
  for (const size_t limit : {kSquishRepairNotedChanges, size_t{0}}) {
    SCOPED_TRACE(limit);
    testing_support::WriteFileBytes(t.sqd(), sqd);
    testing_support::WriteFileBytes(t.sqi(), sqi);
    SetSquishRepairNotedLimit(limit);
    {
      SquishBase base;
      ASSERT_TRUE(base.Open(t.base()));
      EXPECT_EQ(base.GetCount(), kMessages - 2);
    }
    SetSquishRepairNotedLimit(kSquishRepairNotedChanges);
    EXPECT_AREA_SOUND(t.base());
    mended.push_back(testing_support::ReadFileBytes(t.sqd()) + testing_support::ReadFileBytes(t.sqi()));
  }
  EXPECT_TRUE(mended[0] == mended[1]);
}

}  // namespace
}  // namespace varkit::squish_test
