// What Open mends in an area, and what it leaves: a free chain that runs
// into a message frame is cut there, whereas a message chain whose links
// disagree with the index in a way no stopped run leaves stays byte for
// byte as it was (the damaged-base table holds the modes to their results
// on such areas).
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "common/coding.h"
#include "formats/squish/squish_test_util.h"
#include "support/temp_dir.h"

namespace varkit::squish_test {
namespace {

class SquishRepairTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SquishBase base;
    ASSERT_TRUE(base.Create(t.base()));
    for (const char* to : {"a", "b", "c", "d"}) ASSERT_TRUE(AddMessage(base, to, "text\r"));
    base.Seek(2);
    ASSERT_TRUE(base.KillMessage());
  }
  void Put32(size_t at, uint32_t value) {
    std::string sqd = testing_support::ReadFileBytes(t.sqd());
    EncodeFixed32(reinterpret_cast<uint8_t*>(sqd.data()) + at, value);
    testing_support::WriteFileBytes(t.sqd(), sqd);
  }
  void OpenAndClose() {
    SquishBase base;
    ASSERT_TRUE(base.Open(t.base()));
  }
  TempArea t;
};

TEST_F(SquishRepairTest, AFreeChainRunningIntoAMessageIsCutThere) {
  const std::string sqi = testing_support::ReadFileBytes(t.sqi());
  const int32_t free_frame = BaseHeaderOf(testing_support::ReadFileBytes(t.sqd())).free_frame;
  Put32(static_cast<size_t>(free_frame) + 4, static_cast<uint32_t>(RecordAt(sqi, 1).ofs));
  OpenAndClose();
  EXPECT_AREA_SOUND(t.base());
  const std::string sqd = testing_support::ReadFileBytes(t.sqd());
  EXPECT_EQ(BaseHeaderOf(sqd).free_frame, free_frame);
  EXPECT_EQ(BaseHeaderOf(sqd).last_free_frame, free_frame);
  EXPECT_EQ(FrameAt(sqd, free_frame).next_frame, 0);
}

TEST_F(SquishRepairTest, MessageChainDamageOfAnotherKindIsLeftAsItIs) {
  const std::string sqi = testing_support::ReadFileBytes(t.sqi());
  const size_t last_next = static_cast<size_t>(RecordAt(sqi, 2).ofs) + 4;
  const uint32_t first = static_cast<uint32_t>(RecordAt(sqi, 0).ofs);
  const struct {
    const char* what;
    std::vector<std::pair<size_t, uint32_t>> puts;
  } cases[] = {
      // The last frame leads back to the first: a loop.
      {"loop", {{last_next, first}}},
      // The first frame leads into the middle of a frame.
      {"link astray", {{first + 4, static_cast<uint32_t>(RecordAt(sqi, 1).ofs + 3)}}},
      // The counter is off as well, but the chain is not what a stop leaves.
      {"loop and count", {{last_next, first}, {4, 7}}},
  };
  const std::string sound = testing_support::ReadFileBytes(t.sqd());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::WriteFileBytes(t.sqd(), sound);
    for (const auto& [at, value] : c.puts) Put32(at, value);
    const std::string damaged = testing_support::ReadFileBytes(t.sqd());
    OpenAndClose();
    std::string after = testing_support::ReadFileBytes(t.sqd());
    if (c.puts.size() > 1) {
      // Only the counter is mended: it is the index's record count.
      EXPECT_EQ(BaseHeaderOf(after).num_msg, 3);
      EncodeFixed32(reinterpret_cast<uint8_t*>(after.data()) + 4, 7);
      EncodeFixed32(reinterpret_cast<uint8_t*>(after.data()) + 8, BaseHeaderOf(damaged).high_msg);
    }
    EXPECT_EQ(after, damaged);
  }
}

}  // namespace
}  // namespace varkit::squish_test
