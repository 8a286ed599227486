// Two handles of one process on one area share its files and base header;
// another process is kept out while they hold it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <varkit/base_formats.h>
#include "formats/squish/squish_base.h"
#include <varkit/error_codes.h>
#include "support/message_text.h"
#include "support/temp_dir.h"
#include "support/values.h"
#include "tests/formats/squish/squish_test_util.h"

namespace varkit {
namespace {

using namespace squish_test;
using testing_support::ReadFileBytes;
using testing_support::TextOf;

class SquishSharedTest : public testing::Test {
 protected:
  void SetUp() override {
    SquishBase maker;
    ASSERT_TRUE(maker.Create(t.base()));
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(AddMessage(maker, "u", "text " + std::to_string(i) + "\r"));
  }
  void TearDown() override {
    a.Close();
    b.Close();
    EXPECT_TRUE(SquishAreas().Empty());
    EXPECT_AREA_SOUND(t.base());
  }
  TempArea t;
  SquishBase a;
  SquishBase b;
};

TEST_F(SquishSharedTest, HandlesShareOneHeader) {
  ASSERT_TRUE(a.Open(t.base()));
  // Another spelling of the same files joins the same area.
  std::filesystem::rename(t.sqd(), t.file("NETMAIL.SQD"));
  std::filesystem::rename(t.sqi(), t.file("NETMAIL.SQI"));
  ASSERT_TRUE(b.Open(t.dir() + "/./NETMAIL"));
  ASSERT_TRUE(AddMessage(b, "v", "new\r"));
  EXPECT_EQ(a.GetCount(), 6);
  EXPECT_EQ(a.GetHighest(), 6);
  a.Seek(3);
  ASSERT_TRUE(a.KillMessage());
  EXPECT_EQ(b.GetCount(), 5);
  ASSERT_TRUE(AddMessage(b, "v", "newer\r"));
  EXPECT_EQ(b.Current(), 7);
  a.Close();  // the header written by either handle holds both handles' work
  b.Close();
  std::rename(t.file("NETMAIL.SQD").c_str(), t.sqd().c_str());
  std::rename(t.file("NETMAIL.SQI").c_str(), t.sqi().c_str());
  const SquishBaseHeader h = BaseHeaderOf(ReadFileBytes(t.sqd()));
  EXPECT_EQ(h.num_msg, 6);
  EXPECT_EQ(h.uid, 8);
}

// Handle B deletes ahead of, at and behind handle A's position: A's walk
// still visits every remaining message once.
TEST_F(SquishSharedTest, PositionsFollowDeletionsByTheOtherHandle) {
  ASSERT_TRUE(a.Open(t.base()));
  ASSERT_TRUE(b.Open(t.base()));
  a.Seek(3);
  b.Seek(1);
  ASSERT_TRUE(b.KillMessage());  // behind A
  EXPECT_EQ(a.Current(), 3);
  a.SeekNext();
  EXPECT_EQ(a.Current(), 4);
  b.Seek(4);
  ASSERT_TRUE(b.KillMessage());  // A's own message
  EXPECT_FALSE(a.OpenMessage());  // it is gone
  EXPECT_FALSE(a.KillMessage());
  a.SeekNext();
  EXPECT_EQ(a.Current(), 5);
  b.Seek(2);
  a.SeekPrev();
  EXPECT_EQ(a.Current(), 3);
}

// A's open message: B deletes the one before it, and A's rewrite still
// finds its own index record; B deleting A's message stops A's rewrite.
TEST_F(SquishSharedTest, OpenMessageSurvivesTheOtherHandle) {
  ASSERT_TRUE(a.Open(t.base()));
  ASSERT_TRUE(b.Open(t.base()));
  a.Seek(4);
  ASSERT_TRUE(a.OpenMessage());
  b.Seek(2);
  ASSERT_TRUE(b.KillMessage());
  ASSERT_TRUE(AddMessage(b, "v", "appended behind\r"));
  ReplaceText(a, std::string(500, 'x'));  // grows: moves to a new frame
  ASSERT_TRUE(a.WriteMessage());
  EXPECT_AREA_SOUND(t.base());
  b.Seek(4);
  ASSERT_TRUE(b.OpenMessage());
  EXPECT_EQ(TextOf(b), std::string(500, 'x'));
  ASSERT_TRUE(b.KillMessage());
  ReplaceText(a, "late\r");
  EXPECT_FALSE(a.WriteMessage());
  EXPECT_EQ(a.GetError(), kErrSqNoMessage);
}

// B's kill of a neighbour relinks the frame of A's open message: A's
// rewrite, in its own frame or moved to a new one, keeps the links as they
// are now, not as they were when A opened it.
TEST_F(SquishSharedTest, ARewriteKeepsTheLinksTheOtherHandleChanged) {
  for (const int32_t killed : {3, 5}) {
    for (const bool grows : {false, true}) {
      SCOPED_TRACE(std::to_string(killed) + (grows ? " grows" : " fits"));
      TempArea area;
      SquishBase maker;
      ASSERT_TRUE(maker.Create(area.base()));
      for (int i = 1; i <= 5; ++i) ASSERT_TRUE(AddMessage(maker, "u", "text " + std::to_string(i) + "\r"));
      maker.Close();
      SquishBase first;
      SquishBase second;
      ASSERT_TRUE(first.Open(area.base()));
      ASSERT_TRUE(second.Open(area.base()));
      first.Seek(4);
      ASSERT_TRUE(first.OpenMessage());
      second.Seek(killed);
      ASSERT_TRUE(second.KillMessage());
      ReplaceText(first, grows ? std::string(500, 'x') : "text 9\r");
      ASSERT_TRUE(first.WriteMessage());
      first.Close();
      second.Close();
      EXPECT_AREA_SOUND(area.base());
    }
  }
}

// A walk over many blocks of index records sees every record as the file
// holds it, whatever the other handle removed or added behind, at or ahead
// of it, forwards and back.
TEST_F(SquishSharedTest, AWalkOverManyIndexBlocksFollowsTheOtherHandle) {
  ASSERT_TRUE(a.Open(t.base()));
  ASSERT_TRUE(b.Open(t.base()));
  for (int i = 6; i <= 1300; ++i) ASSERT_TRUE(AddMessage(b, "u", "t\r"));
  std::vector<int32_t> expected;
  for (int32_t n = 1; n <= 1301; ++n) {
    if (n != 515 && n != 521 && n != 1030) expected.push_back(n);
  }
  std::vector<int32_t> seen;
  a.Seek(1);
  for (; a.SeekFound(); a.SeekNext()) {
    seen.push_back(a.Current());
    if (a.Current() == 520) {
      for (const int32_t n : {515, 521, 1030}) {
        b.Seek(n);
        ASSERT_TRUE(b.KillMessage());
      }
      ASSERT_TRUE(AddMessage(b, "u", "last\r"));
    }
  }
  std::vector<int32_t> walked = expected;
  walked.insert(walked.begin() + 514, 515);  // passed before it was removed
  EXPECT_EQ(seen, walked);
  seen.clear();
  a.Seek(1301);
  for (; a.SeekFound(); a.SeekPrev()) seen.push_back(a.Current());
  EXPECT_EQ(seen, std::vector<int32_t>(expected.rbegin(), expected.rend()));
}

// A's open messages have read nothing of their frames yet: B's kill and a
// new message written into the freed frame leave them the kludge lines and
// text the frame held when they were opened, read whole or header only.
TEST_F(SquishSharedTest, AnOpenMessageKeepsItsFrameAsOpenedWhenTheOtherHandleReusesIt) {
  const std::string text = "\x01MSGID: 2:5020/1 1\r\x01PID: p\rbody\r";
  const std::string other = "\x01MSGID: 2:5020/9 9\r\x01PID: q\rbodz\r";
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole" : "header only");
    ASSERT_TRUE(a.Open(t.base()));
    ASSERT_TRUE(b.Open(t.base()));
    ASSERT_TRUE(AddMessage(b, "u", text));
    const int32_t number = b.Current();
    a.Seek(number);
    ASSERT_TRUE(whole ? a.OpenMessage() : a.OpenMessageHeader());
    b.Seek(number);
    ASSERT_TRUE(b.KillMessage());
    ASSERT_TRUE(AddMessage(b, "u", other));
    EXPECT_EQ(TextOf(a), whole ? text : text.substr(0, text.size() - 5));
    a.Close();
    b.Close();
  }
}

// Nothing has looked at the text of A's open message: it is still taken
// from the frame as opened when another handle rewrites that frame, or when
// A closes the base before reading it.
TEST_F(SquishSharedTest, AnUnreadTextIsTakenBeforeItsFrameChangesOrTheBaseCloses) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "the base closed" : "rewritten in its own frame by the other handle");
    const int32_t number = close ? 3 : 2;
    ASSERT_TRUE(a.Open(t.base()));
    ASSERT_TRUE(b.Open(t.base()));
    a.Seek(number);
    ASSERT_TRUE(a.OpenMessage());
    if (close) {
      a.Close();
    } else {
      b.Seek(number);
      ASSERT_TRUE(b.OpenMessage());
      ReplaceText(b, "TEXT 2\r");
      ASSERT_TRUE(b.WriteMessage());
    }
    EXPECT_EQ(TextOf(a), "text " + std::to_string(number) + "\r");
    a.Close();
    b.Close();
  }
}

// New messages begun on both handles are stored in ascending UMSGID order,
// whichever is written first.
TEST_F(SquishSharedTest, InterleavedNewMessagesKeepTheIndexOrdered) {
  ASSERT_TRUE(a.Open(t.base()));
  ASSERT_TRUE(b.Open(t.base()));
  ASSERT_TRUE(a.CreateMessage());
  ASSERT_TRUE(b.CreateMessage());
  ASSERT_TRUE(b.WriteMessage());
  ASSERT_TRUE(a.WriteMessage());
  EXPECT_GT(a.Current(), b.Current());
}

TEST_F(SquishSharedTest, CreateUnderAnOpenHandleIsRefused) {
  ASSERT_TRUE(a.Open(t.base()));
  EXPECT_FALSE(b.Create(t.base()));
  EXPECT_EQ(b.GetError(), kErrSqCreateSqd);
  EXPECT_EQ(a.GetCount(), 5);
}

// Another process cannot open the area while this one holds it, and can
// once it is closed.  The probe is a fresh process (a fork would inherit the
// open area).
TEST_F(SquishSharedTest, AnotherProcessIsKeptOut) {
  auto probe = [&](const char* expect) {
    const std::string command = "SQUISH_PROBE_BASE=" + t.base() + " SQUISH_PROBE_EXPECT=" + expect +
                                " /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_also_run_disabled_tests"
                                " --gtest_filter=SquishProbe.DISABLED_OpenFromAnotherProcess"
                                " >/dev/null";
    return std::system(command.c_str());
  };
  ASSERT_TRUE(a.Open(t.base()));
  ASSERT_TRUE(b.Open(t.base()));
  EXPECT_EQ(probe("refused"), 0);
  a.Close();
  EXPECT_EQ(probe("refused"), 0);
  b.Close();
  EXPECT_EQ(probe("open"), 0);
}

// Run by the test above in a process of its own.
TEST(SquishProbe, DISABLED_OpenFromAnotherProcess) {
  InstallStreamFactories();
  SquishBase other;
  const bool opened = other.Open(std::getenv("SQUISH_PROBE_BASE"));
  if (std::string(std::getenv("SQUISH_PROBE_EXPECT")) == "open") {
    EXPECT_TRUE(opened);
  } else {
    EXPECT_FALSE(opened);
    EXPECT_EQ(other.GetError(), kErrSqOpenSqd);
  }
}

TEST_F(SquishSharedTest, OpenedByIdentifierTwice) {
  BaseHandle source, target;
  ASSERT_TRUE(OpenBase(source, "S" + t.base()));
  ASSERT_TRUE(OpenBase(target, "s" + t.base()));
  source->SetBaseType(BaseNetmail);
  source->Seek(0);
  ASSERT_TRUE(source->KillMessage());
  ASSERT_TRUE(target->CreateMessage());
  ASSERT_TRUE(target->WriteMessage());
  EXPECT_EQ(source->GetCount(), 5);
  CloseBase(source);
  CloseBase(target);
}

// The text of an open message is what the file held when it was opened,
// whatever this process writes into the file or closes afterwards.
TEST(SquishOpenTextTest, StaysAsOpenedWhateverHappensAfter) {
  struct Case {
    const char* name;
    std::function<void(SquishBase& a, SquishBase& b)> after_open;
  } cases[] = {
      {"rewritten in its own frame by another handle",
       [](SquishBase&, SquishBase& b) {
         b.Seek(2);
         ASSERT_TRUE(b.OpenMessage());
         ReplaceText(b, "TEXT 2\r");
         ASSERT_TRUE(b.WriteMessage());
       }},
      {"killed and its frame taken by a new message",
       [](SquishBase&, SquishBase& b) {
         b.Seek(2);
         ASSERT_TRUE(b.KillMessage());
         ASSERT_TRUE(AddMessage(b, "u", "TEXT 6\r"));
         b.Seek(6);
         ASSERT_TRUE(b.OpenMessage());
         ASSERT_EQ(b.GetCount(), 5);
       }},
      {"its header rewritten by another handle",
       [](SquishBase&, SquishBase& b) {
         b.Seek(2);
         ASSERT_TRUE(b.OpenMessage());
         b.SetSubject("Changed");
         ASSERT_TRUE(b.UpdateHeader());
       }},
      {"the base closed", [](SquishBase& a, SquishBase&) { a.Close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempArea t;
    {
      SquishBase maker;
      ASSERT_TRUE(maker.Create(t.base()));
      for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(AddMessage(maker, "u", "text " + std::to_string(i) + "\r"));
      }
    }
    SquishBase a;
    SquishBase b;
    ASSERT_TRUE(a.Open(t.base()));
    ASSERT_TRUE(b.Open(t.base()));
    a.Seek(2);
    ASSERT_TRUE(a.OpenMessage());
    EXPECT_EQ(a.GetTextSize(), 7);
    c.after_open(a, b);
    EXPECT_EQ(TextOf(a), "text 2\r");
  }
  EXPECT_TRUE(SquishAreas().Empty());
}

// UpdateHeader writes the header as the message held it when it was
// opened, the FTS date text included (stored bytes a peer wrote, not ours),
// whatever this process wrote into the file in between.
TEST(SquishOpenHeaderTest, UpdateHeaderKeepsTheStoredDateTextAsOpened) {
  const std::string planted("peer's own text\0\xAA\xBB\xCC\xDD", 20);
  struct Case {
    const char* name;
    std::function<void(SquishBase& b)> after_open;
  } cases[] = {
      {"nothing", [](SquishBase&) {}},
      {"redated in place by another handle",
       [](SquishBase& b) {
         b.Seek(2);
         ASSERT_TRUE(b.OpenMessage());
         b.SetWrittenDateTime(testing_support::DateTime(2031, 5, 6, 7, 8, 10));
         ASSERT_TRUE(b.WriteMessage());
       }},
      {"moved to a new frame by another handle",
       [](SquishBase& b) {
         b.Seek(2);
         ASSERT_TRUE(b.OpenMessage());
         b.SetWrittenDateTime(testing_support::DateTime(2031, 5, 6, 7, 8, 10));
         ReplaceText(b, std::string(600, 'x') + "\r");
         ASSERT_TRUE(b.WriteMessage());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempArea t;
    {
      SquishBase maker;
      ASSERT_TRUE(maker.Create(t.base()));
      for (int i = 1; i <= 3; ++i) ASSERT_TRUE(AddMessage(maker, "u", "text\r"));
    }
    std::string sqd = ReadFileBytes(t.sqd());
    const int32_t at = RecordAt(ReadFileBytes(t.sqi()), 1).ofs + kSquishFrameHeaderSize +
                       kSquishMessageFtscOffset;
    sqd.replace(static_cast<size_t>(at), planted.size(), planted);
    testing_support::WriteFileBytes(t.sqd(), sqd);
    {
      SquishBase a;
      SquishBase b;
      ASSERT_TRUE(a.Open(t.base()));
      ASSERT_TRUE(b.Open(t.base()));
      // Opened as a walk opens it: after another message.
      a.Seek(1);
      ASSERT_TRUE(a.OpenMessage());
      a.SeekNext();
      ASSERT_TRUE(a.OpenMessage());
      c.after_open(b);
      a.SetSubject("Changed");
      ASSERT_TRUE(a.UpdateHeader());
    }
    sqd = ReadFileBytes(t.sqd());
    const int32_t frame = RecordAt(ReadFileBytes(t.sqi()), 1).ofs;
    const SquishMessageHeader h = MessageAt(sqd, frame);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.subj)), "Changed");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.ftsc_date), sizeof h.ftsc_date), planted);
    EXPECT_AREA_SOUND(t.base());
  }
}

}  // namespace
}  // namespace varkit
