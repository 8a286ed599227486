/*
 * Checks the parts of MessageBase that need no stored message format: navigation by number, flags,
 * plain state, text stream ownership, date stamping and the failure of operations a descendant
 * must supply. Small descendants stand in for a real format and record what the base class asks of
 * them or hands them. The navigation tests therefore check the questions as well as the resulting
 * position, and the stream tests watch for destruction through a flag outside the stream.
 */
#include <varkit/message_base.h>

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

#include "streams/memory_stream.h"
#include <varkit/stream_factories.h>

namespace varkit {
namespace {

// Messages exist under the numbers given; every question is recorded.
class NumberedBase : public MessageBase {
 public:
  explicit NumberedBase(std::set<int32_t> numbers) : numbers_(std::move(numbers)) {}
  // The question is logged before the lookup, so misses show up in `asked` too.
  bool MessageExists(int32_t number) override {
    asked.push_back(number);
    return numbers_.count(number) > 0;
  }
  int32_t GetHighest() override {
    ++highest_calls;
    // The set is sorted, so its last element is the highest number; an empty base answers 0.
    return numbers_.empty() ? 0 : *numbers_.rbegin();
  }
  std::vector<int32_t> asked;
  int highest_calls = 0;

 private:
  std::set<int32_t> numbers_;
};

TEST(MessageBaseTest, SeekFindsLowestExistingAtOrAbove) {
  struct Case {
    int32_t seek;
    int32_t current;
  };
  // A gap is crossed upwards, so 3 lands on 5. Above the highest number nothing is left and 6
  // gives 0, the "not found" position. Zero and negative numbers start from the bottom and reach
  // 1.
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 5}, Case{5, 5},
                        Case{6, 0}, Case{-3, 1}}) {
    NumberedBase base({1, 2, 5});
    base.Seek(c.seek);
    EXPECT_EQ(base.Current(), c.current) << "Seek " << c.seek;
    EXPECT_EQ(base.SeekFound(), c.current != 0);
  }
}

TEST(MessageBaseTest, SeekNextAsksHighestOnEveryStep) {
  NumberedBase base({1, 2, 5});
  base.SetCurrent(2);
  base.SeekNext();
  EXPECT_EQ(base.Current(), 5);
  EXPECT_EQ(base.asked, (std::vector<int32_t>{3, 4, 5}));
  // One call for each candidate 3, 4 and 5: the upper bound is asked for anew at each step, not
  // kept from the first.
  EXPECT_EQ(base.highest_calls, 3);

  base.SeekNext();  // at the highest
  EXPECT_EQ(base.Current(), 0);
  EXPECT_FALSE(base.SeekFound());
}

TEST(MessageBaseTest, SeekPrevStopsBeforeZero) {
  NumberedBase base({1, 2, 5});
  base.SetCurrent(5);
  base.SeekPrev();
  EXPECT_EQ(base.Current(), 2);
  base.SeekPrev();
  EXPECT_EQ(base.Current(), 1);
  // Drops the questions of the two earlier steps, so the check below covers only the step down
  // from 1.
  base.asked.clear();
  base.SeekPrev();
  EXPECT_EQ(base.Current(), 0);
  EXPECT_TRUE(base.asked.empty());  // 0 is never asked about
}

TEST(MessageBaseTest, EmptyBaseAsksAboutZeroOnce) {
  NumberedBase base({});
  base.Seek(0);
  EXPECT_EQ(base.asked, (std::vector<int32_t>{0}));
  EXPECT_EQ(base.Current(), 0);
}

TEST(MessageBaseTest, NavigationAtTheInt32LimitsEnds) {
  NumberedBase base({1, INT32_MAX});
  base.SetCurrent(INT32_MAX);
  // The highest number equals the current one here, so the step must end at 0 without computing
  // INT32_MAX + 1, which would overflow.
  base.SeekNext();
  EXPECT_EQ(base.Current(), 0);

  base.SetCurrent(INT32_MIN);
  base.SeekPrev();
  EXPECT_EQ(base.Current(), 0);

  NumberedBase small({3});
  small.SetCurrent(INT32_MIN + 2);  // SetCurrent stores without any test
  EXPECT_EQ(small.Current(), INT32_MIN + 2);
}

TEST(MessageBaseTest, BaseFlagsAndType) {
  NumberedBase base({});
  // An empty mask asks for no bits and so is met even with no flags set.
  EXPECT_TRUE(base.GetBaseFlag(0));
  base.SetBaseFlag(BaseNetmail, true);
  // A mask of several bits is met only when all of them are set: 3 needs netmail and echomail
  // together.
  EXPECT_FALSE(base.GetBaseFlag(3));
  base.SetBaseFlag(BaseEchomail, true);
  EXPECT_TRUE(base.GetBaseFlag(3));
  base.SetBaseFlag(BaseNetmail, false);
  EXPECT_FALSE(base.GetBaseFlag(BaseNetmail));
  EXPECT_TRUE(base.GetBaseFlag(BaseEchomail));

  base.SetBaseFlag(0x100, true);  // not a type flag: SetBaseType leaves it
  base.SetBaseType(0);
  base.SetBaseType(1);
  EXPECT_FALSE(base.GetBaseFlag(BaseNetmail));
  EXPECT_TRUE(base.GetBaseFlag(BaseEchomail));
  EXPECT_FALSE(base.GetBaseFlag(BaseLocal));
  base.SetBaseType(2);
  EXPECT_TRUE(base.GetBaseFlag(BaseLocal));
  EXPECT_FALSE(base.GetBaseFlag(BaseEchomail));
  // A type outside 0 to 2 selects none of the three flags but still clears the one set before.
  base.SetBaseType(7);
  EXPECT_FALSE(base.GetBaseFlag(BaseNetmail) || base.GetBaseFlag(BaseEchomail) ||
               base.GetBaseFlag(BaseLocal));
  EXPECT_TRUE(base.GetBaseFlag(0x100));
}

TEST(MessageBaseTest, FreshStateAndAccessors) {
  NumberedBase base({});
  EXPECT_EQ(base.Current(), 0);
  EXPECT_EQ(base.GetError(), 0);
  EXPECT_FALSE(base.IsOpened());
  EXPECT_EQ(base.GetBasePath(), "");
  EXPECT_EQ(base.GetTextStream(), nullptr);
  EXPECT_TRUE(base.EndOfText());  // no text: behaves as an empty one

  base.SetError(0x2003);
  base.SetOpened(true);
  base.SetBasePath("/var/spool/net");
  EXPECT_EQ(base.GetError(), 0x2003);
  EXPECT_TRUE(base.IsOpened());
  EXPECT_EQ(base.GetBasePath(), "/var/spool/net");

  EXPECT_FALSE(base.GetRead());
  // The base class accepts the call but keeps nothing; GetRead still answers false.
  base.SetRead(true);
  EXPECT_FALSE(base.GetRead());
}

// A memory stream that reports its destruction.
class TrackedStream : public MemoryStream {
 public:
  explicit TrackedStream(bool* destroyed) : destroyed_(destroyed) {}
  ~TrackedStream() override { *destroyed_ = true; }

 private:
  bool* destroyed_;
};

TEST(MessageBaseTest, SetTextStreamDestroysTheOldStream) {
  // Declared outside the inner block because the streams write to these flags when destroyed,
  // which must not happen after the flags are gone.
  bool first_gone = false;
  bool second_gone = false;
  {
    NumberedBase base({});
    base.SetTextStream(std::make_unique<TrackedStream>(&first_gone));
    auto second = std::make_unique<TrackedStream>(&second_gone);
    // Taken before the move, which leaves `second` null.
    Stream* second_raw = second.get();
    base.SetTextStream(std::move(second));
    EXPECT_TRUE(first_gone);
    EXPECT_EQ(base.GetTextStream(), second_raw);
    base.SetTextStream(nullptr);
    EXPECT_TRUE(second_gone);
    EXPECT_EQ(base.GetTextStream(), nullptr);
  }
}

TEST(MessageBaseTest, StreamReaderBaseLeavesItsStreamToTheOwner) {
  bool gone = false;
  auto stream = std::make_unique<TrackedStream>(&gone);
  stream->Write("one\rtwo\r", 8);
  stream->Seek(0);
  {
    StreamReaderBase reader(stream.get());
    EXPECT_EQ(reader.GetTextStream(), stream.get());
    EXPECT_EQ(reader.GetString(), "one");
  }
  EXPECT_FALSE(gone);
  // "one" and its CR take 4 of the 8 bytes, so the position must be just after that line, however
  // much was read at once.
  EXPECT_EQ(stream->GetPos(), 4);  // still usable, where the reader left it
  stream.reset();
  EXPECT_TRUE(gone);
}

// Records the dates it is given, in order.
class StampBase : public MessageBase {
 public:
  void SetWrittenDateTime(const MsgDateTime& dt) override { calls.push_back({'W', dt}); }
  void SetArrivedDateTime(const MsgDateTime& dt) override { calls.push_back({'A', dt}); }
  std::vector<std::pair<char, MsgDateTime>> calls;
};

TEST(MessageBaseTest, StampNewMessageSetsBothDatesFromOneReading) {
  StampBase base;
  base.StampNewMessage();
  // Stops the test here on a wrong count, since the lines below index both entries.
  ASSERT_EQ(base.calls.size(), 2u);
  EXPECT_EQ(base.calls[0].first, 'W');
  EXPECT_EQ(base.calls[1].first, 'A');
  const MsgDateTime& w = base.calls[0].second;
  const MsgDateTime& a = base.calls[1].second;
  EXPECT_GE(w.Year, 1980);
  // Hundredths are compared as well: two separate clock readings could differ there.
  EXPECT_EQ(std::tie(w.Year, w.Month, w.Day, w.Hour, w.Minute, w.Second, w.Hundredths),
            std::tie(a.Year, a.Month, a.Day, a.Hour, a.Minute, a.Second, a.Hundredths));
}

// EXPECT_EXIT runs each call in a child process, so ending with code 217 leaves the test itself
// running; the message is matched against the child's stderr. NumberedBase overrides none of these
// three operations.
TEST(MessageBaseDeathTest, AbstractOperationsEndWithRunError217) {
  NumberedBase base({});
  EXPECT_EXIT(base.OpenMessage(), ::testing::ExitedWithCode(217), "Runtime error 217");
  EXPECT_EXIT(base.GetCount(), ::testing::ExitedWithCode(217), "Runtime error 217");
  EXPECT_EXIT(base.SetAttribute(AttrPrivate, true), ::testing::ExitedWithCode(217),
              "Runtime error 217");
}

}  // namespace
}  // namespace varkit
