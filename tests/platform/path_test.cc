/*
 * Checks how names given in DOS fashion, with backslashes and in any letter case, are turned into
 * names that exist on a case-sensitive file system. ResolvePath looks at the disk and corrects the
 * spelling, while FullPath works on the text and the current directory alone. PathFits applies the
 * system's length limits, and GetFileId tells whether two names lead to the same file. Tests that
 * change the current directory put it back, since the whole process shares it.
 */
#include "platform/path.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace varkit::platform {
namespace {

namespace fs = std::filesystem;

class PathTest : public testing::Test {
 protected:
  // Creates the file along with any missing parent directories; its content is its own relative
  // name.
  void Touch(const std::string& rel) {
    fs::create_directories(fs::path(dir_ + "/" + rel).parent_path());
    std::ofstream(dir_ + "/" + rel) << rel;
  }
  testing_support::TempDir tmp_;
  const std::string dir_ = tmp_.path();
};

TEST_F(PathTest, FindsNamesWithoutRegardToCase) {
  Touch("mail/NetMail/12.msg");
  Touch("mail/NetMail/netmail.jhr");
  Touch("mail/NetMail/MixedCase.Sqd");
  struct Case {
    std::string given, expected;
  };
  // Each component is looked up in turn, and from the first missing one on the spelling is kept as
  // given. "." and ".." components stay in the result, as does a closing slash.
  for (const Case& c : {
           Case{"mail/NetMail/12.msg", "mail/NetMail/12.msg"},
           Case{"mail/NetMail/12.MSG", "mail/NetMail/12.msg"},
           Case{"mail/NetMail/NETMAIL.JHR", "mail/NetMail/netmail.jhr"},
           Case{"mail/NetMail/mixedcase.sqd", "mail/NetMail/MixedCase.Sqd"},
           Case{"MAIL/netmail/12.Msg", "mail/NetMail/12.msg"},
           Case{"MAIL\\NETMAIL\\12.MSG", "mail/NetMail/12.msg"},
           // What is missing keeps its spelling; what exists is found.
           Case{"MAIL/NETMAIL/13.MSG", "mail/NetMail/13.MSG"},
           Case{"MAIL/NOPE/12.MSG", "mail/NOPE/12.MSG"},
           Case{"MAIL/NETMAIL/", "mail/NetMail/"},
           Case{"mail/./NETMAIL/../NetMail/12.MSG", "mail/./NetMail/../NetMail/12.msg"},
       }) {
    EXPECT_EQ(ResolvePath(dir_ + "/" + c.given), dir_ + "/" + c.expected) << c.given;
  }
}

TEST_F(PathTest, ExactNameWins) {
  Touch("d/a.msg");
  Touch("d/A.MSG");
  Touch("d/a.MSG");
  // Three files differ only in letter case, so an exact match has to be preferred over any other
  // spelling.
  EXPECT_EQ(ResolvePath(dir_ + "/d/A.MSG"), dir_ + "/d/A.MSG");
  EXPECT_EQ(ResolvePath(dir_ + "/d/a.MSG"), dir_ + "/d/a.MSG");
  EXPECT_EQ(ResolvePath(dir_ + "/d/a.msg"), dir_ + "/d/a.msg");
  // No exact spelling: the lower-case form is tried first.
  EXPECT_EQ(ResolvePath(dir_ + "/d/A.msg"), dir_ + "/d/a.msg");
  fs::remove(dir_ + "/d/a.msg");
  // With the lower-case file gone, the upper-case form is the next one tried.
  EXPECT_EQ(ResolvePath(dir_ + "/d/A.msg"), dir_ + "/d/A.MSG");
  fs::remove(dir_ + "/d/A.MSG");
  // Neither lower nor upper case: found by trying the other spellings.
  EXPECT_EQ(ResolvePath(dir_ + "/d/A.msg"), dir_ + "/d/a.MSG");
}

TEST_F(PathTest, OfSeveralOtherSpellingsTheSmallestInByteOrderWins) {
  // Names short enough to try every spelling, and a long one that is
  // looked up by listing: both answer alike.
  for (const std::string name : {"b.msg", "longername.jhr"}) {
    std::string a = name, b = name;
    a[0] = static_cast<char>(a[0] - 'a' + 'A');                  // "B.msg"
    b[name.size() - 1] = static_cast<char>(b.back() - 'a' + 'A');  // "b.msG"
    // The file that should lose is made first, so picking the oldest match would fail. Upper-case
    // letters sort before lower-case ones in byte order, which puts "B.msg" ahead of "b.msG".
    Touch("e/" + b);
    Touch("e/" + a);
    std::string asked = name;
    // Gives "b.Msg" and "loNgername.jhr", spellings that match neither file, and whose lower-case
    // and upper-case forms do not exist either.
    asked[2] = static_cast<char>(asked[2] - 'a' + 'A');
    EXPECT_EQ(ResolvePath(dir_ + "/e/" + asked), dir_ + "/e/" + a) << name;
    EXPECT_EQ(ResolvePath(dir_ + "/e/x" + name), dir_ + "/e/x" + name) << name;  // missing
  }
}

TEST_F(PathTest, RelativeNamesResolveFromTheCurrentDirectory) {
  Touch("Area/X.jdx");
  const fs::path old = fs::current_path();
  fs::current_path(dir_);
  EXPECT_EQ(ResolvePath("AREA/x.JDX"), "Area/X.jdx");
  EXPECT_EQ(ResolvePath("area\\x.jdx"), "Area/X.jdx");
  fs::current_path(old);
}

TEST_F(PathTest, FullPathExpandsLexically) {
  const fs::path old = fs::current_path();
  fs::current_path(dir_);
  // Read back from the system rather than taken from dir_, since the two can differ in spelling if
  // a link lies on the way.
  const std::string cwd = fs::current_path().string();
  struct Case {
    std::string given, expected;
  };
  // An empty name and "." both mean the current directory, repeated slashes become one, and ".."
  // at the root stays there. Letter case is left alone, and a drive such as "C:" is just another
  // component, so "C:\MAIL" ends up below the current directory.
  for (const Case& c : {
           Case{"AREA", cwd + "/AREA"},
           Case{"", cwd},
           Case{".", cwd},
           Case{"./a/../b/", cwd + "/b/"},
           Case{"/", "/"},
           Case{"/..", "/"},
           Case{"/mail//net\\area", "/mail/net/area"},
           Case{"\\mail\\net\\", "/mail/net/"},
           Case{"/a/b/../../..", "/"},
           Case{"C:\\MAIL", cwd + "/C:/MAIL"},
       }) {
    EXPECT_EQ(FullPath(c.given), c.expected) << c.given;
  }
  fs::current_path(old);
}

// What Linux takes: up to PATH_MAX - 1 bytes in all, NAME_MAX in a component.
TEST(PathFitsTest, TakesWhatLinuxTakes) {
  EXPECT_TRUE(PathFits("/tmp/" + std::string(NAME_MAX, 'n')));
  // The backslash has to count as a separator here; taken as an ordinary character it would make
  // one component of NAME_MAX + 2 bytes.
  EXPECT_TRUE(PathFits(std::string(NAME_MAX, 'n') + "\\x"));
  std::string longest;
  while (longest.size() + 201 < PATH_MAX) longest += "/" + std::string(200, 'p');
  // Fills up to exactly PATH_MAX - 1. With a PATH_MAX of 4096 the loop stops at 20 * 201 = 4020
  // bytes, and a slash with 74 letters makes 4095. This last component is short, so one more
  // letter breaks only the limit on the whole path.
  longest += "/" + std::string(PATH_MAX - 2 - longest.size(), 'q');
  ASSERT_EQ(longest.size(), PATH_MAX - 1u);
  EXPECT_TRUE(PathFits(longest));
  // Cleared first so that ENAMETOOLONG can only come from the call below.
  errno = 0;
  EXPECT_FALSE(PathFits(longest + "q"));
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_FALSE(PathFits("/tmp/" + std::string(NAME_MAX + 1, 'n') + "/x"));
  EXPECT_FALSE(PathFits(std::string(NAME_MAX + 1, 'n')));
}

// A current directory longer than PATH_MAX is taken whole, not cut or lost.
TEST_F(PathTest, FullPathTakesACurrentDirectoryOfAnyLength) {
  // An open descriptor leads back at the end without needing any path.
  const int back = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(back, 0);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  const std::string part(250, 'w');
  std::string expected = dir_;
  int depth = 0;
  // Goes well past PATH_MAX, so a fixed buffer of that size could not hold the answer. Each level
  // is entered by its short relative name, because the system would refuse the full path.
  while (expected.size() <= PATH_MAX + 300) {
    ASSERT_EQ(mkdir(part.c_str(), 0777), 0);
    ASSERT_EQ(chdir(part.c_str()), 0);
    expected += "/" + part;
    ++depth;
  }
  // Taken at the deepest point but compared only after the levels are removed, so a wrong answer
  // does not leave the deep tree behind.
  const std::string full = FullPath("area/netmail");
  // Back out, removing the levels by their short relative names.
  for (int i = 0; i < depth; ++i) {
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_EQ(rmdir(part.c_str()), 0);
  }
  ASSERT_EQ(fchdir(back), 0);
  close(back);
  EXPECT_EQ(full, expected + "/area/netmail");
}

TEST_F(PathTest, FileIdRecognisesTheSameFile) {
  Touch("jam/netmail.jhr");
  Touch("jam/other.jhr");
  // A hard link is a second name for the same file, so both must give equal ids although their
  // paths have nothing in common below dir_.
  fs::create_hard_link(dir_ + "/jam/netmail.jhr", dir_ + "/link.jhr");
  FileId a, b, c, d;
  ASSERT_TRUE(GetFileId(dir_ + "/jam/netmail.jhr", &a));
  ASSERT_TRUE(GetFileId(dir_ + "\\JAM\\NETMAIL.JHR", &b));
  ASSERT_TRUE(GetFileId(dir_ + "/link.jhr", &c));
  ASSERT_TRUE(GetFileId(dir_ + "/jam/other.jhr", &d));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_FALSE(a == d);
  EXPECT_FALSE(GetFileId(dir_ + "/jam/missing.jhr", &d));
  // A symbolic link is identified as the file it names; one to nowhere as
  // nothing.
  fs::create_symlink(dir_ + "/jam/netmail.jhr", dir_ + "/jam/named.jhr");
  fs::create_symlink(dir_ + "/jam/nowhere.jhr", dir_ + "/jam/dangling.jhr");
  ASSERT_TRUE(GetFileId(dir_ + "/jam/NAMED.JHR", &d));
  EXPECT_EQ(a, d);
  EXPECT_FALSE(GetFileId(dir_ + "/jam/dangling.jhr", &d));
}

}  // namespace
}  // namespace varkit::platform
