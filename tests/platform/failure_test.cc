// The record of the system's last refusal: which one is kept when an
// operation meets several, and how it reads.
#include <varkit/platform/failure.h>

#include <errno.h>
#include <gtest/gtest.h>

#include "platform/failure_noted.h"
#include "platform/file.h"
#include "support/temp_dir.h"

namespace {

using varkit::platform::Access;
using varkit::platform::File;
using varkit::platform::Sharing;
using testing_support::TempDir;

TEST(FailureTest, TheFirstTellingRefusalIsKeptUntilAFileOpens) {
  TempDir dir;
  testing_support::WriteFileBytes(dir.File("there"), "x");
  varkit::platform::ForgetFailure();
  EXPECT_EQ(varkit::platform::DescribeFailure(), "");

  EXPECT_EQ(File::Open(dir.File("gone"), Access::kRead, Sharing::kCompatible), nullptr);
  EXPECT_EQ(varkit::platform::DescribeFailure(), dir.File("gone") + ": No such file or directory");
  // A refusal that says more wins over "no such file", and stays.
  EXPECT_EQ(File::Open(dir.path(), Access::kReadWrite, Sharing::kCompatible), nullptr);
  EXPECT_EQ(varkit::platform::LastFailure().error, EISDIR);
  EXPECT_EQ(File::Open(dir.File("other"), Access::kRead, Sharing::kCompatible), nullptr);
  EXPECT_EQ(varkit::platform::DescribeFailure(), dir.path() + ": is a directory");

  // A file that opens means the operation got past what failed before.
  EXPECT_NE(File::Open(dir.File("there"), Access::kRead, Sharing::kCompatible), nullptr);
  EXPECT_EQ(varkit::platform::DescribeFailure(), "");
}

TEST(FailureTest, ALockHeldElsewhereSaysSo) {
  TempDir dir;
  testing_support::WriteFileBytes(dir.File("area"), "x");
  auto holder = File::Open(dir.File("area"), Access::kReadWrite, Sharing::kDenyWrite);
  ASSERT_NE(holder, nullptr);
  varkit::platform::ForgetFailure();
  // Our locks belong to the open file, so a second open of this process
  // meets the first as another holder would, and the lock names no process.
  EXPECT_EQ(File::Open(dir.File("area"), Access::kReadWrite, Sharing::kDenyWrite), nullptr);
  EXPECT_TRUE(varkit::platform::LastFailure().locked);
  EXPECT_EQ(varkit::platform::DescribeFailure(), dir.File("area") + ": locked by another process");
  varkit::platform::ForgetFailure();
}

// The flag the walks test in place of the record says what the record
// says, after every kind of note and after what clears it.
TEST(FailureTest, TheNotedFlagFollowsTheRecord) {
  using varkit::platform::failure_noted;
  const auto holds_refusal = [] {
    const varkit::platform::SystemFailure& last = varkit::platform::LastFailure();
    return last.error != 0 || last.locked;
  };
  TempDir dir;
  testing_support::WriteFileBytes(dir.File("there"), "x");
  varkit::platform::ForgetFailure();
  EXPECT_FALSE(failure_noted);

  varkit::platform::NoteFailure(dir.File("a"), 0);  // no refusal
  EXPECT_FALSE(failure_noted);
  EXPECT_FALSE(holds_refusal());
  const auto notes = {
      +[](const std::string& p) { varkit::platform::NoteFailure(p, EACCES); },
      +[](const std::string& p) { varkit::platform::NoteLockConflict(p, 0); },
      +[](const std::string& p) { varkit::platform::NoteNotAFile(p, ELOOP, "is a symbolic link"); },
  };
  for (const auto& note : notes) {
    note(dir.File("a"));
    EXPECT_TRUE(failure_noted);
    EXPECT_TRUE(holds_refusal());
    varkit::platform::ForgetFailure();
    EXPECT_FALSE(failure_noted);
    EXPECT_FALSE(holds_refusal());
    EXPECT_EQ(varkit::platform::DescribeFailure(), "");
  }
  // Met on the way by a real open, and cleared by a file that opens.
  EXPECT_EQ(File::Open(dir.File("gone"), Access::kRead, Sharing::kCompatible), nullptr);
  EXPECT_TRUE(failure_noted);
  varkit::platform::ForgetNotedFailure();
  EXPECT_FALSE(failure_noted);
  EXPECT_EQ(File::Open(dir.File("gone"), Access::kRead, Sharing::kCompatible), nullptr);
  EXPECT_NE(File::Open(dir.File("there"), Access::kRead, Sharing::kCompatible), nullptr);
  EXPECT_FALSE(failure_noted);
  EXPECT_FALSE(holds_refusal());
}

}  // namespace
