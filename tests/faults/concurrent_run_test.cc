// Two processes on one JAM or Squish area at once: the one that came second
// is refused with the open error while the first holds the area, the first
// finishes its work, and the area is consistent afterwards.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/base_check.h"
#include "support/sample_base.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace faults {
namespace {

using testing_support::ProgramResult;

struct Pair {
  const char* letter;
  const char* first_mode;   // holds the area, paused at its first write
  const char* second_mode;  // started meanwhile
};

// How the case is shown in test names and failures (as its fields, not as
// the bytes of its pointers).
void PrintTo(const Pair& p, std::ostream* os) {
  *os << p.letter << " " << p.first_mode << " then " << p.second_mode;
}

class ConcurrentRunTest : public ::testing::TestWithParam<Pair> {};

TEST_P(ConcurrentRunTest, TheSecondIsRefusedAndTheAreaStaysConsistent) {
  const Pair& p = GetParam();
  testing_support::TempDir dir;
  const std::string id = testing_support::SampleId(p.letter, dir.path());
  testing_support::WriteSample(id);
  const std::string flag = dir.File("paused");

  ProgramResult first;
  std::thread runner([&] {
    first = testing_support::RunProgram(MENDREL_FAULTY_BINARY, {id, p.first_mode},
                                        {"MENDREL_FAULT=pause:1", "MENDREL_PAUSE_FILE=" + flag});
  });
  for (int i = 0; i < 1000 && !std::filesystem::exists(flag); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(std::filesystem::exists(flag)) << "the first run never reached its first write";
  const ProgramResult second = testing_support::RunMendrel({id, p.second_mode});
  std::filesystem::remove(flag);
  runner.join();

  EXPECT_NE(second.err.find("Unable to open messagebase: "), std::string::npos) << second.err;
  // Our own lock belongs to the open file, which names no process.
  EXPECT_NE(second.err.find(": locked by another process\n"), std::string::npos) << second.err;
  EXPECT_EQ(second.exit_code, 75);
  EXPECT_EQ(first.exit_code, 0) << first.out;
  EXPECT_NE(first.out.find("message(s) processed"), std::string::npos) << first.out;

  // The first run's work, and nothing else.
  const testing_support::Listing l = testing_support::ListBase(id);
  ASSERT_TRUE(l.opened);
  for (const auto& m : l.messages) EXPECT_TRUE(m.opened) << m.number;
  EXPECT_TRUE(testing_support::ReadsAsSample(l, 0));
  EXPECT_TRUE(testing_support::ReadsAsSample(l, 1));
  EXPECT_TRUE(testing_support::ReadsAsSample(l, 3));
  if (std::string(p.first_mode) == "/subj") {
    EXPECT_TRUE(testing_support::ReadsAsSample(l, 2, "a.zip"));
    EXPECT_TRUE(testing_support::ReadsAsSample(l, 2, "b.zip"));
    EXPECT_TRUE(l.WithSubject("a.zip b.zip").empty());
  } else {
    EXPECT_TRUE(testing_support::ReadsAsSample(l, 2));
    EXPECT_GE(l.WithSubject("Re: files").at(0)->written.Year, 2026);
  }
  EXPECT_EQ(l.count, static_cast<int32_t>(l.messages.size()));
  EXPECT_EQ(testing_support::StructureProblems(id), std::vector<std::string>{});
}

// Both started together, again and again: each run either works or is
// refused at open; the split happens exactly once.
TEST_P(ConcurrentRunTest, StartedTogetherEachWorksOrIsRefused) {
  const Pair& p = GetParam();
  int refused = 0;
  for (int round = 0; round < 10; ++round) {
    testing_support::TempDir dir;
    const std::string id = testing_support::SampleId(p.letter, dir.path());
    testing_support::WriteSample(id);
    ProgramResult a;
    std::thread runner([&] { a = testing_support::RunMendrel({id, p.first_mode}); });
    const ProgramResult b = testing_support::RunMendrel({id, p.second_mode});
    runner.join();
    for (const ProgramResult* r : {static_cast<const ProgramResult*>(&a), &b}) {
      const bool worked = r->exit_code == 0 && r->out.find("message(s) processed") != std::string::npos;
      const bool was_refused =
          r->exit_code == 75 && r->err.find("Unable to open messagebase: ") != std::string::npos;
      EXPECT_TRUE(worked || was_refused) << r->out << r->err;
      refused += was_refused ? 1 : 0;
    }
    const testing_support::Listing l = testing_support::ListBase(id);
    ASSERT_TRUE(l.opened);
    for (const auto& m : l.messages) EXPECT_TRUE(m.opened) << m.number;
    EXPECT_TRUE(testing_support::ReadsAsSample(l, 0));
    EXPECT_TRUE(testing_support::ReadsAsSample(l, 1));
    EXPECT_TRUE(testing_support::ReadsAsSample(l, 3));
    const bool split = testing_support::ReadsAsSample(l, 2, "a.zip") && testing_support::ReadsAsSample(l, 2, "b.zip") &&
                       l.WithSubject("a.zip b.zip").empty();
    EXPECT_TRUE(split || testing_support::ReadsAsSample(l, 2));
    EXPECT_EQ(testing_support::StructureProblems(id), std::vector<std::string>{});
  }
  std::printf("[ figures  ] %s %s + %s started together 10 times: %d runs refused\n", p.letter,
              p.first_mode, p.second_mode, refused);
}

INSTANTIATE_TEST_SUITE_P(Areas, ConcurrentRunTest,
                         ::testing::Values(Pair{"J", "/subj", "/date"}, Pair{"J", "/date", "/subj"},
                                           Pair{"S", "/subj", "/date"}, Pair{"S", "/date", "/subj"},
                                           Pair{"J", "/subj", "/subj"}, Pair{"S", "/subj", "/subj"}),
                         [](const ::testing::TestParamInfo<Pair>& info) {
                           auto name = [](const char* m) {
                             return std::string(m) == "/subj" ? "Subj" : "Date";
                           };
                           return std::string(info.param.letter[0] == 'J' ? "Jam" : "Squish") +
                                  name(info.param.first_mode) + "Then" +
                                  name(info.param.second_mode);
                         });

}  // namespace
}  // namespace faults
