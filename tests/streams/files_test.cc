/*
 * Exercises the path helpers and the directory scanner on a real directory tree. The fixture
 * builds a small tree before each test, and the tests ask for its entries with backslashes,
 * trailing separators or other letter case, expecting them to be found all the same. Several
 * checks look at the disk through std::filesystem as well, because the directory makers answer
 * true even when they made nothing.
 */
#include "streams/files.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <varkit/dir_scanner.h>
#include <varkit/stream_factories.h>
#include "support/temp_dir.h"

namespace varkit {
namespace {

namespace fs = std::filesystem;

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    InstallStreamFactories();
    // Makes Mail on the way to Empty. It has to come first, since an output file stream does not
    // create directories.
    fs::create_directories(dir_ + "/Mail/Empty");
    std::ofstream(dir_ + "/Mail/netmail.jhr") << "x";
    std::ofstream(dir_ + "/Mail/.hidden") << "x";
  }
  // Must stay above dir_: members are initialised in declaration order, and dir_ is built from
  // tmp_.path().
  testing_support::TempDir tmp_;
  const std::string dir_ = tmp_.path();
};

TEST_F(FilesTest, DirectoryExists) {
  struct Case {
    std::string path;
    bool exists;
  };
  for (const Case& c : {
           Case{dir_ + "/Mail", true},           Case{dir_ + "/Mail/", true},
           Case{dir_ + "\\MAIL\\", true},        Case{dir_ + "/mail/empty", true},
           Case{dir_ + "/Mail/Empty/", true},    Case{dir_ + "/Mail/netmail.jhr", false},
           Case{dir_ + "/Mail/netmail.jhr/", false}, Case{dir_ + "/Missing", false},
           Case{"", true},                       Case{"/", true},
       }) {
    EXPECT_EQ(DirectoryExists(c.path), c.exists) << c.path;
  }
}

TEST_F(FilesTest, FileExists) {
  EXPECT_TRUE(FileExists(dir_ + "/Mail/netmail.jhr"));
  EXPECT_TRUE(FileExists(dir_ + "/MAIL/NETMAIL.JHR"));
  EXPECT_TRUE(FileExists(dir_ + "/Mail/Empty"));   // a directory counts
  EXPECT_TRUE(FileExists(dir_ + "/Mail/.hidden"));  // a hidden file too
  EXPECT_FALSE(FileExists(dir_ + "/Mail/netmail.jdx"));
  EXPECT_FALSE(FileExists(dir_ + "/Missing/netmail.jhr"));
}

TEST_F(FilesTest, DeleteFile) {
  // A missing file normally gives ENOENT, so a different value is planted here to show whether the
  // failed delete leaves its own error behind.
  errno = EINTR;
  EXPECT_FALSE(DeleteFile(dir_ + "/Mail/missing.msg"));
  EXPECT_EQ(errno, EINTR);  // a pending error state stays as it was
  EXPECT_FALSE(DeleteFile(dir_ + "/Mail/Empty"));
  EXPECT_TRUE(DeleteFile(dir_ + "\\mail\\NETMAIL.JHR"));
  EXPECT_FALSE(fs::exists(dir_ + "/Mail/netmail.jhr"));
}

TEST_F(FilesTest, MakePathMakesEveryMissingDirectoryOnce) {
  const std::string path = dir_ + "\\A\\B\\C\\";
  EXPECT_TRUE(MakePath(path));
  EXPECT_TRUE(fs::is_directory(dir_ + "/A/B/C"));
  std::ofstream(dir_ + "/A/B/C/keep") << "x";
  EXPECT_TRUE(MakePath(path));
  EXPECT_TRUE(fs::exists(dir_ + "/A/B/C/keep"));
  EXPECT_TRUE(MakePath("/"));
  // Existing directories in another letter case are used, not doubled.
  EXPECT_TRUE(MakePath(dir_ + "/MAIL/EMPTY/Net"));
  EXPECT_TRUE(fs::is_directory(dir_ + "/Mail/Empty/Net"));
  // On a case-sensitive file system this would find a second directory made beside Mail.
  EXPECT_FALSE(fs::exists(dir_ + "/MAIL"));
  // Under a file nothing can be made, and still the answer is true.
  EXPECT_TRUE(MakePath(dir_ + "/Mail/netmail.jhr/sub"));
  EXPECT_TRUE(MakeDirectory(dir_ + "/Mail/netmail.jhr/sub"));
}

TEST_F(FilesTest, MakeDirectoryIgnoresFailures) {
  EXPECT_TRUE(MakeDirectory(dir_ + "/New/"));
  EXPECT_TRUE(fs::is_directory(dir_ + "/New"));
  EXPECT_TRUE(MakeDirectory(dir_ + "/New"));
  EXPECT_TRUE(MakeDirectory(dir_ + "/x/y/z"));  // no parents: fails quietly
  EXPECT_FALSE(fs::exists(dir_ + "/x"));
  EXPECT_TRUE(MakeDirectory("/"));
}

TEST_F(FilesTest, DirectoryOf) {
  const fs::path old = fs::current_path();
  // The working directory belongs to the whole process, so it is put back below. The checks in
  // between use EXPECT, which carries on after a failure, so the restore still runs.
  fs::current_path(dir_ + "/Mail");
  const std::string cwd = fs::current_path().string();
  EXPECT_EQ(DirectoryOf("AREA"), cwd);
  EXPECT_EQ(DirectoryOf("..\\x\\AREA"), fs::path(cwd).parent_path().string() + "/x");
  fs::current_path(old);
  EXPECT_EQ(DirectoryOf("/mail/area"), "/mail");
  // After a trailing separator the last name is empty, so only that separator goes and area stays.
  EXPECT_EQ(DirectoryOf("\\mail\\area\\"), "/mail/area");
  EXPECT_EQ(DirectoryOf("/x"), "");
}

TEST_F(FilesTest, ScannerReportsWhatTheSearchFound) {
  std::unique_ptr<DirScanner> scanner = NewDirScanner();
  // The pattern's letter case differs from the disk's, yet Name comes back as spelled on disk.
  ASSERT_TRUE(scanner->FindFirst(dir_ + "/mail/*.JHR", 0x21));
  EXPECT_EQ(scanner->Name, "netmail.jhr");
  EXPECT_EQ(scanner->Attr, kAttrArchive);
  EXPECT_EQ(scanner->Size, 1u);
  EXPECT_NE(scanner->Time, 0u);
  EXPECT_FALSE(scanner->FindNext());
  // At the end the fields keep what the last entry left.
  EXPECT_EQ(scanner->Name, "netmail.jhr");
  scanner->FindClose();
  EXPECT_FALSE(scanner->FindFirst(dir_ + "/mail/*.MSG", 0x21));
}

}  // namespace
}  // namespace varkit
