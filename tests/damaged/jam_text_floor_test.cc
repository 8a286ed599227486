// A JAM area whose last headers claim texts far past the end of the text
// file (found by fuzzing): new texts go where the file really ends, so the
// text file grows only by the copies' own texts, and the damaged messages
// stay damaged on every later run.
#include <gtest/gtest.h>

#include <string>

#include "support/byte_fields.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using testing_support::Get32;
using testing_support::ReadFileBytes;

TEST(JamTextFloorTest, ThreeRunsAppendOnlyRealTextsAndPassOverTheDamaged) {
  testing_support::TempDir dir;
  testing_support::CopyTree(std::string(MENDREL_TESTDATA_DIR) + "/jam-text-floor",
                            dir.File("area"));
  const std::string base = dir.File("area/netmail");
  const size_t records_before = ReadFileBytes(base + ".jdx").size() / 8;
  const size_t text_before = ReadFileBytes(base + ".jdt").size();

  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const auto r = testing_support::RunMendrel({"--verbose", "J" + base, "/subj"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    for (const char* number : {"12", "26", "30"}) {
      EXPECT_NE(r.out.find(std::string("Message ") + number +
                           " skipped: (jam) wrong data location"),
                std::string::npos)
          << r.out;
    }
    // The copies' texts lie end to end behind the old end of the file, and
    // the file holds nothing else behind it.
    const std::string jdx = ReadFileBytes(base + ".jdx");
    const std::string jhr = ReadFileBytes(base + ".jhr");
    size_t end = text_before;
    for (size_t k = records_before; k < jdx.size() / 8; ++k) {
      const uint32_t header = Get32(jdx, 8 * k + 4);
      if (header == 0xFFFFFFFF) continue;
      EXPECT_EQ(Get32(jhr, header + 60), end) << "message " << k + 1;
      end += Get32(jhr, header + 64);
    }
    EXPECT_GT(end, text_before);  // the run split something
    EXPECT_EQ(ReadFileBytes(base + ".jdt").size(), end);
  }
}

}  // namespace
