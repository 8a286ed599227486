// What Open mends in an area that a cheap sign shows amiss, and what it
// leaves: a free chain that runs into a message frame is cut there, a
// message chain at odds with a sound index follows the index, and damage
// that no frame explains stays byte for byte as it was (the damaged-base
// table holds the modes to their results on such areas).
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

// The index is the authority: where every record is a message frame of its
// UMSGID, a message chain that a cheap sign shows amiss is relinked to
// follow it.
TEST_F(SquishRepairTest, AMessageChainAtOddsWithASoundIndexFollowsIt) {
  const std::string sqi = testing_support::ReadFileBytes(t.sqi());
  const size_t last_next = static_cast<size_t>(RecordAt(sqi, 2).ofs) + 4;
  const uint32_t first = static_cast<uint32_t>(RecordAt(sqi, 0).ofs);
  const std::string sound = testing_support::ReadFileBytes(t.sqd());
  const struct {
    const char* what;
    std::vector<std::pair<size_t, uint32_t>> puts;
  } cases[] = {
      // The last frame leads back to the first: a loop.
      {"loop", {{last_next, first}}},
      // The first frame leads past the second, and the counter is off.
      {"link past a frame and count", {{first + 4, static_cast<uint32_t>(RecordAt(sqi, 2).ofs)},
                                       {4, 7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::WriteFileBytes(t.sqd(), sound);
    for (const auto& [at, value] : c.puts) Put32(at, value);
    OpenAndClose();
    EXPECT_AREA_SOUND(t.base());
    EXPECT_EQ(testing_support::ReadFileBytes(t.sqd()), sound);
  }
}

// Damage that no cheap sign shows is not looked for (Open reads a fixed
// number of records and frames), and damage that no frame explains stays
// as it is: only the counters follow the index.
TEST_F(SquishRepairTest, DamageOfAnotherKindIsLeftAsItIs) {
  const std::string sqi = testing_support::ReadFileBytes(t.sqi());
  const uint32_t first = static_cast<uint32_t>(RecordAt(sqi, 0).ofs);
  const uint32_t middle = static_cast<uint32_t>(RecordAt(sqi, 1).ofs);
  const std::string sound = testing_support::ReadFileBytes(t.sqd());
  {
    SCOPED_TRACE("the first frame leads into the middle of a frame");
    Put32(first + 4, middle + 3);
    const std::string damaged = testing_support::ReadFileBytes(t.sqd());
    OpenAndClose();
    EXPECT_EQ(testing_support::ReadFileBytes(t.sqd()), damaged);
  }
  {
    SCOPED_TRACE("index and chain agree on the middle of a frame, the counter off");
    testing_support::WriteFileBytes(t.sqd(), sound);
    std::string bad = sqi;
    EncodeFixed32(reinterpret_cast<uint8_t*>(bad.data()) + 12, middle + 3);
    testing_support::WriteFileBytes(t.sqi(), bad);
    Put32(first + 4, middle + 3);
    std::string damaged = testing_support::ReadFileBytes(t.sqd());
    Put32(4, 7);
    OpenAndClose();
    EXPECT_EQ(testing_support::ReadFileBytes(t.sqi()), bad);
    EXPECT_EQ(testing_support::ReadFileBytes(t.sqd()), damaged);
  }
}

// Frames on neither chain, as a change cut short leaves them (the base
// header still carries the change mark): back on the free chain after Open.
TEST_F(SquishRepairTest, FramesOnNeitherChainJoinTheFreeChain) {
  SquishBase killer;
  ASSERT_TRUE(killer.Open(t.base()));
  killer.Seek(3);
  ASSERT_TRUE(killer.KillMessage());
  killer.Close();
  // Free chain: the frames of messages 2 and 3, in that order.
  const std::string sound = testing_support::ReadFileBytes(t.sqd());
  const int32_t first_free = BaseHeaderOf(sound).free_frame;
  const int32_t last_free = BaseHeaderOf(sound).last_free_frame;
  const int32_t last_message = BaseHeaderOf(sound).last_frame;
  ASSERT_NE(first_free, last_free);
  const struct {
    const char* what;
    std::vector<std::pair<size_t, uint32_t>> puts;
  } cases[] = {
      {"left the free chain, never linked in", {{112, static_cast<uint32_t>(last_free)},
                                                {static_cast<size_t>(last_free) + 8, 0}}},
      {"taken for a new message, never linked in",
       {{112, static_cast<uint32_t>(last_free)},
        {static_cast<size_t>(last_free) + 8, 0},
        {static_cast<size_t>(first_free) + 4, 0},
        {static_cast<size_t>(first_free) + 8, static_cast<uint32_t>(last_message)},
        {static_cast<size_t>(first_free) + 24, kSquishFrameMessage}}},
      {"freed, never linked into the free chain", {{static_cast<size_t>(first_free) + 4, 0},
                                                   {116, static_cast<uint32_t>(first_free)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string marked = sound;
    marked.replace(132, sizeof kSquishChangeMark,
                   reinterpret_cast<const char*>(kSquishChangeMark), sizeof kSquishChangeMark);
    testing_support::WriteFileBytes(t.sqd(), marked);
    for (const auto& [at, value] : c.puts) Put32(at, value);
    EXPECT_FALSE(CheckSquishArea(t.base()).empty());
    OpenAndClose();
    EXPECT_AREA_SOUND(t.base());
    const std::string after = testing_support::ReadFileBytes(t.sqd());
    EXPECT_FALSE(HasChangeMark(BaseHeaderOf(after)));
    for (const int32_t frame : {first_free, last_free}) {
      EXPECT_EQ(FrameAt(after, frame).frame_type, kSquishFrameFree) << frame;
    }
  }
}

}  // namespace
}  // namespace varkit::squish_test
