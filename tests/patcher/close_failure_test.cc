// Closing a JAM or Squish base writes what it still holds (the fixed or base
// header, gathered header rewrites): a write that fails there stops the run
// as a failed write during the walk does, not with a report of success.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ProgramResult;

ProgramResult RunFaulty(const std::string& id, const std::string& fault) {
  return testing_support::RunProgram(MENDREL_FAULTY_BINARY, {id, "/date"},
                                     {"MENDREL_FAULT=" + fault});
}

long long WritesOf(const ProgramResult& r) {
  const size_t at = r.err.rfind("writes: ");
  return at == std::string::npos ? -1 : std::atoll(r.err.c_str() + at + 8);
}

TEST(CloseFailureTest, TheLastWriteFailingStopsTheRun) {
  for (const char* letter : {"J", "S"}) {
    SCOPED_TRACE(letter);
    long long writes = 0;
    {
      testing_support::TempDir dir;
      const std::string id = testing_support::SampleId(letter, dir.path());
      testing_support::WriteSample(id);
      const ProgramResult whole = RunFaulty(id, "count:0");
      ASSERT_EQ(whole.exit_code, 0) << whole.out;
      writes = WritesOf(whole);
    }
    ASSERT_GT(writes, 0);
    testing_support::TempDir dir;
    const std::string id = testing_support::SampleId(letter, dir.path());
    testing_support::WriteSample(id);
    const ProgramResult r = RunFaulty(id, "fail:" + std::to_string(writes));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_NE(r.err.find("Unable to write message: ("), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("message(s) processed"), std::string::npos) << r.out;
  }
}

}  // namespace
