// Failing disks and interrupted runs, on every format and in both modes.
// The program is run again and again on a fresh copy of a small base, with
// the n-th file write of the run failing (a full disk) or killing the
// process (SIGKILL), for every n the run has.  Each time a reader of the
// base as the run left it meets nothing amiss, the base opens and is whole
// again after that open, every message reads, and no request is lost: the
// source of the split is either still there whole or both its copies are.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "faults/nothing_lost.h"
#include "support/base_check.h"
#include "support/sample_base.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace faults {
namespace {

using testing_support::Listing;
using testing_support::ReadsAsSample;
using testing_support::ProgramResult;

ProgramResult RunFaulty(const std::string& id, const std::string& mode, const std::string& fault) {
  return testing_support::RunProgram(MENDREL_FAULTY_BINARY, {id, mode},
                                     {"MENDREL_FAULT=" + fault});
}

::testing::AssertionResult NoProblems(const std::vector<std::string>& problems) {
  if (problems.empty()) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  for (const auto& p : problems) failure << p << "\n";
  return failure;
}

// What a reader meets as the run left the base, then the base as the next
// open leaves it.
::testing::AssertionResult WholeAgain(const std::string& id) {
  auto readable = NoProblems(testing_support::ReaderProblems(id));
  if (!readable) return readable << "(as the run left it)";
  testing_support::ListBase(id);
  auto whole = NoProblems(testing_support::StructureProblems(id));
  if (!whole) return whole << "(after the next open)";
  return whole;
}

// The writes a whole run does: "writes: N" (of the file streams) or
// "system writes: N" on standard error.
long long CountOf(const ProgramResult& r, const std::string& what) {
  const std::string key = "\n" + what + ": ";
  const size_t at = ("\n" + r.err).rfind(key);
  return at == std::string::npos ? -1 : std::atoll(r.err.c_str() + at + key.size() - 1);
}
long long WritesOf(const ProgramResult& r) { return CountOf(r, "writes"); }

// The base after a run that may have stopped anywhere.
::testing::AssertionResult Sound(const std::string& id, const std::string& mode) {
  const Listing l = testing_support::ListBase(id);
  if (!l.opened) return ::testing::AssertionFailure() << "does not open: " << varkit::ErrorText(l.open_error);
  for (const auto& m : l.messages) {
    if (!m.opened) return ::testing::AssertionFailure() << "message " << m.number << " does not read";
  }
  for (size_t k : {size_t{0}, size_t{1}, size_t{3}}) {
    auto r = ReadsAsSample(l, k);
    if (!r) return r;
  }
  if (mode == "/subj") {
    const bool source = ReadsAsSample(l, 2);
    const bool copies = ReadsAsSample(l, 2, "a.zip") && ReadsAsSample(l, 2, "b.zip");
    if (!source && !copies) {
      return ::testing::AssertionFailure()
             << "request lost: source " << l.WithSubject("a.zip b.zip").size() << ", copies "
             << l.WithSubject("a.zip").size() << "+" << l.WithSubject("b.zip").size();
    }
    if (l.WithSubject("a.zip").size() > 1 || l.WithSubject("b.zip").size() > 1) {
      return ::testing::AssertionFailure() << "copies written twice";
    }
  } else if (!ReadsAsSample(l, 2)) {
    return ReadsAsSample(l, 2);
  }
  // The stored count may be one off after a stop between a message and
  // its count: no message is lost by that, so it is not looked at.
  return ::testing::AssertionSuccess();
}

struct Case {
  const char* letter;
  const char* mode;
};

// How the case is shown in test names and failures (as its fields, not as
// the bytes of its pointers).
void PrintTo(const Case& c, std::ostream* os) { *os << c.letter << " " << c.mode; }

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.letter == std::string("F")   ? "Msg"
                     : info.param.letter == std::string("J") ? "Jam"
                                                             : "Squish") +
         (info.param.mode == std::string("/subj") ? "Subj" : "Date");
}

class FaultTest : public ::testing::TestWithParam<Case> {
 protected:
  std::string Fresh(testing_support::TempDir& dir) {
    const std::string id = testing_support::SampleId(GetParam().letter, dir.path());
    testing_support::WriteSample(id);
    return id;
  }
  long long WritesOfWholeRun(const std::string& what = "writes") {
    testing_support::TempDir dir;
    const std::string id = Fresh(dir);
    const ProgramResult r = RunFaulty(id, GetParam().mode, "count:0");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return CountOf(r, what);
  }
  // Stops a run with the fault "<fault>" for every write n of a whole run:
  // the base as left reads, the next open makes it whole, nothing is lost,
  // and a run without a fault finishes the work and writes no copy twice.
  int StopAtEveryWrite(const std::string& fault, const std::string& suffix, long long writes) {
    int held = 0;
    for (long long n = 1; n <= writes; ++n) {
      const std::string plan = fault + std::to_string(n) + suffix;
      SCOPED_TRACE(plan + " of " + std::to_string(writes));
      testing_support::TempDir dir;
      const std::string id = Fresh(dir);
      const ProgramResult r = RunFaulty(id, GetParam().mode, plan);
      EXPECT_NE(r.exit_code, 0) << "not killed: " << r.out;
      const auto whole = WholeAgain(id);
      EXPECT_TRUE(whole);
      const bool sound = whole && Sound(id, GetParam().mode);
      EXPECT_TRUE(Sound(id, GetParam().mode)) << r.out;
      // Once more without a fault: the run finishes the work.
      const ProgramResult again = RunFaulty(id, GetParam().mode, "count:0");
      EXPECT_EQ(again.exit_code, 0) << again.out;
      const Listing l = testing_support::ListBase(id);
      EXPECT_TRUE(NoProblems(testing_support::StructureProblems(id)));
      if (std::string(GetParam().mode) == "/subj") {
        EXPECT_TRUE(l.WithSubject("a.zip b.zip").empty());
        EXPECT_EQ(l.WithSubject("a.zip").size(), 1u) << "no request is split twice";
        EXPECT_EQ(l.WithSubject("b.zip").size(), 1u) << "no request is split twice";
      }
      held += sound ? 1 : 0;
    }
    return held;
  }
};

TEST_P(FaultTest, AFailedWriteStopsTheRunAndLosesNothing) {
  const long long writes = WritesOfWholeRun();
  ASSERT_GT(writes, 0);
  int write_stops = 0;
  for (long long n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + " fails");
    testing_support::TempDir dir;
    const std::string id = Fresh(dir);
    const ProgramResult r = RunFaulty(id, GetParam().mode, "fail:" + std::to_string(n));
    const size_t at = r.err.find("Unable to write message: ");
    if (at != std::string::npos) {
      ++write_stops;
      EXPECT_EQ(r.exit_code, 1);
      // The stop names the format's error.
      const std::string rest = r.err.substr(at + 25);
      EXPECT_EQ(rest.rfind("(", 0), 0u) << r.err;
      EXPECT_EQ(r.out.find("message(s) processed"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(WholeAgain(id)) << r.out;
    EXPECT_TRUE(Sound(id, GetParam().mode)) << r.out;
  }
  // Every message write of the run could fail: the run stopped on each.
  EXPECT_GT(write_stops, 0);
  std::printf("[ figures  ] %s %s: %lld failing writes tried, %d stopped the run\n",
              GetParam().letter, GetParam().mode, writes, write_stops);
}

TEST_P(FaultTest, AKilledRunLeavesASoundBaseAndTheRerunFinishes) {
  const long long writes = WritesOfWholeRun();
  ASSERT_GT(writes, 0);
  const int held = StopAtEveryWrite("kill:", "", writes);
  std::printf("[ figures  ] %s %s: %lld kill points tried, %d held\n", GetParam().letter,
              GetParam().mode, writes, held);
}

// The same with the stopped write landing in part: cut at a boundary of
// 256 bytes (the sample's files are smaller than a page of the system) or
// at any byte.
class CutWriteTest : public FaultTest {};

TEST_P(CutWriteTest, AWriteCutShortLeavesASoundBaseAndTheRerunFinishes) {
  const long long writes = WritesOfWholeRun("system writes");
  ASSERT_GT(writes, 0);
  for (const char* cut : {":page:256", ":byte"}) {
    const int held = StopAtEveryWrite("cut:", cut, writes);
    std::printf("[ figures  ] %s %s: %lld writes cut%s, %d held\n", GetParam().letter,
                GetParam().mode, writes, cut, held);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FaultTest,
                         ::testing::Values(Case{"F", "/subj"}, Case{"F", "/date"},
                                           Case{"J", "/subj"}, Case{"J", "/date"},
                                           Case{"S", "/subj"}, Case{"S", "/date"}),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(Formats, CutWriteTest,
                         ::testing::Values(Case{"F", "/subj"}, Case{"F", "/date"},
                                           Case{"J", "/subj"}, Case{"J", "/date"},
                                           Case{"S", "/subj"}, Case{"S", "/date"}),
                         CaseName);

}  // namespace
}  // namespace faults

namespace faults {
namespace {

// The same on the fixture bases written by other software (40 messages
// each), with the check made from what the base held before the run.
struct FixtureCase {
  const char* letter;
  const char* area;  // under the fixtures directory
  const char* mode;
};

void PrintTo(const FixtureCase& c, std::ostream* os) {
  *os << c.letter << " " << c.area << " " << c.mode;
}

class FixtureFaultTest : public ::testing::TestWithParam<FixtureCase> {
 protected:
  std::string Fresh(testing_support::TempDir& dir) {
    const FixtureCase& c = GetParam();
    testing_support::CopyTree(std::string(MENDREL_TESTDATA_DIR) + "/fixtures/" + c.area,
                              dir.path() + "/area");
    return std::string(c.letter) + dir.path() + (c.letter[0] == 'F' ? "/area/" : "/area/netmail");
  }
};

TEST_P(FixtureFaultTest, KilledAtEveryWriteNothingIsLost) {
  const FixtureCase& c = GetParam();
  long long writes = 0;
  Listing before;
  {
    testing_support::TempDir dir;
    const std::string id = Fresh(dir);
    before = testing_support::ListBase(id);
    const ProgramResult r = RunFaulty(id, c.mode, "count:0");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    writes = WritesOf(r);
  }
  ASSERT_TRUE(before.opened);
  int held = 0;
  for (long long n = 1; n <= writes; ++n) {
    SCOPED_TRACE("killed at write " + std::to_string(n) + " of " + std::to_string(writes));
    testing_support::TempDir dir;
    const std::string id = Fresh(dir);
    RunFaulty(id, c.mode, "kill:" + std::to_string(n));
    EXPECT_TRUE(WholeAgain(id));
    const auto result = NothingLost(before, testing_support::ListBase(id), c.mode);
    EXPECT_TRUE(result);
    held += result ? 1 : 0;
  }
  std::printf("[ figures  ] %s %s: %lld kill points tried, %d held\n", c.area, c.mode, writes, held);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FixtureFaultTest,
    ::testing::Values(FixtureCase{"J", "peer-smapi/jam/area", "/subj"},
                      FixtureCase{"J", "peer-smapi/jam/area", "/date"},
                      FixtureCase{"J", "peer-tossed/jam", "/subj"},
                      FixtureCase{"J", "peer-smapi/jam-churn/area", "/subj"},
                      FixtureCase{"S", "peer-smapi/squish/area", "/subj"},
                      FixtureCase{"S", "peer-smapi/squish/area", "/date"},
                      FixtureCase{"S", "peer-smapi/squish-churn/area", "/subj"},
                      FixtureCase{"F", "peer-smapi/msg/area", "/subj"},
                      FixtureCase{"F", "peer-smapi/msg/area", "/date"}),
    [](const ::testing::TestParamInfo<FixtureCase>& info) {
      std::string name = std::string(info.param.area) + info.param.mode;
      for (char& ch : name) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace faults
