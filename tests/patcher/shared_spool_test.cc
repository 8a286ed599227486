// A spool that other users write too: no link, planted name or file that is
// no message turns a run against a file outside the base; the files a run
// makes take the base's permissions; limits of the process end a run with
// an error, not a death.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/msg/msg_test_files.h"
#include "support/byte_fields.h"
#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ProgramResult;
using testing_support::ReadFileBytes;
using testing_support::RunMendrel;
using testing_support::SampleId;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

bool HasLine(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

// mendrel run by a shell that first runs the given commands (umask, ulimit).
ProgramResult RunMendrelAfter(const std::string& commands, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"-c", commands + "; exec \"$0\" \"$@\"", MENDREL_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing_support::RunProgram("/bin/sh", argv, {"LC_ALL=C"});
}

struct stat LinkStat(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// The sample's *.MSG base, with a directory outside it holding a file that
// only its owner may read, which the tests point links at.
class SpoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    id_ = SampleId("F", dir_.path());
    testing_support::WriteSample(id_);
    fs::create_directory(dir_.File("outside"));
    secret_ = dir_.File("outside/secret");
    WriteFileBytes(secret_, "root's own\n");
    chmod(secret_.c_str(), 0600);
  }
  std::string Msg(const std::string& name) const { return dir_.File("msg/" + name); }

  TempDir dir_;
  std::string id_;
  std::string secret_;
};

TEST_F(SpoolTest, LinksUnderTemporaryNamesAreRemovedWithoutBeingFollowed) {
  // What a stopped run would leave, or a neighbour plant: links under the
  // names of temporary files, one to a file outside, one to nowhere.
  fs::create_symlink(secret_, Msg(".~1-1~"));
  fs::create_symlink(dir_.File("outside/made"), Msg(".~2-7~"));
  // And one under the number the first copy would take.
  fs::create_symlink(secret_, Msg("5.msg"));
  auto r = RunMendrel({id_, "/subj"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_EQ(ReadFileBytes(secret_), "root's own\n");
  EXPECT_FALSE(fs::exists(dir_.File("outside/made")));
  EXPECT_FALSE(fs::is_symlink(Msg(".~1-1~")));
  EXPECT_FALSE(fs::is_symlink(Msg(".~2-7~")));
  EXPECT_TRUE(fs::is_symlink(Msg("5.msg")));
  // The split went on past the planted number.
  const auto listing = testing_support::ListBase(id_);
  EXPECT_TRUE(testing_support::ReadsAsSample(listing, 2, "a.zip"));
  EXPECT_TRUE(testing_support::ReadsAsSample(listing, 2, "b.zip"));
  EXPECT_TRUE(fs::is_regular_file(Msg("6.msg")));
  EXPECT_TRUE(fs::is_regular_file(Msg("7.msg")));
}

// A message name holding a link (to a message outside the base), a pipe or
// a directory is no message: passed over, never written, never deleted.
TEST_F(SpoolTest, NamesThatHoldNoMessageFileArePassedOverAndLeftAsTheyWere) {
  for (const char* mode : {"/date", "/subj"}) {
    TempDir other;
    const std::string id = SampleId("F", other.path());
    testing_support::WriteSample(id);
    // The robot's message (1) and the one to be split (3) move outside, a
    // link left in their place.
    const std::string msg = other.File("msg/");
    for (const char* n : {"1", "3"}) {
      const std::string outside = other.File(std::string("outside-") + n);
      fs::rename(msg + n + ".msg", outside);
      fs::create_symlink(outside, msg + n + ".msg");
    }
    ASSERT_EQ(mkfifo((msg + "6.msg").c_str(), 0600), 0);
    fs::create_directory(msg + "7.msg");
    const std::string first = ReadFileBytes(other.File("outside-1"));
    const std::string third = ReadFileBytes(other.File("outside-3"));

    auto r = RunMendrel({"-v", id, mode});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_TRUE(HasLine(r.out, "0/2 message(s) processed")) << r.out;
    for (const char* n : {"1", "3"}) {
      EXPECT_TRUE(HasLine(r.out, id + ": Message " + n +
                                     " skipped: (msg) unable to create stream: " + msg + n +
                                     ".msg: is a symbolic link"))
          << r.out;
      EXPECT_TRUE(fs::is_symlink(msg + n + ".msg")) << mode;
    }
    EXPECT_EQ(ReadFileBytes(other.File("outside-1")), first);
    EXPECT_EQ(ReadFileBytes(other.File("outside-3")), third);
    EXPECT_TRUE(S_ISFIFO(LinkStat(msg + "6.msg").st_mode));
    EXPECT_TRUE(fs::is_directory(msg + "7.msg"));
    EXPECT_EQ(other.Names(), (std::vector<std::string>{"msg", "outside-1", "outside-3"}));
  }
}

TEST_F(SpoolTest, AreaFilesThatAreLinksAreRefusedByName) {
  struct Case {
    const char* letter;
    const char* file;  // the area file made a link
    const char* head;
  } cases[] = {
      {"J", "netmail.jhr", "(jam) can't open JHR"},
      {"J", "netmail.jlr", "(jam) can't open JLR"},
      {"S", "netmail.sqd", "(sq) can't open SQD"},
  };
  for (const auto& c : cases) {
    for (bool dangling : {false, true}) {
      TempDir dir;
      const std::string id = SampleId(c.letter, dir.path());
      testing_support::WriteSample(id);
      const std::string file = dir.File(c.file);
      const std::string target = dir.File(dangling ? "nowhere" : "elsewhere");
      fs::rename(file, dir.File("elsewhere"));
      const std::string before = ReadFileBytes(dir.File("elsewhere"));
      fs::create_symlink(target, file);
      auto r = RunMendrel({id, "/date"});
      EXPECT_TRUE(HasLine(r.err, std::string("Unable to open messagebase: ") + c.head + ": " +
                                     file + ": is a symbolic link"))
          << r.err;
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(ReadFileBytes(dir.File("elsewhere")), before) << c.file;
      EXPECT_FALSE(fs::exists(dir.File("nowhere"))) << c.file;
    }
  }
}

TEST(SpoolPathTest, ALinkedDirectoryOnTheWayToTheBaseIsFollowed) {
  for (const char* letter : {"F", "J", "S"}) {
    TempDir dir;
    fs::create_directory(dir.File("real"));
    fs::create_directory_symlink(dir.File("real"), dir.File("alias"));
    testing_support::WriteSample(SampleId(letter, dir.File("real")));
    auto r = RunMendrel({SampleId(letter, dir.File("alias")), "/subj"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The walks of JAM and Squish meet the copies too.
    EXPECT_NE(r.out.find("1/"), std::string::npos) << r.out;
    const auto listing = testing_support::ListBase(SampleId(letter, dir.File("real")));
    EXPECT_TRUE(testing_support::ReadsAsSample(listing, 2, "a.zip")) << letter;
  }
}

// The permission bits, group and (run as root) owner of a base's file.
struct Shape {
  unsigned mode;
  uid_t owner;
  gid_t group;
  friend bool operator==(const Shape&, const Shape&) = default;
};
std::ostream& operator<<(std::ostream& os, const Shape& s) {
  return os << std::oct << s.mode << std::dec << " " << s.owner << ":" << s.group;
}
Shape ShapeOf(const std::string& path) {
  const struct stat st = LinkStat(path);
  return {static_cast<unsigned>(st.st_mode & 0777), st.st_uid, st.st_gid};
}

// Files made by a run (the copies of a split *.MSG message, a JAM area's
// missing lastread file) are shaped like the base's files, whatever the
// umask; run as root, they get their owner and group too.
TEST(SpoolShapeTest, CreatedFilesTakeTheBasesPermissions) {
  const bool root = geteuid() == 0;
  for (const char* umask : {"022", "077"}) {
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    for (const char* letter : {"F", "J"}) {
      const std::string id = SampleId(letter, dir.path());
      testing_support::WriteSample(id);
    }
    fs::remove(dir.File("netmail.jlr"));
    const std::string model_msg = dir.File("msg/1.msg");
    const std::string model_jhr = dir.File("netmail.jhr");
    for (const std::string& model : {model_msg, model_jhr}) {
      chmod(model.c_str(), 0640);
      if (root && chown(model.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
    }
    auto subj = RunMendrelAfter(std::string("umask ") + umask, {SampleId("F", dir.path()), "/subj"});
    EXPECT_EQ(subj.exit_code, 0) << subj.out;
    auto date = RunMendrelAfter(std::string("umask ") + umask, {SampleId("J", dir.path()), "/date"});
    EXPECT_EQ(date.exit_code, 0) << date.out;
    const Shape want{0640, root ? 65534u : geteuid(), root ? 65534u : getegid()};
    EXPECT_EQ(ShapeOf(dir.File("msg/5.msg")), want) << umask;
    EXPECT_EQ(ShapeOf(dir.File("msg/6.msg")), want) << umask;
    EXPECT_EQ(ShapeOf(dir.File("netmail.jlr")), want) << umask;
  }
}

// A file of the given size holding a header at its start, the rest a hole.
void WriteSparseMessage(const std::string& path, const varkit::testing::MsgFields& f,
                        int64_t size) {
  WriteFileBytes(path, varkit::testing::MsgHeaderBytes(f) + "Hello.\r");
  ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// Past the file size limit a write fails as on a full disk: the error names
// the file and the reason, and the base is as a failed write leaves it.
TEST(SpoolLimitTest, TheFileSizeLimitFailsTheWriteNotTheRun) {
  for (const char* letter : {"F", "J", "S"}) {
    TempDir dir;
    auto messages = testing_support::Sample();
    for (int i = 0; i < 1000; ++i) messages[2].text += std::string(60, 'y') + "\r";
    const std::string id = SampleId(letter, dir.path());
    testing_support::WriteSample(id, messages);
    auto r = RunMendrelAfter("ulimit -f 64", {id, "/subj"});  // 32 KiB
    EXPECT_EQ(r.exit_code, 1) << letter;
    EXPECT_NE(r.err.find("Unable to write message: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(": File too large\n"), std::string::npos) << r.err;
    const auto listing = testing_support::ListBase(id);
    ASSERT_TRUE(listing.opened) << letter;
    for (size_t k : {0, 1, 3}) EXPECT_TRUE(testing_support::ReadsAsSample(listing, k)) << letter;
    EXPECT_EQ(listing.WithSubject("a.zip b.zip").size(), 1u) << letter;
    if (std::string(letter) == "F") {
      EXPECT_EQ(fs::directory_iterator(dir.File("msg")) == fs::directory_iterator(), false);
      for (const auto& e : fs::directory_iterator(dir.File("msg"))) {
        EXPECT_NE(e.path().filename().string()[0], '.') << "temporary file left";
      }
    }
  }
}

// Memory that runs out on one message fails that message: the others are
// processed, the run ends with exit code 1.
TEST(SpoolLimitTest, RunningOutOfMemoryOnOneMessageFailsThatMessage) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space than the limit";
  TempDir dir;
  const std::string id = SampleId("F", dir.path());
  testing_support::WriteSample(id);
  // Message 2 becomes a 200 MB message to split (its text a hole).
  varkit::testing::MsgFields big;
  big.subject = "c.zip d.zip";
  const std::string second = dir.File("msg/2.msg");
  WriteSparseMessage(second, big, 200 * 1000 * 1000);
  auto r = RunMendrelAfter("ulimit -v 100000", {id, "/subj"});
  EXPECT_TRUE(HasLine(r.err, "Unable to open message 2: " + second + ": Cannot allocate memory"))
      << r.err;
  EXPECT_TRUE(HasLine(r.out, "1/4 message(s) processed")) << r.out;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(fs::file_size(second), 200u * 1000 * 1000);
  // A text of zero bytes reads as a line a byte: out of the way of the
  // listing.
  fs::remove(second);
  const auto listing = testing_support::ListBase(id);
  EXPECT_TRUE(testing_support::ReadsAsSample(listing, 2, "a.zip"));
  EXPECT_TRUE(testing_support::ReadsAsSample(listing, 2, "b.zip"));
}

// The same for a JAM message, whose text is put together in memory.
TEST(SpoolLimitTest, RunningOutOfMemoryOnOneJamMessageFailsThatMessage) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space than the limit";
  TempDir dir;
  const std::string id = SampleId("J", dir.path());
  testing_support::WriteSample(id);
  // Message 3, the one to split, gets a text of 200 MB at the end of .jdt
  // (a hole).
  std::string jdx = ReadFileBytes(dir.File("netmail.jdx"));
  std::string jhr = ReadFileBytes(dir.File("netmail.jhr"));
  const uint32_t header = testing_support::Get32(jdx, 2 * 8 + 4);
  constexpr uint32_t kLength = 200 * 1000 * 1000;
  const auto offset = static_cast<uint32_t>(fs::file_size(dir.File("netmail.jdt")));
  testing_support::Put32(jhr, header + 60, offset);
  testing_support::Put32(jhr, header + 64, kLength);
  WriteFileBytes(dir.File("netmail.jhr"), jhr);
  ASSERT_EQ(truncate(dir.File("netmail.jdt").c_str(), offset + kLength), 0);
  auto r = RunMendrelAfter("ulimit -v 100000", {id, "/subj"});
  EXPECT_TRUE(HasLine(r.err, "Unable to open message 3: " + dir.File("netmail.jdt") +
                                 ": Cannot allocate memory"))
      << r.err;
  EXPECT_TRUE(HasLine(r.out, "0/4 message(s) processed")) << r.out;
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(ReadFileBytes(dir.File("netmail.jhr")), jhr);
}

// /date reads and writes a message's header only, whatever the size of the
// file; /subj passes over a text beyond the limit as damaged.
TEST(SpoolLimitTest, AHugeSparseMessageCostsDateItsHeaderAndIsPassedOverBySubj) {
  constexpr int64_t kSize = int64_t{3} << 30;
  for (const char* mode : {"/date", "/subj"}) {
    TempDir dir;
    const std::string id = SampleId("F", dir.path());
    testing_support::WriteSample(id);
    varkit::testing::MsgFields f;
    f.from = "FileServer";
    f.subject = "e.zip f.zip";
    const std::string huge = dir.File("msg/9.msg");
    WriteSparseMessage(huge, f, kSize);
    // A whole rewrite would pass the file size limit, a whole read the
    // memory limit.
    const std::string limits = kSanitized ? "ulimit -f 2048" : "ulimit -f 2048; ulimit -v 200000";
    auto r = RunMendrelAfter(limits, {"-v", id, mode});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(fs::file_size(huge), static_cast<uintmax_t>(kSize));
    EXPECT_LT(LinkStat(huge).st_blocks, 2048) << "the hole was written";
    if (std::string(mode) == "/date") {
      EXPECT_TRUE(HasLine(r.out, "2/5 message(s) processed")) << r.out;
      EXPECT_NE(r.out.find("Message 9 from FileServer: written"), std::string::npos) << r.out;
    } else {
      EXPECT_TRUE(HasLine(r.out, id + ": Message 9 skipped: (msg) buffer overflow")) << r.out;
      EXPECT_TRUE(HasLine(r.out, "1/5 message(s) processed")) << r.out;
    }
  }
}

}  // namespace
