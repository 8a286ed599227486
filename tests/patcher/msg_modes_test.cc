// Both modes end to end: the built program on real *.MSG directories, the
// files read back byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <varkit/datetime.h>
#include "formats/msg/msg_test_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::RunMendrel;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using varkit::testing::MsgFields;
using varkit::testing::MsgFileBytes;

const std::string kKludges =
    "\x01MSGID: 2:5020/200.7 1a2b3c4d\r\x01INTL 2:5020/100 2:5020/200\r\x01"
    "FMPT 7\r";
const std::string kBody = "Please send\rthese files.\r--- \r";

MsgFields ToRobot(const std::string& subject) {
  MsgFields f;
  f.from = "John Doe";
  f.to = "FileServer";
  f.subject = subject;
  // Stamps that agree with the date text, as editors write them.
  f.date_written = varkit::PackMsgStamp(varkit::ParseFtsDate(f.date_text));
  f.date_arrived = varkit::PackMsgStamp(varkit::ParseFtsDate("02 Sep 18  08:00:10"));
  f.attribute = 0x0181;  // private, kill/sent, local
  return f;
}

std::string Report(const std::string& out) {
  size_t at = out.find(" message(s) processed");
  if (at == std::string::npos) return "";
  size_t start = out.rfind('\n', at) + 1;
  return out.substr(start, at - start);
}

std::string Subject(const std::string& file) {
  std::string s = file.substr(72, 72);
  return s.substr(0, s.find('\0'));
}

// The text of a message file, without header and terminating zero.
std::string Text(const std::string& file) { return file.substr(190, file.size() - 191); }

struct SplitCase {
  const char* subject;
  std::vector<std::string> requests;  // empty: the message stays as it is
};

// How the case is shown in test names and failures: its subject.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << '"' << c.subject << '"'; }

class SubjectSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SubjectSplitTest, SplitsIntoOneMessagePerRequestInOrder) {
  const SplitCase& c = GetParam();
  TempDir dir;
  const std::string source = MsgFileBytes(ToRobot(c.subject), kKludges + kBody);
  WriteFileBytes(dir.File("1.msg"), source);

  auto r = RunMendrel({"F" + dir.path() + "/", "/subj"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(r.err, "");

  if (c.requests.empty()) {
    EXPECT_EQ(Report(r.out), "0/1");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"1.msg"});
    EXPECT_EQ(ReadFileBytes(dir.File("1.msg")), source);
    return;
  }
  EXPECT_EQ(Report(r.out), "1/1");
  std::vector<std::string> expected_names;
  for (size_t i = 0; i < c.requests.size(); ++i) {
    expected_names.push_back(std::to_string(i + 2) + ".msg");
  }
  std::sort(expected_names.begin(), expected_names.end());
  ASSERT_EQ(dir.Names(), expected_names);  // the source file is gone
  for (size_t i = 0; i < c.requests.size(); ++i) {
    std::string copy = ReadFileBytes(dir.File(std::to_string(i + 2) + ".msg"));
    EXPECT_EQ(Subject(copy), c.requests[i]);
    EXPECT_EQ(copy.substr(0, 72), source.substr(0, 72));       // names
    EXPECT_EQ(copy.substr(144, 20), source.substr(144, 20));   // date text
    EXPECT_EQ(copy.substr(166, 10), source.substr(166, 10));   // nodes, cost, nets
    EXPECT_EQ(copy.substr(176, 8), source.substr(176, 8));     // packed dates
    EXPECT_EQ(copy.substr(186, 2), source.substr(186, 2));     // attributes
    // MSGID keeps its address and serial; INTL and FMPT are copied.
    EXPECT_EQ(Text(copy), kKludges + kBody);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Subjects, SubjectSplitTest,
    ::testing::Values(SplitCase{"a b c", {"a", "b", "c"}},
                      SplitCase{"a   b    c", {"a", "b", "c"}},
                      SplitCase{"  a b  ", {"a", "b"}},
                      SplitCase{"a\tb c", {"a\tb", "c"}},
                      SplitCase{"single.zip", {}}, SplitCase{"   ", {}}, SplitCase{"", {}},
                      SplitCase{"a\tb", {}}));

TEST(SubjectModeTest, CopiesLongLinesWholeAndMakesMsgidOnTopWhereThereWasNone) {
  TempDir dir;
  const std::string long_line(300, 'x');
  MsgFields f = ToRobot("one two");
  WriteFileBytes(dir.File("1.msg"), MsgFileBytes(f, "Hello\r" + long_line + "\rbye\r"));

  auto r = RunMendrel({"F" + dir.path(), "/subj"});
  ASSERT_EQ(Report(r.out), "1/1") << r.out;
  std::string serials[2];
  for (int i = 0; i < 2; ++i) {
    std::string text = Text(ReadFileBytes(dir.File(std::to_string(i + 2) + ".msg")));
    // The new MSGID line carries the sender's address from the header, in
    // zone 2 where nothing names the zone, and stands on top.
    const std::string prefix = "\x01MSGID: 2:5020/200 ";
    const std::string rest = "\rHello\r" + long_line + "\rbye\r";
    ASSERT_EQ(text.substr(0, prefix.size()), prefix) << text;
    ASSERT_EQ(text.size(), prefix.size() + 8 + rest.size()) << text;
    EXPECT_EQ(text.substr(prefix.size() + 8), rest);
    serials[i] = text.substr(prefix.size(), 8);
  }
  EXPECT_NE(serials[0], serials[1]);
}

TEST(SubjectModeTest, WalkDoesNotReachCopiesAndCountsOnlyTheSplit) {
  TempDir dir;
  MsgFields other;
  other.to = "Somebody";
  other.subject = "a b c";
  for (int n : {1, 2, 4, 5}) {
    WriteFileBytes(dir.File(std::to_string(n) + ".msg"), MsgFileBytes(other, kBody));
  }
  MsgFields from_robot = ToRobot("x y");
  from_robot.from = "FileServer";
  from_robot.to = "John";
  WriteFileBytes(dir.File("2.msg"), MsgFileBytes(from_robot, kBody));
  WriteFileBytes(dir.File("3.msg"), MsgFileBytes(ToRobot("first second"), kBody));

  auto r = RunMendrel({"F" + dir.path(), "/SUBJ"});
  EXPECT_EQ(Report(r.out), "1/5");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"1.msg", "2.msg", "4.msg", "5.msg", "6.msg",
                                                   "7.msg"}));
  EXPECT_EQ(Subject(ReadFileBytes(dir.File("6.msg"))), "first");
  EXPECT_EQ(Subject(ReadFileBytes(dir.File("7.msg"))), "second");
}

TEST(DateModeTest, OnlyTheRobotsMessagesGetNewDateBytes) {
  TempDir dir;
  const std::vector<std::string> senders = {"FileServer", "John", "FILESERVER robot",
                                            "File Server", "\x94\xa8\xab fileserver"};
  std::vector<std::string> before;
  for (size_t i = 0; i < senders.size(); ++i) {
    MsgFields f = ToRobot("x");
    f.from = senders[i];
    f.to = "FileServer";  // the recipient does not matter
    before.push_back(MsgFileBytes(f, kKludges + kBody));
    WriteFileBytes(dir.File(std::to_string(i + 1) + ".msg"), before.back());
  }
  auto r = RunMendrel({"F" + dir.path(), "/Date"});
  EXPECT_EQ(Report(r.out), "3/5") << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.exit_code, 0);

  for (size_t i = 0; i < senders.size(); ++i) {
    std::string after = ReadFileBytes(dir.File(std::to_string(i + 1) + ".msg"));
    ASSERT_EQ(after.size(), before[i].size());
    bool robot = i == 0 || i == 2 || i == 4;
    if (!robot) {
      EXPECT_EQ(after, before[i]) << senders[i];
      continue;
    }
    // Only the date text (144..163) and the packed written date (176..179) differ.
    for (size_t b = 0; b < after.size(); ++b) {
      bool date_byte = (b >= 144 && b < 164) || (b >= 176 && b < 180);
      if (!date_byte) {
        EXPECT_EQ(after[b], before[i][b]) << senders[i] << " byte " << b;
      }
    }
    EXPECT_NE(after.substr(144, 20), before[i].substr(144, 20));
    EXPECT_NE(after.substr(176, 4), before[i].substr(176, 4));
  }
}

TEST(ModesTest, EmptyBaseReportsNothingProcessed) {
  for (const std::string mode : {"/date", "/subj"}) {
    TempDir dir;
    auto r = RunMendrel({"F" + dir.path(), mode});
    EXPECT_EQ(Report(r.out), "0/0");
    EXPECT_NE(r.out.find("0/0 message(s) processed\nAll done\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 0);
  }
}

}  // namespace
