// The real program killed with SIGKILL at random moments of its run, or
// stopped with a random write of its run cut short, on a base of each
// format with many messages to split: whatever the stop hits, a reader
// meets nothing amiss in the base as it was left, the next open makes the
// base whole, nothing is lost, and a full run afterwards finishes the work.
// The moments and writes come from a seeded generator (MENDREL_KILL_SEED;
// MENDREL_KILL_ROUNDS rounds per case, on bases of MENDREL_KILL_MESSAGES
// messages), printed so that a failing round can be run again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "faults/nothing_lost.h"
#include "support/base_check.h"
#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace faults {
namespace {

using testing_support::SampleMessage;

// Every third message goes to the robot with three requests, every third
// comes from it; each has a body of its own.
std::vector<SampleMessage> ManyMessages(int count) {
  std::vector<SampleMessage> messages;
  const auto& sample = testing_support::Sample();
  for (int k = 0; k < count; ++k) {
    SampleMessage m = sample[k % 3 == 0 ? 2 : k % 3 == 1 ? 0 : 1];
    const std::string n = std::to_string(k);
    if (k % 3 == 0) m.subject = "a" + n + ".zip b" + n + ".zip c" + n + ".lst";
    m.text += "Message " + n + ".\r";
    m.day = 1 + k % 28;  // a date of this century for every message, however many
    messages.push_back(m);
  }
  return messages;
}

long EnvNumber(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atol(v) : fallback;
}

::testing::AssertionResult NoProblems(const std::vector<std::string>& problems) {
  if (problems.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  for (const auto& p : problems) failure << p << "\n";
  return failure;
}

bool SplitLeft(const Listing& l) {
  for (const auto& m : l.messages) {
    if (m.opened && m.to == "FileServer" && Requests(m.subject).size() > 1) return true;
  }
  return false;
}

// Every request of the base is a request of one source only: a copy that
// is there twice was split twice.
::testing::AssertionResult NoRequestTwice(const Listing& l) {
  std::map<std::string, int> seen;
  for (const auto& m : l.messages) {
    if (m.opened && m.to == "FileServer" && Requests(m.subject).size() == 1) ++seen[m.subject];
  }
  for (const auto& [subject, count] : seen) {
    if (count > 1) return ::testing::AssertionFailure() << subject << " " << count << " times";
  }
  return ::testing::AssertionSuccess();
}

struct Case {
  const char* letter;
  const char* mode;
  bool cuts = true;  // also rounds whose stop cuts a write short
};

// How the case is shown in test names and failures (as its fields, not as
// the bytes of its pointers).
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.letter << " " << c.mode << (c.cuts ? " with cut writes" : "");
}

// The system writes of a whole run of the program built to cut them.
long SystemWritesOfRun(const std::string& id, const std::string& mode) {
  const auto r = testing_support::RunProgram(MENDREL_FAULTY_BINARY, {id, mode},
                                             {"MENDREL_FAULT=count:0"});
  const size_t at = r.err.rfind("system writes: ");
  return r.exit_code == 0 && at != std::string::npos ? std::atol(r.err.c_str() + at + 15) : -1;
}

class RandomKillTest : public ::testing::TestWithParam<Case> {};

TEST_P(RandomKillTest, KilledAnywhereTheBaseIsWholeAgainAndNothingIsLost) {
  const Case& c = GetParam();
  testing_support::TempDir model;
  const std::string model_id = testing_support::SampleId(c.letter, model.path());
  testing_support::WriteSample(model_id, ManyMessages(static_cast<int>(EnvNumber("MENDREL_KILL_MESSAGES", 240))));
  const Listing before = testing_support::ListBase(model_id);
  ASSERT_TRUE(before.opened);
  const std::string sub = c.letter[0] == 'F' ? "/msg/" : "/netmail";

  // How long a whole run takes here, and how many system writes it does:
  // the kills and cuts fall within it.
  long run_us = 0;
  long writes = 0;
  {
    testing_support::TempDir dir;
    testing_support::CopyTree(model.path(), dir.path());
    const auto start = std::chrono::steady_clock::now();
    const auto r = testing_support::RunMendrel({c.letter + dir.path() + sub, c.mode});
    run_us = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
    ASSERT_EQ(r.exit_code, 0) << r.out;
    testing_support::TempDir counted;
    testing_support::CopyTree(model.path(), counted.path());
    writes = SystemWritesOfRun(c.letter + counted.path() + sub, c.mode);
    ASSERT_GT(writes, 0);
  }
  const long seed = EnvNumber("MENDREL_KILL_SEED", 20261224);
  const long rounds = EnvNumber("MENDREL_KILL_ROUNDS", 12);
  std::mt19937 random(static_cast<uint32_t>(seed) ^ static_cast<uint32_t>(c.letter[0]) ^
                      static_cast<uint32_t>(c.mode[1]));
  std::uniform_int_distribution<long> moment(run_us / 10, run_us);
  std::uniform_int_distribution<long> write(1, writes);
  int killed = 0;
  int cut = 0;
  for (long round = 0; round < rounds; ++round) {
    // Every third round a kill at a moment; the others cut a write short,
    // at a page boundary or at any byte.
    const long kind = c.cuts ? round % 3 : 0;
    const long delay = moment(random);
    const long n = write(random);
    const std::string fault = "cut:" + std::to_string(n) + (kind == 1 ? ":page:4096" : ":byte");
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round) + ": " +
                 (kind == 0 ? "killed after " + std::to_string(delay) + " us of " + std::to_string(run_us)
                            : fault + " of " + std::to_string(writes)));
    testing_support::TempDir dir;
    testing_support::CopyTree(model.path(), dir.path());
    const std::string id = c.letter + dir.path() + sub;
    if (kind == 0) {
      killed += testing_support::RunKilledAfter(MENDREL_BINARY, {id, c.mode}, delay) ? 1 : 0;
    } else {
      const auto r = testing_support::RunProgram(MENDREL_FAULTY_BINARY, {id, c.mode},
                                                 {"MENDREL_FAULT=" + fault});
      cut += r.exit_code != 0 ? 1 : 0;
    }

    EXPECT_TRUE(NoProblems(testing_support::ReaderProblems(id))) << "as the run left it";
    EXPECT_TRUE(NothingLost(before, testing_support::ListBase(id), c.mode));
    EXPECT_TRUE(NoProblems(testing_support::StructureProblems(id))) << "after the next open";

    const auto again = testing_support::RunMendrel({id, c.mode});
    EXPECT_EQ(again.exit_code, 0) << again.out;
    const Listing after = testing_support::ListBase(id);
    EXPECT_TRUE(NothingLost(before, after, c.mode));
    if (std::string(c.mode) == "/subj") {
      EXPECT_FALSE(SplitLeft(after));
      EXPECT_TRUE(NoRequestTwice(after));
    }
    EXPECT_TRUE(NoProblems(testing_support::StructureProblems(id))) << "after a full run";
  }
  std::printf("[ figures  ] %s %s: seed %ld, %ld rounds within %ld us and %ld writes, %d killed "
              "mid-run, %d cut\n",
              c.letter, c.mode, seed, rounds, run_us, writes, killed, cut);
}

INSTANTIATE_TEST_SUITE_P(Formats, RandomKillTest,
                         ::testing::Values(Case{"F", "/subj"}, Case{"J", "/subj"},
                                           Case{"S", "/subj"}, Case{"F", "/date"},
                                           Case{"J", "/date"}, Case{"S", "/date"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           const std::string letter = info.param.letter;
                           return std::string(letter == "F"   ? "Msg"
                                              : letter == "J" ? "Jam"
                                                              : "Squish") +
                                  (info.param.mode == std::string("/subj") ? "Subj" : "Date");
                         });

}  // namespace
}  // namespace faults
