// Walking a Jam area in shares: threads rewriting the headers of their own
// runs leave the files one handle leaves, a share refuses what would add,
// kill or move a message, and an area whose headers are not in the order
// of their numbers gets no plan.  Also run under ThreadSanitizer
// (scripts/tsan.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <varkit/datetime.h>
#include <varkit/error_codes.h>
#include <varkit/shares.h>
#include <varkit/stream_factories.h>
#include <varkit/strings.h>
#include "formats/jam/jam_base.h"
#include "formats/jam/jam_test_support.h"

namespace varkit {
namespace {

using jam_test::LayDown;
using jam_test::RawMessage;
using jam_test::Subfield;
using testing_support::Get32;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

const char* const kFiles[] = {"area.jhr", "area.jdx", "area.jdt", "area.jlr"};

// An area as other software writes it: every third message from the robot,
// subfields of varying length, every seventh message deleted.
std::vector<RawMessage> Messages(int count) {
  std::vector<RawMessage> messages;
  for (int i = 0; i < count; ++i) {
    RawMessage m;
    const std::string from = i % 3 == 0 ? "FileServer" : "Someone " + std::to_string(i);
    m.subfields = Subfield(kJamSenderName, from) + Subfield(kJamReceiverName, "Sysop") +
                  Subfield(kJamSubject, "request " + std::to_string(i)) +
                  Subfield(kJamFtsKludge, "PAD " + std::string(static_cast<size_t>(i % 50), 'x'));
    m.text = "Text of message " + std::to_string(i) + "\r";
    m.deleted = i % 7 == 5;
    messages.push_back(std::move(m));
  }
  return messages;
}

jam_test::RawArea Area(int count) {
  const std::vector<RawMessage> messages = Messages(count);
  uint32_t live = 0;
  for (const RawMessage& m : messages) live += m.deleted ? 0 : 1;
  return LayDown(messages, live);
}

std::string Lowered(std::string text) {
  for (char& c : text) c = LowerChar(c);
  return text;
}

void PutArea(const std::string& dir, const jam_test::RawArea& area) {
  WriteFileBytes(dir + "/area.jhr", area.jhr);
  WriteFileBytes(dir + "/area.jdx", area.jdx);
  WriteFileBytes(dir + "/area.jdt", area.jdt);
  WriteFileBytes(dir + "/area.jlr", "");
}

// Where the files of two areas first differ: empty when they are the same
// byte for byte.
std::string Difference(const std::string& one, const std::string& other) {
  for (const char* name : kFiles) {
    const std::string a = ReadFileBytes(one + "/" + name);
    const std::string b = ReadFileBytes(other + "/" + name);
    if (a == b) continue;
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return std::string(name) + " differs at byte " + std::to_string(at) + " of " +
           std::to_string(a.size()) + " and " + std::to_string(b.size());
  }
  return "";
}

// The four files, to compare an area with itself before and after.
std::string Files(const std::string& dir) {
  std::string all;
  for (const char* name : kFiles) all += ReadFileBytes(dir + "/" + name);
  return all;
}

// What the date mode does, with a date of each message's own so that the
// result does not depend on the clock.
bool Redate(MessageBase& base, int32_t first, int32_t last) {
  bool ok = true;
  for (base.Seek(first); base.SeekFound() && base.Current() <= last; base.SeekNext()) {
    if (!base.OpenMessage()) continue;
    if (Lowered(base.GetFrom()).find("fileserver") != std::string::npos) {
      MsgDateTime when;
      UnixToDateTime(1700000000 + base.Current() * 61, when);
      base.SetWrittenDateTime(when);
      ok = base.WriteMessage() && ok;
    }
    base.CloseMessage();
  }
  return ok;
}

class JamSharesTest : public testing::Test {
 protected:
  void SetUp() override { InstallStreamFactories(); }

  std::string Dir(const std::string& name) {
    const std::string dir = tmp_.File(name);
    std::filesystem::create_directories(dir);
    return dir;
  }

  testing_support::TempDir tmp_;
};

TEST_F(JamSharesTest, ThreadsRedatingTheirRunsLeaveWhatOneHandleLeaves) {
  // 600 messages lie in one read-ahead buffer: every run shares its
  // buffer's bytes with its neighbours.  2,000 span several buffers.
  for (const int count : {600, 2000}) {
    for (const int threads : {2, 4}) {
      SCOPED_TRACE(std::to_string(count) + " messages, " + std::to_string(threads) + " threads");
      const jam_test::RawArea raw = Area(count);
      const std::string one = Dir("one" + std::to_string(count) + "-" + std::to_string(threads));
      const std::string many = Dir("many" + std::to_string(count) + "-" + std::to_string(threads));
      PutArea(one, raw);
      PutArea(many, raw);

      JamBase single;
      ASSERT_TRUE(single.Open(one + "/area"));
      EXPECT_TRUE(Redate(single, 1, single.GetHighest()));
      ASSERT_TRUE(single.Close());

      JamBase base;
      ASSERT_TRUE(base.Open(many + "/area"));
      const std::vector<ShareRun> plan = PlanShares(base, threads, 50);
      ASSERT_EQ(plan.size(), static_cast<size_t>(threads));
      EXPECT_EQ(plan.front().first, 1);
      EXPECT_EQ(plan.back().last, base.GetHighest() - 1);
      for (size_t i = 1; i < plan.size(); ++i) EXPECT_EQ(plan[i].first, plan[i - 1].last + 1);
      std::vector<std::unique_ptr<MessageBase>> shares;
      for (size_t i = 0; i < plan.size(); ++i) {
        shares.push_back(OpenShare(base));
        ASSERT_NE(shares.back(), nullptr);
      }
      std::vector<char> ok(plan.size(), 0);
      std::vector<std::thread> walkers;
      for (size_t i = 1; i < plan.size(); ++i) {
        walkers.emplace_back([&, i] { ok[i] = Redate(*shares[i], plan[i].first, plan[i].last); });
      }
      ok[0] = Redate(*shares[0], plan[0].first, plan[0].last);
      for (std::thread& t : walkers) t.join();
      for (size_t i = 0; i < plan.size(); ++i) EXPECT_TRUE(ok[i]) << "run " << i;
      shares.clear();
      ASSERT_TRUE(base.Close());
      EXPECT_EQ(Difference(many, one), "");
    }
  }
}

TEST_F(JamSharesTest, TheAreaReadsWhatItsSharesWrote) {
  const std::string dir = Dir("a");
  PutArea(dir, Area(300));
  JamBase base;
  ASSERT_TRUE(base.Open(dir + "/area"));
  // The area's handle has read the first header, and holds the second
  // as read behind it; it forgets them.
  base.Seek(1);
  ASSERT_TRUE(base.OpenMessage());
  base.CloseMessage();
  {
    std::unique_ptr<MessageBase> share = OpenShare(base);
    ASSERT_NE(share, nullptr);
    share->Seek(2);
    ASSERT_TRUE(share->OpenMessage());
    MsgDateTime when;
    UnixToDateTime(1234567890, when);
    share->SetWrittenDateTime(when);
    ASSERT_TRUE(share->WriteMessage());
    share->CloseMessage();
  }
  base.Seek(2);
  ASSERT_TRUE(base.OpenMessage());
  MsgDateTime read;
  base.GetWrittenDateTime(read);
  EXPECT_EQ(DateTimeToUnix(read), 1234567890);
  base.CloseMessage();
  const uint32_t counter_before = Get32(ReadFileBytes(dir + "/area.jhr"), 8);
  ASSERT_TRUE(base.Close());
  // The share's change raised the counter once more than the file had it
  // (stored with that first change), as on one handle.
  EXPECT_EQ(counter_before, 1u);
  EXPECT_EQ(Get32(ReadFileBytes(dir + "/area.jhr"), 8), 1u);
}

TEST_F(JamSharesTest, AShareRefusesWhatWouldAddKillOrMoveAMessage) {
  const std::string dir = Dir("a");
  PutArea(dir, Area(40));
  const std::string before = Files(dir);
  JamBase base;
  ASSERT_TRUE(base.Open(dir + "/area"));
  std::unique_ptr<MessageBase> share = OpenShare(base);
  ASSERT_NE(share, nullptr);
  auto refused = [&](const char* what, bool result) {
    EXPECT_FALSE(result) << what;
    EXPECT_EQ(share->GetError(), kErrShareUnsupported) << what;
  };
  refused("create", share->CreateMessage());
  share->Seek(1);
  refused("kill", share->KillMessage());
  ASSERT_TRUE(share->OpenMessage());
  share->SetSubject("another subject");
  refused("moving write", share->WriteMessage());
  share->CloseMessage();
  share->Seek(2);
  ASSERT_TRUE(share->OpenMessage());
  share->PutString("another line");
  refused("text write", share->WriteMessage());
  share->CloseMessage();
  share->SetLastRead(1, 5);
  EXPECT_EQ(share->GetError(), kErrShareUnsupported);
  refused("open", share->Open(dir + "/area"));
  // Nothing went to the files; the share still walks.
  EXPECT_TRUE(Files(dir) == before);
  share->Seek(3);
  EXPECT_TRUE(share->OpenMessage());
  EXPECT_EQ(share->GetSubject(), "request 2");
  share->CloseMessage();
  share.reset();
  ASSERT_TRUE(base.Close());
  EXPECT_TRUE(Files(dir) == before);
}

TEST_F(JamSharesTest, NoPlanWhereTheAreaCannotBeCut) {
  const std::string dir = Dir("a");
  const jam_test::RawArea raw = Area(200);
  PutArea(dir, raw);
  {
    JamBase base;
    ASSERT_TRUE(base.Open(dir + "/area"));
    EXPECT_EQ(PlanShares(base, 2, 50).size(), 2u);
    EXPECT_TRUE(PlanShares(base, 1, 50).empty());
    EXPECT_TRUE(PlanShares(base, 2, 101).empty());  // too few for two runs
    base.Seek(1);
    ASSERT_TRUE(base.OpenMessage());
    EXPECT_TRUE(PlanShares(base, 2, 50).empty());  // a message open
    EXPECT_EQ(OpenShare(base), nullptr);
    base.CloseMessage();
    JamBase second;  // another handle of the area
    ASSERT_TRUE(second.Open(dir + "/area"));
    EXPECT_TRUE(PlanShares(base, 2, 50).empty());
    EXPECT_EQ(OpenShare(base), nullptr);
    second.Close();
    // A message stored anew goes to the end of the files, out of order.
    base.Seek(1);
    ASSERT_TRUE(base.OpenMessage());
    base.SetSubject("moved");
    ASSERT_TRUE(base.WriteMessage());
    base.CloseMessage();
    EXPECT_TRUE(PlanShares(base, 2, 50).empty());
    ASSERT_TRUE(base.Close());
  }
  {
    JamBase base;  // opened again: the open finds the order
    ASSERT_TRUE(base.Open(dir + "/area"));
    EXPECT_TRUE(PlanShares(base, 2, 50).empty());
  }
  PutArea(dir, raw);
  JamBase reader;
  ASSERT_TRUE(reader.OpenReadOnly(dir + "/area"));
  EXPECT_TRUE(PlanShares(reader, 2, 50).empty());
  EXPECT_EQ(OpenShare(reader), nullptr);
}

// A header whose subfields claim bytes of the headers behind it is never
// the last one before a cut: the runs' bytes do not meet.
TEST_F(JamSharesTest, RunsEndBeforeTheNextRunsHeaders) {
  const std::string dir = Dir("a");
  jam_test::RawArea raw = Area(400);
  auto offset_of = [&](int number) { return Get32(raw.jdx, static_cast<size_t>(number - 1) * 8 + 4); };
  // Every header around the middle claims 2,000 bytes of subfields.
  for (int number = 150; number <= 250; ++number) {
    if (number % 7 == 6) continue;  // deleted
    testing_support::Put32(raw.jhr, offset_of(number) + 8, 2000);
  }
  PutArea(dir, raw);
  JamBase base;
  ASSERT_TRUE(base.Open(dir + "/area"));
  const std::vector<ShareRun> plan = PlanShares(base, 2, 50);
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_GT(plan[0].last, 250);
  // The last live header before the cut ends before the first behind it.
  int before = plan[0].last;
  while (before % 7 == 6) --before;
  int behind = plan[1].first;
  while (behind % 7 == 6) ++behind;
  const uint32_t end = offset_of(before) + kJamMessageHeaderSize + Get32(raw.jhr, offset_of(before) + 8);
  EXPECT_LE(end, offset_of(behind));
}

}  // namespace
}  // namespace varkit
