// /date walked on several threads gives what one thread gives: the same
// files, byte for byte, the same standard output and error, the same exit
// code; after a failing write, the lines of the messages done in order,
// then the failure.  The built program runs on real areas with the wall
// clock fixed, so that runs can be compared.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <varkit/base_formats.h>
#include <varkit/base_id.h>
#include <varkit/datetime.h>
#include <varkit/message_base.h>
#include <varkit/stream_factories.h>
#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ProgramResult;
using testing_support::FilesOf;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

// Enough messages for four runs of a plan.
constexpr int kMessages = 10000;

// A message's sender: the robot in one of its spellings for every third,
// a name of control bytes and code page 866 letters now and then.
std::string SenderOf(int k) {
  if (k % 3 == 0) {
    static const char* const kRobot[] = {"FileServer", "FILESERVER", "fileserver robot"};
    return kRobot[(k / 3) % 3];
  }
  if (k % 997 == 1) return "\x8f\xa5\xe2\xe0 \x01\x1b[2J FileServer";  // Петр ESC ...
  return "Sysop " + std::to_string(k % 50);
}

// Writes `count` messages of `text_lines` lines each into a new area.
void WriteArea(const std::string& id, int count, int text_lines = 2) {
  std::vector<testing_support::SampleMessage> messages(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    testing_support::SampleMessage& m = messages[static_cast<size_t>(k)];
    m.from = SenderOf(k);
    m.to = "John Doe";
    m.subject = "Re: files " + std::to_string(k);
    m.from_addr = {2, 5020, 1, 0};
    m.to_addr = {2, 5020, static_cast<int16_t>(k % 300), 0};
    for (int l = 0; l < text_lines; ++l) m.text += "Line " + std::to_string(l) + " of " + std::to_string(k) + "\r";
    m.day = 1 + k % 28;
  }
  testing_support::WriteSample(id, messages);
}

struct Outcome {
  ProgramResult run;
  std::map<std::string, std::string> files;
};

// The program (MENDREL_BINARY or the fault program) on a fresh copy of the
// master area with K threads, the wall clock fixed.
Outcome RunOnCopy(const std::string& letter, const std::string& master, int threads,
                  std::vector<std::string> args, const char* binary = MENDREL_BINARY,
                  const std::string& fault = {}) {
  TempDir dir;
  testing_support::CopyTree(master, dir.File("area"));
  const std::string id = letter + dir.File("area") + "/netmail";
  args.push_back(id);
  args.push_back("/date");
  std::vector<std::string> env = testing_support::FixedClockEnvironment(FIXED_CLOCK_LIBRARY);
  env.push_back("MENDREL_THREADS=" + std::to_string(threads));
  if (!fault.empty()) env.push_back("MENDREL_FAULT=" + fault);
  Outcome outcome;
  outcome.run = testing_support::RunProgram(binary, args, env);
  // The path of the copy is in the verbose lines.
  outcome.run.out = std::regex_replace(outcome.run.out, std::regex(dir.path()), "<dir>");
  outcome.run.err = std::regex_replace(outcome.run.err, std::regex(dir.path()), "<dir>");
  outcome.files = FilesOf(dir.File("area"));
  return outcome;
}

void ExpectSame(const Outcome& one, const Outcome& many, const std::string& what) {
  EXPECT_EQ(many.run.exit_code, one.run.exit_code) << what;
  EXPECT_EQ(many.run.out, one.run.out) << what;
  EXPECT_EQ(many.run.err, one.run.err) << what;
  ASSERT_EQ(many.files.size(), one.files.size()) << what;
  for (const auto& [name, bytes] : one.files) {
    EXPECT_TRUE(many.files.count(name) == 1 && many.files.at(name) == bytes)
        << what << ": " << name << " differs";
  }
}

class WalkInSharesTest : public testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    for (const std::string letter : {"J", "S"}) {
      masters_[letter] = std::make_unique<TempDir>();
      WriteArea(letter + masters_[letter]->path() + "/netmail", kMessages);
    }
  }
  static void TearDownTestSuite() { masters_.clear(); }
  static std::string Master(const std::string& letter) { return masters_[letter]->path(); }

  static std::map<std::string, std::unique_ptr<TempDir>> masters_;
};
std::map<std::string, std::unique_ptr<TempDir>> WalkInSharesTest::masters_;

// A dry run is walked on one thread (its layer over the files is one
// thread's): asked for more, it gives the same lines and changes nothing.
TEST_P(WalkInSharesTest, TwoAndFourThreadsGiveWhatOneGives) {
  const std::string letter = GetParam();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"-v"},
        std::vector<std::string>{"--dry-run"}}) {
    const Outcome one = RunOnCopy(letter, Master(letter), 1, args);
    ASSERT_EQ(one.run.exit_code, 0) << one.run.err;
    ASSERT_NE(one.run.out.find("/" + std::to_string(kMessages) + " message(s) processed"),
              std::string::npos)
        << one.run.out;
    // The clock stands still (TZ=UTC): one thread's runs compare too.
    if (!args.empty()) {
      ASSERT_NE(one.run.out.find(args[0] == "-v" ? " -> 2025-12-17 19:33:20\n"
                                                 : " would become 2025-12-17 19:33:20\n"),
                std::string::npos);
    }
    if (args == std::vector<std::string>{"--dry-run"}) {
      EXPECT_EQ(one.files, FilesOf(Master(letter)));
    }
    for (int threads : {2, 4}) {
      ExpectSame(one, RunOnCopy(letter, Master(letter), threads, args),
                 letter + " K=" + std::to_string(threads) + (args.empty() ? "" : " " + args[0]));
    }
  }
}

// A write fails in the middle of the walk, on whichever thread makes the
// failing write: the run fails as on one thread, with the same last line
// and exit code; every message whose date changed has its verbose line,
// in message order, and each line names a message whose date changed.
TEST_P(WalkInSharesTest, AFailingWriteStopsEveryThreadAndReportsWhatWasDone) {
  const std::string letter = GetParam();
  const std::string fault = "fail:" + std::to_string(kMessages / 6);
  const Outcome one = RunOnCopy(letter, Master(letter), 1, {"-v"}, MENDREL_FAULTY_BINARY, fault);
  const Outcome two = RunOnCopy(letter, Master(letter), 2, {"-v"}, MENDREL_FAULTY_BINARY, fault);
  ASSERT_NE(one.run.exit_code, 0);
  EXPECT_EQ(two.run.exit_code, one.run.exit_code);
  // The fault program's own count of writes follows the error line.
  auto error_line = [](const std::string& err) {
    const size_t at = err.find("Unable to write message");
    return at == std::string::npos ? std::string() : err.substr(at, err.find('\n', at) - at);
  };
  ASSERT_FALSE(error_line(one.run.err).empty()) << one.run.err;
  EXPECT_EQ(error_line(two.run.err), error_line(one.run.err));
  EXPECT_EQ(two.run.out.find("message(s) processed"), std::string::npos);

  // The dates of the copy, read back.
  TempDir dir;
  testing_support::CopyTree(Master(letter), dir.File("area"));
  for (const auto& [name, bytes] : two.files) testing_support::WriteFileBytes(dir.File("area/" + name), bytes);
  const testing_support::Listing after =
      testing_support::ListBase(letter + dir.File("area") + "/netmail");
  std::set<int32_t> changed;
  for (const testing_support::SeenMessage& m : after.messages) {
    if (m.opened && m.written.Year == 2025 && m.written.Month == 12) changed.insert(m.number);
  }
  std::vector<int32_t> said;
  const std::regex verbose(": Message ([0-9]+) from ");
  for (std::sregex_iterator it(two.run.out.begin(), two.run.out.end(), verbose), end; it != end; ++it) {
    said.push_back(std::stoi((*it)[1]));
  }
  ASSERT_FALSE(said.empty());
  for (size_t k = 1; k < said.size(); ++k) EXPECT_LT(said[k - 1], said[k]);
  for (int32_t number : said) EXPECT_EQ(changed.count(number), 1u) << number;
  // At most the message whose write failed changed without a line.
  EXPECT_LE(changed.size(), said.size() + 1);
  // No thread went on past the message it held: the writes after the
  // failing one are those of that message and of the closes.
  auto writes = [](const std::string& err) {
    const size_t at = err.find("\nwrites: ");
    return at == std::string::npos ? -1L : std::atol(err.c_str() + at + 9);
  };
  ASSERT_GT(writes(one.run.err), 0) << one.run.err;
  EXPECT_LE(writes(two.run.err), writes(one.run.err) + 16) << two.run.err;
}

INSTANTIATE_TEST_SUITE_P(Formats, WalkInSharesTest, testing::Values("J", "S"),
                         [](const auto& info) { return info.param == "J" ? "Jam" : "Squish"; });

// A Squish area whose frames were given again to later messages: its
// headers are not in the order of their numbers, so it is walked on one
// thread whatever is asked, with the same result.
TEST(WalkInSharesOutOfOrderTest, AnAreaWhoseFramesAreOutOfOrderGivesWhatOneThreadGives) {
  TempDir master;
  const std::string id = "S" + master.path() + "/netmail";
  WriteArea(id, kMessages, 6);
  {
    varkit::BaseHandle base;
    ASSERT_TRUE(varkit::OpenBase(base, id));
    // Every tenth message killed, from the end so that numbers stay; new
    // shorter messages then take the freed frames.
    for (int32_t number = kMessages - 5; number > 0; number -= 10) {
      base->Seek(number);
      ASSERT_TRUE(base->SeekFound());
      ASSERT_TRUE(base->KillMessage());
    }
    varkit::CloseBase(base);
  }
  {
    varkit::BaseHandle base;
    ASSERT_TRUE(varkit::OpenBase(base, id));
    base->SetBaseType(0);
    for (int k = 0; k < kMessages / 20; ++k) {
      ASSERT_TRUE(base->CreateMessage());
      base->PutString("Again.");
      base->SetFrom(SenderOf(k));
      base->SetTo("John Doe");
      base->SetSubject("Re: again");
      base->SetWrittenDateTime(testing_support::SampleDate(3, 4));
      ASSERT_TRUE(base->WriteMessage());
      base->CloseMessage();
    }
    varkit::CloseBase(base);
  }
  // Frames, in the order of the index, that lie before the one before.
  const std::string index = ReadFileBytes(master.File("netmail.sqi"));
  int descents = 0;
  auto frame = [&](size_t record) {
    uint32_t offset = 0;
    for (int b = 3; b >= 0; --b) offset = offset << 8 | static_cast<unsigned char>(index[record * 12 + b]);
    return offset;
  };
  for (size_t r = 1; r < index.size() / 12; ++r) descents += frame(r) < frame(r - 1) ? 1 : 0;
  ASSERT_GT(descents, 100);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"-v"}}) {
    const Outcome one = RunOnCopy("S", master.path(), 1, args);
    ASSERT_EQ(one.run.exit_code, 0) << one.run.err;
    ExpectSame(one, RunOnCopy("S", master.path(), 4, args), args.empty() ? "K=4" : "K=4 -v");
  }
}

}  // namespace
