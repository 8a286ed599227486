// JAM message numbers are index positions over all records, deleted slots
// included, and never change while a message lives: both modes of the built
// program on copies of every JAM fixture and on an area with deleted slots
// leave every message that was not split under its number, the sources of
// the splits as deleted slots, and the area numbered as other JAM software
// numbers it; a lastread record keeps pointing at its message.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "formats/jam/jam_base.h"
#include "formats/jam/jam_files.h"
#include "support/byte_fields.h"
#include "support/robot_name.h"
#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace varkit {
namespace {

using testing_support::CopyTree;
using testing_support::Get32;
using testing_support::IsRobot;
using testing_support::Le32;
using testing_support::Listing;
using testing_support::ListBase;
using testing_support::Put32;
using testing_support::ReadFileBytes;
using testing_support::RunMendrel;
using testing_support::SampleMessage;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

const std::string kFixtures = std::string(MENDREL_TESTDATA_DIR) + "/fixtures";

std::vector<std::string> Requests(const std::string& subject) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = subject.find_first_not_of(' ', at)) != std::string::npos) {
    const size_t end = subject.find(' ', at);
    words.push_back(subject.substr(at, end == std::string::npos ? end : end - at));
    at = end;
  }
  return words;
}

bool SplitBySubj(const testing_support::SeenMessage& m) {
  return m.opened && IsRobot(m.to) && Requests(m.subject).size() > 1;
}

struct Files {
  std::string jhr, jdx, jdt, jlr;
};

Files Read(const std::string& base) {
  return {ReadFileBytes(base + ".jhr"), ReadFileBytes(base + ".jdx"), ReadFileBytes(base + ".jdt"),
          ReadFileBytes(base + ".jlr")};
}

uint32_t Records(const Files& f) { return static_cast<uint32_t>(f.jdx.size() / 8); }
uint32_t BaseMsgNum(const Files& f) { return Get32(f.jhr, 20); }
uint32_t HeaderOf(const Files& f, int32_t number) {
  return Get32(f.jdx, (number - BaseMsgNum(f)) * 8 + 4);
}

// The area as other JAM software numbers it: every live record reaches a
// header whose MessageNumber is BaseMsgNum + its position and that has no
// deleted bit, every other record is a whole deleted slot, and ActiveMsgs
// counts the live records.
::testing::AssertionResult NumberedAsOthersNumberIt(const Files& f) {
  uint32_t live = 0;
  for (uint32_t i = 0; i < Records(f); ++i) {
    const uint32_t crc = Get32(f.jdx, i * 8);
    const uint32_t offset = Get32(f.jdx, i * 8 + 4);
    if (offset == kJamNone) {
      if (crc != kJamNone) return ::testing::AssertionFailure() << "record " << i << ": ToCRC " << crc;
      continue;
    }
    ++live;
    if (offset + 76u > f.jhr.size()) return ::testing::AssertionFailure() << "record " << i;
    if (Get32(f.jhr, offset + 48) != BaseMsgNum(f) + i) {
      return ::testing::AssertionFailure() << "record " << i << ": MessageNumber "
                                           << Get32(f.jhr, offset + 48);
    }
    if ((Get32(f.jhr, offset + 52) & kJamMsgDeleted) != 0) {
      return ::testing::AssertionFailure() << "record " << i << ": live header marked deleted";
    }
  }
  if (Get32(f.jhr, 12) != live) {
    return ::testing::AssertionFailure() << "ActiveMsgs " << Get32(f.jhr, 12) << ", live " << live;
  }
  return ::testing::AssertionSuccess();
}

std::map<int32_t, const testing_support::SeenMessage*> ByNumber(const Listing& l) {
  std::map<int32_t, const testing_support::SeenMessage*> out;
  for (const auto& m : l.messages) out[m.number] = &m;
  return out;
}

// A copy of a fixture area, or an area made here, to run the program on.
struct Area {
  const char* name;
  const char* fixture;  // under kFixtures; nullptr: MakeAreaWithSlots
};

void PrintTo(const Area& a, std::ostream* os) { *os << a.name; }

// An area in which the first, a middle and the last message were deleted
// (the last two slots at the end of the index), numbered from 100.
void MakeAreaWithSlots(const std::string& base) {
  std::vector<SampleMessage> messages;
  for (int i = 0; i < 12; ++i) {
    SampleMessage m;
    m.from = i % 4 == 0 ? "FileServer" : "Point " + std::to_string(i);
    m.to = i % 4 == 1 ? "fileserver" : "Sysop";
    m.subject = i % 4 == 1 ? "a" + std::to_string(i) + ".zip  b" + std::to_string(i) + ".zip"
                           : "note " + std::to_string(i);
    m.from_addr = {2, 5020, static_cast<int16_t>(10 + i), 0};
    m.to_addr = {2, 5020, 1, 0};
    m.text = "Line of message " + std::to_string(i) + ".\r";
    messages.push_back(m);
  }
  testing_support::WriteSample("J" + base, messages);
  {
    JamBase area;
    ASSERT_TRUE(area.Open(base));
    for (int32_t number : {1, 6, 11, 12}) {
      area.SetCurrent(number);
      ASSERT_TRUE(area.KillMessage()) << number;
    }
  }
  // Numbered from 100, as other software numbers an area whose first
  // messages were purged: BaseMsgNum and every header's MessageNumber.
  Files f = Read(base);
  Put32(f.jhr, 20, 100);
  for (uint32_t i = 0; i < Records(f); ++i) {
    const uint32_t offset = Get32(f.jdx, i * 8 + 4);
    if (offset != kJamNone) Put32(f.jhr, offset + 48, 100 + i);
  }
  WriteFileBytes(base + ".jhr", f.jhr);
}

class JamNumberingTest : public ::testing::TestWithParam<Area> {
 protected:
  void SetUp() override { InstallStreamFactories(); }
  std::string Fresh() {
    const Area& a = GetParam();
    if (a.fixture != nullptr) {
      CopyTree(kFixtures + "/" + a.fixture, dir_.File("area"));
    } else {
      MakeAreaWithSlots(dir_.File("area/netmail"));
    }
    return dir_.File("area/netmail");
  }
  TempDir dir_;
};

TEST_P(JamNumberingTest, BothModesKeepEveryNumber) {
  const std::string base = Fresh();
  const std::string id = "J" + base;
  const Files start = Read(base);
  ASSERT_TRUE(NumberedAsOthersNumberIt(start));
  const Listing before = ListBase(id);
  ASSERT_TRUE(before.opened);
  const uint32_t first = BaseMsgNum(start);

  // /subj
  const auto subj = RunMendrel({id, "/subj"});
  ASSERT_EQ(subj.exit_code, 0) << subj.out;
  const Files split = Read(base);
  const Listing middle = ListBase(id);
  const auto after_subj = ByNumber(middle);
  std::string expected_jhr = start.jhr;
  std::vector<std::string> copies;  // the requests, in the order of their sources
  int sources = 0;
  for (const auto& m : before.messages) {
    SCOPED_TRACE("message " + std::to_string(m.number) + " \"" + m.subject + "\"");
    ASSERT_TRUE(m.opened);
    if (SplitBySubj(m)) {
      // A deleted slot; its header got the deleted bit, in place.
      ++sources;
      const uint32_t at = (m.number - first) * 8;
      EXPECT_EQ(split.jdx.substr(at, 8), std::string(8, '\xFF'));
      const uint32_t header = Get32(start.jdx, at + 4);
      Put32(expected_jhr, header + 52, Get32(start.jhr, header + 52) | kJamMsgDeleted);
      EXPECT_EQ(after_subj.count(m.number), 0u);
      for (const std::string& r : Requests(m.subject)) copies.push_back(r);
      continue;
    }
    // Untouched: the same number, the same message.
    ASSERT_EQ(after_subj.count(m.number), 1u);
    const auto& a = *after_subj.at(m.number);
    EXPECT_TRUE(a.opened);
    EXPECT_EQ(a.from, m.from);
    EXPECT_EQ(a.to, m.to);
    EXPECT_EQ(a.subject, m.subject);
    EXPECT_EQ(a.body, m.body);
    EXPECT_EQ(split.jdx.substr((m.number - first) * 8, 8), start.jdx.substr((m.number - first) * 8, 8));
  }
  ASSERT_GT(sources, 0);
  // The copies follow the last record, in the order of their sources.
  ASSERT_EQ(Records(split), Records(start) + copies.size());
  for (size_t k = 0; k < copies.size(); ++k) {
    const int32_t number = static_cast<int32_t>(first + Records(start) + k);
    ASSERT_EQ(after_subj.count(number), 1u) << number;
    EXPECT_EQ(after_subj.at(number)->subject, copies[k]) << number;
  }
  EXPECT_EQ(middle.messages.size(), before.messages.size() - sources + copies.size());
  EXPECT_EQ(middle.count, static_cast<int32_t>(middle.messages.size()));
  EXPECT_TRUE(NumberedAsOthersNumberIt(split));
  // Nothing else of what was there changed: the old part of the header file
  // differs only in the deleted bits and the fixed header's counters, the
  // texts not at all, the lastread file not at all.
  EXPECT_EQ(Get32(split.jhr, 8), Get32(start.jhr, 8) + copies.size() + sources);
  Put32(expected_jhr, 8, Get32(split.jhr, 8));
  Put32(expected_jhr, 12, Get32(split.jhr, 12));
  EXPECT_TRUE(split.jhr.substr(0, start.jhr.size()) == expected_jhr);
  EXPECT_TRUE(split.jdt.substr(0, start.jdt.size()) == start.jdt);
  EXPECT_EQ(split.jlr, start.jlr);

  // /date: only the written dates of the robot's messages and ModCounter.
  const auto date = RunMendrel({id, "/date"});
  ASSERT_EQ(date.exit_code, 0) << date.out;
  const Files dated = Read(base);
  EXPECT_TRUE(dated.jdx == split.jdx);
  EXPECT_TRUE(dated.jdt == split.jdt);
  std::string expected = split.jhr;
  uint32_t robots = 0;
  for (const auto& m : middle.messages) {
    if (!IsRobot(m.from)) continue;
    ++robots;
    const uint32_t header = HeaderOf(split, m.number);
    expected.replace(header + 36, 4, dated.jhr.substr(header + 36, 4));
  }
  ASSERT_GT(robots, 0u);
  Put32(expected, 8, Get32(split.jhr, 8) + robots);
  EXPECT_TRUE(dated.jhr == expected);
  const Listing end = ListBase(id);
  ASSERT_EQ(end.messages.size(), middle.messages.size());
  for (size_t i = 0; i < end.messages.size(); ++i) {
    EXPECT_EQ(end.messages[i].number, middle.messages[i].number);
    EXPECT_EQ(end.messages[i].subject, middle.messages[i].subject);
  }
}

INSTANTIATE_TEST_SUITE_P(Areas, JamNumberingTest,
                         ::testing::Values(Area{"PeerLibrary", "peer-smapi/jam/area"},
                                           Area{"PeerLibraryWithDeletedSlots",
                                                "peer-smapi/jam-churn/area"},
                                           Area{"Crashmail", "peer-tossed/jam"},
                                           Area{"SlotsFirstMiddleLastFrom100", nullptr}),
                         [](const ::testing::TestParamInfo<Area>& info) {
                           return std::string(info.param.name);
                         });

// A stored ActiveMsgs that disagrees with the index (sloppy software, or a
// stop between a kill's index record and its fixed header) is taken as the
// count of live records, and /date stores that with its fixed header; the
// index stays byte for byte.
TEST(JamNumberingCountTest, AWrongActiveMsgsIsCorrectedByTheNextHeaderWrite) {
  InstallStreamFactories();
  TempDir dir;
  CopyTree(kFixtures + "/peer-smapi/jam-churn/area", dir.File("area"));
  const std::string base = dir.File("area/netmail");
  Files f = Read(base);
  ASSERT_EQ(Get32(f.jhr, 12), 36u);
  Put32(f.jhr, 12, 44);
  WriteFileBytes(base + ".jhr", f.jhr);
  {
    JamBase area;
    ASSERT_TRUE(area.Open(base));
    EXPECT_EQ(area.GetCount(), 36);
    EXPECT_EQ(area.GetHighest(), 45);
  }
  ASSERT_EQ(RunMendrel({"J" + base, "/date"}).exit_code, 0);
  const Files after = Read(base);
  EXPECT_EQ(Get32(after.jhr, 12), 36u);
  EXPECT_TRUE(after.jdx == f.jdx);
  EXPECT_TRUE(NumberedAsOthersNumberIt(after));
}

// A mail reader keeps its place in the lastread file by number: a record
// pointing into the middle of the area points at the same message after
// /subj split messages below it, and the messages above it stay unread.
TEST(JamNumberingLastreadTest, ALastreadRecordInTheMiddleKeepsPointingAtItsMessage) {
  InstallStreamFactories();
  TempDir dir;
  const std::string base = dir.File("netmail");
  std::vector<SampleMessage> messages;
  for (int i = 1; i <= 30; ++i) {
    SampleMessage m;
    const bool split = i == 5 || i == 12;  // two sources below the lastread number
    m.from = "Point " + std::to_string(i);
    m.to = split ? "FileServer" : "Sysop";
    m.subject = split ? "x" + std::to_string(i) + ".zip y" + std::to_string(i) + ".zip"
                      : "message " + std::to_string(i);
    m.from_addr = {2, 5020, static_cast<int16_t>(i), 0};
    m.to_addr = {2, 5020, 1, 0};
    m.text = "Text " + std::to_string(i) + ".\r";
    messages.push_back(m);
  }
  testing_support::WriteSample("J" + base, messages);
  // One user's record, as a mail reader leaves it: read up to 20.
  const std::string jlr = Le32(0x12345678) + Le32(7) + Le32(20) + Le32(20);
  WriteFileBytes(base + ".jlr", jlr);
  const Listing before = ListBase("J" + base);
  ASSERT_EQ(before.messages.size(), 30u);

  const auto run = RunMendrel({"J" + base, "/subj"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(ReadFileBytes(base + ".jlr"), jlr);
  JamBase area;
  ASSERT_TRUE(area.Open(base));
  EXPECT_EQ(area.GetLastRead(7), 20);
  area.Seek(20);
  ASSERT_EQ(area.Current(), 20);
  ASSERT_TRUE(area.OpenMessageHeader());
  EXPECT_EQ(area.GetSubject(), "message 20");
  area.CloseMessage();
  // Above the lastread number: the 10 unread messages as they were, then
  // the four copies.
  std::vector<std::string> unread;
  for (area.Seek(21); area.SeekFound(); area.SeekNext()) {
    ASSERT_TRUE(area.OpenMessageHeader());
    unread.push_back(std::to_string(area.Current()) + " " + area.GetSubject());
    area.CloseMessage();
  }
  std::vector<std::string> want;
  for (int i = 21; i <= 30; ++i) want.push_back(std::to_string(i) + " message " + std::to_string(i));
  for (const char* copy : {"31 x5.zip", "32 y5.zip", "33 x12.zip", "34 y12.zip"}) want.push_back(copy);
  EXPECT_EQ(unread, want);
  EXPECT_FALSE(area.MessageExists(5));
  EXPECT_FALSE(area.MessageExists(12));
}

}  // namespace
}  // namespace varkit
