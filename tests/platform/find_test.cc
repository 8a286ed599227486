/*
 * Checks DOS-style file searching over a Unix directory: how patterns match names, how times are
 * packed, and which entries a search mask lets through. The pattern and time helpers are tested
 * alone first; the remaining tests search a small tree that the fixture builds anew for each of
 * them. A search starts with First, which takes the pattern and mask and fills in the first entry,
 * and goes on with Next until that returns false. The later tests compare a full search with one
 * that asks for names and kinds only, and cover letter case in the directory part.
 */
#include "platform/find.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "support/temp_dir.h"

namespace varkit::platform {
namespace {

namespace fs = std::filesystem;

TEST(DosPatternTest, MatchesAsDosDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  for (const Case& c : {
           Case{"*.*", "12.msg", true},        Case{"*.*", "noext", true},
           Case{"*.*", ".", true},             Case{"*.*", "..", true},
           Case{"*.*", "a.b.c", true},         Case{"*.MSG", "12.msg", true},
           Case{"*.MSG", "12.MsG", true},      Case{"*.MSG", "12.msgx", false},
           Case{"*.MSG", "12", false},         Case{"*.MSG", "a.b.msg", true},
           Case{"*.MSG", ".", false},          Case{"*", "noext", true},
           Case{"*", "12.msg", false},         Case{"*.", "noext", true},
           Case{"*.", "12.msg", false},        Case{"?.MSG", "1.msg", true},
           Case{"?.MSG", "12.msg", false},     Case{"??.MSG", "1.msg", true},
           Case{"1?.M?G", "12.msg", true},     Case{"A*Z.MSG", "abc.msg", true},
           Case{"NETMAIL.JHR", "netmail.jhr", true},
           Case{"NETMAIL.JHR", "netmail.jhrx", false},
           Case{"NETMAIL.*", "netmail", true}, Case{"NETMAIL.*", "netmail.jdx", true},
           Case{"12.MSG", "12.msg", true},     Case{"12.MSG", "112.msg", false},
       }) {
    EXPECT_EQ(MatchesDosPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  }
}

TEST(DosTimeTest, PacksLocalTimeAndClamps) {
  tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 17;
  t.tm_hour = 13;
  t.tm_min = 45;
  t.tm_sec = 31;
  // A negative value lets mktime work out whether daylight saving time applies, so the hour comes
  // back as 13 in the local zone.
  t.tm_isdst = -1;
  const uint32_t packed = DosTimeOf(mktime(&t));
  // The upper half is the date: years since 1980 (2024 gives 44) from bit 9, the month counted
  // from 1 (tm_mon 2 gives 3) from bit 5, then the day.
  EXPECT_EQ(packed >> 16, (44u << 9) | (3u << 5) | 17u);
  // The lower half is the time. Seconds are stored in steps of two, so 31 becomes 15 and the odd
  // second is lost.
  EXPECT_EQ(packed & 0xFFFF, (13u << 11) | (45u << 5) | 15u);
  // The year field cannot go below 1980, so earlier moments get the first date it can hold: year
  // 0, month 1, day 1.
  EXPECT_EQ(DosTimeOf(0) >> 16, (0u << 9) | (1u << 5) | 1u);  // before 1980
}

// Builds a directory holding plain files in both letter cases, hidden entries, directories, a pipe
// and a link to nowhere, so that each mask bit under test has something to add or leave out.
class DirSearchTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"1.msg", "2.MSG", ".hidden.msg", "notes.txt", "noext", "big.msg"}) {
      std::ofstream(dir_ + "/" + f) << "x";
    }
    // Opening the stream again empties the file first, so its size is exactly 1234 and does not
    // include the "x" written above.
    std::ofstream(dir_ + "/big.msg") << std::string(1234, 'b');
    fs::create_directory(dir_ + "/sub.msg");
    fs::create_directory(dir_ + "/.git");
    mkfifo((dir_ + "/pipe.msg").c_str(), 0600);
    fs::create_symlink(dir_ + "/nowhere", dir_ + "/dangling.msg");
  }

  // Collects the names of a whole search. The set loses the order, which the directory does not
  // promise, and a name reported twice fails the insert check.
  std::set<std::string> Find(const std::string& pattern, uint32_t mask) {
    DirSearch search;
    FoundEntry e;
    std::set<std::string> names;
    for (bool ok = search.First(pattern, mask, &e); ok; ok = search.Next(&e)) {
      EXPECT_TRUE(names.insert(e.name).second) << e.name;
    }
    return names;
  }
  // tmp_ must stay declared before dir_, which is initialised from it.
  testing_support::TempDir tmp_;
  const std::string dir_ = tmp_.path();
};

TEST_F(DirSearchTest, MaskSelectsAsDos) {
  using Names = std::set<std::string>;
  struct Case {
    const char* pattern;
    uint32_t mask;
    Names names;
  };
  // Plain files are found under every mask, 0x00 included. Bit 0x02 adds hidden entries, 0x04 adds
  // system ones (the pipe and the dangling link) and 0x10 adds directories, with "." and ".."
  // where the pattern takes them. Bits add up per entry: ".git" is both hidden and a directory, so
  // 0x10 alone leaves it out and 0x3F finds it.
  for (const Case& c : {
           Case{"/*.MSG", 0x21, Names{"1.msg", "2.MSG", "big.msg"}},
           Case{"/*.msg", 0x00, Names{"1.msg", "2.MSG", "big.msg"}},
           Case{"/*.MSG", 0x23, Names{"1.msg", "2.MSG", "big.msg", ".hidden.msg"}},
           Case{"/*.MSG", 0x31, Names{"1.msg", "2.MSG", "big.msg", "sub.msg"}},
           Case{"/*.MSG", 0x25, Names{"1.msg", "2.MSG", "big.msg", "pipe.msg", "dangling.msg"}},
           Case{"/*.*", 0x21, Names{"1.msg", "2.MSG", "big.msg", "notes.txt", "noext"}},
           Case{"/*.*", 0x10, Names{"1.msg", "2.MSG", "big.msg", "notes.txt", "noext", ".", "..",
                                     "sub.msg"}},
           Case{"/*.*", 0x3F, Names{"1.msg", "2.MSG", "big.msg", "notes.txt", "noext", ".", "..",
                                     "sub.msg", ".hidden.msg", ".git", "pipe.msg", "dangling.msg"}},
           Case{"/NOTES.TXT", 0x21, Names{"notes.txt"}},
           Case{"/SUB.MSG", 0x21, Names{}},
           Case{"/SUB.MSG", 0x3F, Names{"sub.msg"}},
           Case{"/.hidden.msg", 0x21, Names{}},
           Case{"/missing.msg", 0x3F, Names{}},
           Case{"/", 0x3F, Names{}},
       }) {
    EXPECT_EQ(Find(dir_ + c.pattern, c.mask), c.names) << c.pattern << " " << c.mask;
  }
}

TEST_F(DirSearchTest, ReportsAttributesSizeAndTime) {
  // Taking away the owner's write permission is what makes the entry read-only in DOS terms,
  // checked further down.
  fs::permissions(dir_ + "/notes.txt", fs::perms::owner_write, fs::perm_options::remove);
  DirSearch search;
  FoundEntry e;
  ASSERT_TRUE(search.First(dir_ + "/BIG.MSG", 0x21, &e));
  EXPECT_EQ(e.name, "big.msg");
  EXPECT_EQ(e.size, 1234u);
  EXPECT_EQ(e.attr, kDosArchive);
  struct stat st;
  ASSERT_EQ(stat((dir_ + "/big.msg").c_str(), &st), 0);
  EXPECT_EQ(e.time, DosTimeOf(st.st_mtime));
  // A name without wildcards gives one entry, after which the search is over; the same object then
  // starts afresh with First.
  EXPECT_FALSE(search.Next(&e));
  ASSERT_TRUE(search.First(dir_ + "/notes.txt", 0x21, &e));
  EXPECT_EQ(e.attr, kDosArchive | kDosReadOnly);
  ASSERT_TRUE(search.First(dir_ + "/sub.msg", 0x10, &e));
  EXPECT_EQ(e.attr, kDosDirectory);
  ASSERT_TRUE(search.First(dir_ + "/.hidden.msg", 0x02, &e));
  EXPECT_EQ(e.attr, kDosArchive | kDosHidden);
}

// One name without wildcards is looked up, not listed: it is described as
// what it names (a link as its target, a link to nowhere as a system entry),
// whatever letter case it is asked in, with or without names and kinds.
TEST_F(DirSearchTest, OneNameIsDescribedAsWhatItNames) {
  fs::create_symlink(dir_ + "/big.msg", dir_ + "/linked.msg");
  fs::create_symlink(dir_ + "/sub.msg", dir_ + "/linkdir.msg");
  struct Case {
    const char* asked;
    const char* name;
    uint32_t attr;
    uint32_t size;
  };
  for (const Case& c : {Case{"big.msg", "big.msg", kDosArchive, 1234},
                        Case{"BIG.MSG", "big.msg", kDosArchive, 1234},
                        Case{"linked.msg", "linked.msg", kDosArchive, 1234},
                        Case{"LINKED.MSG", "linked.msg", kDosArchive, 1234},
                        Case{"linkdir.msg", "linkdir.msg", kDosDirectory, 0},
                        Case{"sub.msg", "sub.msg", kDosDirectory, 0},
                        Case{"dangling.msg", "dangling.msg", kDosSystem, 0},
                        Case{"pipe.msg", "pipe.msg", kDosSystem, 0}}) {
    struct stat st;
    // stat follows links, so it fails for the dangling one, which then has no time to compare
    // with.
    const bool named = stat((dir_ + "/" + c.name).c_str(), &st) == 0;  // not the dangling link
    for (uint32_t mask : {0x3Fu, 0x3Fu | kFindNamesAndKinds}) {
      DirSearch search;
      FoundEntry e;
      ASSERT_TRUE(search.First(dir_ + "/" + c.asked, mask, &e)) << c.asked;
      EXPECT_EQ(e.name, c.name) << c.asked;
      // The read-only bit is masked out so that the table compares kinds alone.
      EXPECT_EQ(e.attr & ~kDosReadOnly, c.attr) << c.asked << " " << mask;
      if (c.attr == kDosArchive) {
        EXPECT_EQ(e.size, c.size) << c.asked;
      }
      // The time is compared for the full search only; names, kinds and file sizes are compared
      // under both masks.
      if (mask == 0x3F && named) {
        EXPECT_EQ(e.time, DosTimeOf(st.st_mtime)) << c.asked;
      }
    }
  }
}

// Asking for names and kinds only finds what the full search finds, with
// the same kinds: links (listed as what they name), pipes and hidden
// entries included.
TEST_F(DirSearchTest, NamesAndKindsOnlyFindTheSameEntries) {
  fs::create_symlink(dir_ + "/1.msg", dir_ + "/linked.msg");
  fs::create_symlink(dir_ + "/sub.msg", dir_ + "/linkdir.msg");
  using Entries = std::map<std::string, uint32_t>;
  auto entries = [&](const std::string& pattern, uint32_t mask) {
    DirSearch search;
    FoundEntry e;
    Entries found;
    for (bool ok = search.First(pattern, mask, &e); ok; ok = search.Next(&e)) {
      found[e.name] = e.attr & ~kDosReadOnly;
    }
    return found;
  };
  for (uint32_t mask : {0x00u, 0x21u, 0x23u, 0x25u, 0x2Fu, 0x31u, 0x3Fu}) {
    for (const char* pattern : {"/*.*", "/*.MSG"}) {
      const Entries full = entries(dir_ + pattern, mask);
      EXPECT_EQ(entries(dir_ + pattern, mask | kFindNamesAndKinds), full) << pattern << " " << mask;
      // This link leads to a plain file, so every mask and both patterns must list it. It also
      // keeps the comparison above from passing on two empty results.
      EXPECT_EQ(full.count("linked.msg"), 1u) << pattern << " " << mask;
    }
  }
}

TEST_F(DirSearchTest, DirectoryOfThePatternIsFoundWithoutRegardToCase) {
  fs::create_directories(dir_ + "/Mail/netmail");
  std::ofstream(dir_ + "/Mail/netmail/5.msg") << "x";
  EXPECT_EQ(Find(dir_ + "\\MAIL\\NETMAIL\\*.MSG", 0x21), std::set<std::string>{"5.msg"});
  // The current directory belongs to the whole process, so it is put back at the end for the tests
  // that follow.
  const fs::path old = fs::current_path();
  fs::current_path(dir_ + "/Mail");
  // The search does not descend: 5.msg lies one level further down.
  EXPECT_EQ(Find("*.MSG", 0x21), std::set<std::string>{});
  EXPECT_EQ(Find("NETMAIL\\*.MSG", 0x21), std::set<std::string>{"5.msg"});
  fs::current_path(old);
}

}  // namespace
}  // namespace varkit::platform
