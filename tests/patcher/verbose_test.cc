// --verbose: one line for each message acted on, in both modes on each
// format, and for each damaged message passed over; --robot picks whose
// mail is mended.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "common/coding.h"
#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RunMendrel;
using testing_support::SampleId;
using testing_support::TempDir;

// The lines between the banner and the report line, each without the base
// identifier that starts it ("<id>: "; a line without it is kept whole, so
// that it matches no pattern).
std::vector<std::string> WalkLines(const std::string& out, const std::string& id) {
  std::vector<std::string> lines;
  size_t start = 0;
  int line_number = 0;
  const std::string label = id + ": ";
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = out.substr(start, end - start);
    if (line.find(" message(s) processed") != std::string::npos) break;
    if (line.rfind(label, 0) == 0) line.erase(0, label.size());
    if (++line_number > 3) lines.push_back(line);
  }
  return lines;
}

::testing::AssertionResult LinesMatch(const std::string& out, const std::string& id,
                                      const std::vector<std::string>& patterns) {
  const std::vector<std::string> lines = WalkLines(out, id);
  if (lines.size() != patterns.size()) {
    return ::testing::AssertionFailure() << lines.size() << " lines in\n" << out;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!std::regex_match(lines[i], std::regex(patterns[i]))) {
      return ::testing::AssertionFailure() << "line " << i << " \"" << lines[i] << "\" in\n" << out;
    }
  }
  return ::testing::AssertionSuccess();
}

const char kNow[] = "20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9]";

class VerboseTest : public ::testing::TestWithParam<const char*> {};

TEST_P(VerboseTest, OneLinePerMessageActedOn) {
  TempDir dir;
  const std::string id = SampleId(GetParam(), dir.path());
  testing_support::WriteSample(id);

  auto subj = RunMendrel({"--verbose", id, "/subj"});
  EXPECT_EQ(subj.exit_code, 0);
  // The copies are named by the numbers the base gives them.
  const testing_support::Listing after = testing_support::ListBase(id);
  std::string copies[2];
  for (int i = 0; i < 2; ++i) {
    const auto found = after.WithSubject(i == 0 ? "a.zip" : "b.zip");
    ASSERT_EQ(found.size(), 1u);
    copies[i] = std::to_string(found[0]->number);
  }
  EXPECT_TRUE(
      LinesMatch(subj.out, id, {R"(Message 3 to FileServer, subject "a\.zip b\.zip":)",
                            "  message " + copies[0] + ": a\\.zip",
                            "  message " + copies[1] + ": b\\.zip", R"(  message 3 deleted)"}));

  auto date = RunMendrel({id, "-v", "/date"});
  EXPECT_TRUE(LinesMatch(
      date.out, id,
      {std::string("Message 1 from FileServer: written 2025-11-01 10:30:10 -> ") + kNow}));
  EXPECT_EQ(date.exit_code, 0);

  // Without the option the walk is silent.
  EXPECT_TRUE(LinesMatch(RunMendrel({id, "/date"}).out, id, {}));
}

INSTANTIATE_TEST_SUITE_P(Formats, VerboseTest, ::testing::Values("F", "J", "S"));

TEST(VerboseTest, ADamagedMessageIsPassedOverSilentlyOrWithItsReason) {
  TempDir dir;
  const std::string id = SampleId("J", dir.path());
  testing_support::WriteSample(id);
  // A fifth index record whose header lies far beyond the header file.
  std::string index = testing_support::ReadFileBytes(dir.File("netmail.jdx"));
  uint8_t record[8];
  varkit::EncodeFixed32(record, 0);
  varkit::EncodeFixed32(record + 4, 0x7FFFFF00);
  index.append(reinterpret_cast<const char*>(record), sizeof record);
  testing_support::WriteFileBytes(dir.File("netmail.jdx"), index);

  auto quiet = RunMendrel({id, "/date"});
  EXPECT_TRUE(LinesMatch(quiet.out, id, {}));
  EXPECT_EQ(quiet.exit_code, 0);
  auto verbose = RunMendrel({"-v", id, "/date"});
  EXPECT_TRUE(
      LinesMatch(verbose.out, id, {std::string("Message 1 from FileServer: written .* -> ") + kNow,
                               R"(Message 5 skipped: \(jam\) wrong header location)"}));
  EXPECT_EQ(verbose.exit_code, 0);
}

// A JAM header without its signature and a *.MSG file shorter than its
// header are damaged messages: passed over by both modes, named by
// --verbose, and left out of a listing.
TEST(VerboseTest, ADamagedSignatureOrAShortFileIsNamed) {
  const struct {
    const char* letter;
    std::function<void(const TempDir&)> damage;
    const char* reason;
  } cases[] = {
      {"J",
       [](const TempDir& dir) {
         std::string jhr = testing_support::ReadFileBytes(dir.File("netmail.jhr"));
         const std::string jdx = testing_support::ReadFileBytes(dir.File("netmail.jdx"));
         const uint32_t header =
             varkit::DecodeFixed32(reinterpret_cast<const uint8_t*>(jdx.data()) + 8 + 4);
         jhr.replace(header, 4, "JAX", 4);
         testing_support::WriteFileBytes(dir.File("netmail.jhr"), jhr);
       },
       R"(\(jam\) wrong header location)"},
      {"F",
       [](const TempDir& dir) {
         const std::string msg = testing_support::ReadFileBytes(dir.File("msg/2.msg"));
         testing_support::WriteFileBytes(dir.File("msg/2.msg"), msg.substr(0, 50));
       },
       R"(\(msg\) file shorter than its header)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    TempDir dir;
    const std::string id = SampleId(c.letter, dir.path());
    testing_support::WriteSample(id);
    c.damage(dir);
    const std::string skipped = std::string("Message 2 skipped: ") + c.reason;
    auto date = RunMendrel({"-v", id, "/date"});
    EXPECT_TRUE(LinesMatch(date.out, id, {std::string("Message 1 from FileServer: written .* -> ") + kNow,
                                      skipped}));
    EXPECT_EQ(date.exit_code, 0);
    auto subj = RunMendrel({"-v", id, "/subj"});
    const std::vector<std::string> lines = WalkLines(subj.out, id);
    ASSERT_FALSE(lines.empty()) << subj.out;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(skipped))) << subj.out;
    EXPECT_EQ(subj.exit_code, 0);
    auto list = testing_support::RunProgram(MENDREL_LIST_BINARY, {id});
    EXPECT_NE(list.out.find("#1 "), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("#2 "), std::string::npos) << list.out;
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(list.exit_code, 0);
  }
}

TEST(RobotTest, TheRobotsNameIsAnyPartInAnyCase) {
  TempDir dir;
  const std::string id = "F" + dir.path() + "/";
  std::vector<testing_support::SampleMessage> messages = testing_support::Sample();
  messages[1].from = "AreaFix Robot";
  messages[3].from = "\x90\xae\xa1\xae\xe2";  // "Робот" in code page 866
  testing_support::WriteSample(id, messages);

  const struct {
    std::vector<std::string> options;
    const char* locale;
    std::string dated;  // the sender whose message gets a new date
  } cases[] = {
      {{}, "LC_ALL=C", "FileServer"},
      {{"--robot", "areafix"}, "LC_ALL=C", "AreaFix Robot"},
      {{"--robot=FIX ROB"}, "LC_ALL=C", "AreaFix Robot"},
      {{"--robot", "\xae\xa1\xae"}, "LC_ALL=C", "\x90\xae\xa1\xae\xe2"},
      {{"--robot", "РОБОТ"}, "LC_ALL=C.UTF-8", "Робот"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-n", id, "/date"});
    auto r = testing_support::RunProgram(MENDREL_BINARY, args, {c.locale});
    const std::vector<std::string> lines = WalkLines(r.out, id);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(lines[0].rfind("Message ", 0), 0u);
    EXPECT_NE(lines[0].find(" from " + c.dated + ": written"), std::string::npos) << lines[0];
    EXPECT_EQ(r.exit_code, 0);
  }
  // A name that no name in the base can hold is a wrong command line.
  auto r = testing_support::RunProgram(MENDREL_BINARY, {"--robot", "名", id, "/date"},
                                       {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(r.err,
            "mendrel: the robot's name '名' has no code page 866 form (see 'mendrel --help')\n");
  EXPECT_EQ(r.exit_code, 2);
}

}  // namespace
