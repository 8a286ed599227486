/*
 * Checks which entries can be opened or created as files, and with what permissions a new file
 * ends up, against real entries in a temporary directory. A refused open or create returns null
 * and leaves its reason in a failure record, so ForgetFailure runs before a call whose reason is
 * compared; otherwise an older failure could satisfy the check. A new file starts private to its
 * owner, and ModelOf followed by Shape then gives it the permissions of a model.
 */
#include "platform/file.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include <varkit/platform/failure.h>

namespace varkit::platform {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// What a name holds when a regular file is wanted: refused, with what it is
// as the reason, without waiting for a pipe's writer and without touching
// what a link leads to.
TEST(FileTest, OnlyARegularFileIsOpenedAndNeverThroughALink) {
  TempDir dir;
  WriteFileBytes(dir.File("target"), "kept");
  fs::create_symlink(dir.File("target"), dir.File("link"));
  // The link's target is never made: a create that followed the link would leave "nowhere" behind,
  // which the check after the loop would see.
  fs::create_symlink(dir.File("nowhere"), dir.File("dangling"));
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  fs::create_directory(dir.File("dir"));
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {{"link", "is a symbolic link"},
               {"dangling", "is a symbolic link"},
               {"pipe", "is a named pipe"},
               {"dir", "is a directory"}};
  for (const auto& c : cases) {
    for (Access access : {Access::kRead, Access::kReadWrite}) {
      ForgetFailure();
      EXPECT_EQ(File::Open(dir.File(c.name), access, Sharing::kCompatible), nullptr) << c.name;
      EXPECT_EQ(DescribeFailure(), dir.File(c.name) + ": " + c.reason);
    }
    ForgetFailure();
    EXPECT_EQ(File::Create(dir.File(c.name), Sharing::kCompatible, false), nullptr) << c.name;
    EXPECT_EQ(DescribeFailure(), dir.File(c.name) + ": " + c.reason);
    // An exclusive create is refused for these names too; here only the null result is checked,
    // not the reason.
    EXPECT_EQ(File::Create(dir.File(c.name), Sharing::kCompatible, true), nullptr) << c.name;
  }
  EXPECT_EQ(ReadFileBytes(dir.File("target")), "kept");
  EXPECT_FALSE(fs::exists(dir.File("nowhere")));
  // The same target opens under its own name, so the refusals above come from the link and not
  // from the file.
  EXPECT_NE(File::Open(dir.File("target"), Access::kRead, Sharing::kCompatible), nullptr);
}

TEST(FileTest, AnExclusiveCreateTakesOnlyANewName) {
  TempDir dir;
  WriteFileBytes(dir.File("old"), "old bytes");
  ForgetFailure();
  EXPECT_EQ(File::Create(dir.File("old"), Sharing::kCompatible, true), nullptr);
  EXPECT_EQ(LastFailure().error, EEXIST);
  EXPECT_EQ(ReadFileBytes(dir.File("old")), "old bytes");
  // Without it, an existing regular file is emptied.
  auto emptied = File::Create(dir.File("old"), Sharing::kCompatible, false);
  ASSERT_NE(emptied, nullptr);
  EXPECT_EQ(emptied->Size(), 0);
  auto made = File::Create(dir.File("new"), Sharing::kCompatible, true);
  ASSERT_NE(made, nullptr);
  struct stat st {};
  ASSERT_EQ(stat(dir.File("new").c_str(), &st), 0);
  // Its owner's alone until it is shaped.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(FileTest, ANewFileIsShapedLikeAFileOrADirectoryOfTheBase) {
  TempDir dir;
  WriteFileBytes(dir.File("model"), "");
  chmod(dir.File("model").c_str(), 0640);
  fs::create_directory(dir.File("spool"));
  chmod(dir.File("spool").c_str(), 02770);
  const struct {
    std::string model;
    unsigned mode;
  } cases[] = {{dir.File("model"), 0640}, {dir.File("spool"), 0660}};
  int n = 0;
  for (const auto& c : cases) {
    FileModel model;
    ASSERT_TRUE(ModelOf(c.model, &model));
    // Each case needs a name of its own, since the exclusive create refuses an existing one.
    const std::string name = dir.File("made" + std::to_string(n++));
    auto file = File::Create(name, Sharing::kCompatible, true);
    ASSERT_NE(file, nullptr);
    file->Shape(model);
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    // The mask 07777 keeps the set-ID and sticky bits in view, so a set-group-ID bit copied from
    // the spool directory would fail here.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.model;
  }
  FileModel unused;
  fs::create_symlink(dir.File("model"), dir.File("link"));
  EXPECT_FALSE(ModelOf(dir.File("link"), &unused));
  EXPECT_FALSE(ModelOf(dir.File("missing"), &unused));
}

}  // namespace
}  // namespace varkit::platform
