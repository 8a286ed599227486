// What following the free chain costs: Open and the free-frame search of a
// new message read a frame's header, not the frame, so an area with many
// free frames costs a bounded number of bytes per free frame, however large
// the frames.  Counted by the file streams, not timed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "formats/squish/squish_test_util.h"
#include "support/values.h"
#include "streams/file_stream.h"

namespace varkit::squish_test {
namespace {

// Bytes the file streams read while f runs.
template <typename F>
uint64_t BytesReadBy(F&& f) {
  const uint64_t before = FileStream::BytesRead();
  f();
  return FileStream::BytesRead() - before;
}

class SquishFreeChainCostTest : public ::testing::Test {
 protected:
  // 2 * kFree messages of about 20 KB each, every other one killed from the
  // last back: kFree free frames, none next to another, each larger than
  // any read-ahead of a file stream.
  void SetUp() override {
    SquishBase base;
    ASSERT_TRUE(base.Create(t.base()));
    const std::string line(79, 'x');
    std::string text;
    for (int i = 0; i < 250; ++i) text += line + "\r";
    for (int i = 0; i < 2 * kFree; ++i) ASSERT_TRUE(AddMessage(base, "To", text));
    for (int number = 2 * kFree - 1; number >= 1; number -= 2) {
      base.Seek(number);
      ASSERT_TRUE(base.SeekFound());
      ASSERT_TRUE(base.KillMessage());
    }
    base.Close();
    ASSERT_GT(BaseHeaderOf(testing_support::ReadFileBytes(t.sqd())).free_frame, 0);
  }
  static constexpr int kFree = 150;
  // Far below a frame (20 KB) or the first read-ahead (16 KB) a free frame.
  static constexpr uint64_t kBytesPerFrame = 2048;
  // What an open reads whatever the free chain holds: the base header's
  // buffer, the index, the chains' ends.
  static constexpr uint64_t kFixed = 256 * 1024;
  // A new message's own reads beyond the free chain: the chosen frame's
  // header and its neighbours', the last message frame's.
  static constexpr uint64_t kBytesPerWrite = 8192;
  TempArea t;
};

TEST_F(SquishFreeChainCostTest, OpenReadsFrameHeadersOfTheFreeChain) {
  SquishBase base;
  const uint64_t bytes = BytesReadBy([&] { ASSERT_TRUE(base.Open(t.base())); });
  EXPECT_LE(bytes, kFixed + kFree * kBytesPerFrame);
  EXPECT_AREA_SOUND(t.base());
}

TEST_F(SquishFreeChainCostTest, ANewMessageSearchesTheFreeChainByItsHeaders) {
  SquishBase base;
  ASSERT_TRUE(base.Open(t.base()));
  // Larger than every free frame: the search goes through the whole chain
  // and the message is appended.
  const std::string text(30000, 'y');
  const uint64_t bytes = BytesReadBy([&] { ASSERT_TRUE(AddMessage(base, "To", text)); });
  EXPECT_LE(bytes, kFixed + kFree * kBytesPerFrame);
  base.Close();
  EXPECT_AREA_SOUND(t.base());
}

TEST_F(SquishFreeChainCostTest, ARunOfNewMessagesReadsTheFreeChainOnce) {
  SquishBase base;
  ASSERT_TRUE(base.Open(t.base()));
  // Every other one larger than every free frame (searched past them all
  // and appended), the rest taking the first free frame.
  const std::string large(30000, 'y');
  const std::string small(15000, 'z');
  constexpr int kWrites = 200;
  const uint64_t bytes = BytesReadBy([&] {
    for (int i = 0; i < kWrites; ++i) ASSERT_TRUE(AddMessage(base, "To", i % 2 ? small : large));
  });
  // The search frame by frame read about 70 KB a write here.
  EXPECT_LE(bytes, kFixed + kFree * kBytesPerFrame + kWrites * kBytesPerWrite);
  base.Close();
  EXPECT_AREA_SOUND(t.base());
}

// A header rewritten in place (a redate) between the new messages does not
// make the search read the free chain again.
TEST_F(SquishFreeChainCostTest, RedatesBetweenNewMessagesKeepTheChainRead) {
  SquishBase base;
  ASSERT_TRUE(base.Open(t.base()));
  const std::string small(15000, 'z');
  constexpr int kWrites = 100;
  const uint64_t bytes = BytesReadBy([&] {
    for (int i = 0; i < kWrites; ++i) {
      base.Seek(2 * kFree);
      ASSERT_TRUE(base.OpenMessage());
      base.SetWrittenDateTime(testing_support::DateTime(2030, 1, 1 + i % 28));
      ASSERT_TRUE(base.WriteMessage());
      ASSERT_TRUE(AddMessage(base, "To", small));
    }
  });
  EXPECT_LE(bytes, kFixed + kFree * kBytesPerFrame + kWrites * kBytesPerWrite);
  base.Close();
  EXPECT_AREA_SOUND(t.base());
}

}  // namespace
}  // namespace varkit::squish_test
