// A base's files hold at most 2 GiB (31-bit positions).  A text file that
// is full makes the copies of /subj fail as a full disk does: reported, the
// source kept, nothing written where an earlier text lies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <string>

#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ListBase;
using testing_support::RunMendrel;
using testing_support::TempDir;

TEST(LargestFileTest, JamCopiesDoNotFitBehindAFullTextFile) {
  TempDir dir;
  const std::string id = "J" + dir.File("netmail");
  testing_support::SampleMessage m{"Anna", "FileServer", "a.zip b.zip", {2, 5030, 4, 0},
                                   {2, 5020, 1, 0}, "Please send both.\r"};
  testing_support::WriteSample(id, {m});
  // The text file grows, sparse, to a few bytes short of the largest size.
  const std::string text_file = dir.File("netmail.jdt");
  const auto full = static_cast<off_t>(std::numeric_limits<int32_t>::max()) - 8;
  ASSERT_EQ(truncate(text_file.c_str(), full), 0);

  const auto r = RunMendrel({id, "/subj"});
  EXPECT_NE(r.exit_code, 0) << r.out;
  EXPECT_NE(r.err.find("Unable to write message"), std::string::npos) << r.err;
  EXPECT_LE(std::filesystem::file_size(text_file), static_cast<uintmax_t>(full) + 8);

  const auto listing = ListBase(id);
  ASSERT_TRUE(listing.opened);
  EXPECT_EQ(listing.WithSubject("a.zip b.zip").size(), 1u);
  EXPECT_TRUE(listing.WithSubject("a.zip").empty());
  EXPECT_TRUE(listing.WithSubject("b.zip").empty());
}

}  // namespace
