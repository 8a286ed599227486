// What the system refuses is said, with the file and the system's reason,
// and fails the run: a message the user may not write, an area that is
// missing, one the user may not open, one that another process holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RunMendrel;
using testing_support::RunMendrelUnprivileged;
using testing_support::SampleId;
using testing_support::TempDir;

// Wrapping both strings in newlines makes this a match of a whole line: "0/3 message(s) processed"
// is not found inside "10/3 message(s) processed". The first line of the output can match, but the
// last one matches only if it ends in a newline.
bool HasLine(const std::string& out, const std::string& line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

// The modes of the sample's *.MSG files: the one message the mode would act
// on may not be read by the unprivileged user, every other may.
TEST(SystemErrorsTest, AMessageTheUserMayNotReadIsNamedAndFailsTheRun) {
  if (!testing_support::CanRunUnprivileged()) GTEST_SKIP() << "no way to drop privileges";
  const struct {
    const char* mode;
    int refused;  // the sample message the mode acts on
  } cases[] = {{"/date", 1}, {"/subj", 3}};
  for (const auto& c : cases) {
    TempDir dir;
    const std::string id = SampleId("F", dir.path());
    testing_support::WriteSample(id);
    // The unprivileged user needs search permission on each directory above a message, or the
    // refusal would come from the path and not from the message file. The area directory is opened
    // to everybody for the same reason: only the file modes below may refuse.
    chmod(dir.path().c_str(), 0755);
    chmod((dir.path() + "/msg").c_str(), 0777);
    for (int n = 1; n <= 4; ++n) {
      const std::string file = dir.path() + "/msg/" + std::to_string(n) + ".msg";
      // Mode 0200 takes reading away from everyone and leaves the owner's write bit, while 0666
      // lets any user read and write. For "/date" that refuses 1.msg, for "/subj" 3.msg.
      chmod(file.c_str(), n == c.refused ? 0200 : 0666);
    }
    const std::string refused = dir.path() + "/msg/" + std::to_string(c.refused) + ".msg";
    auto r = RunMendrelUnprivileged({id, c.mode});
    // The whole error output is compared, so a second complaint, about this message or another,
    // fails the test too.
    EXPECT_EQ(r.err, "Unable to open message " + std::to_string(c.refused) + ": " + refused +
                         ": Permission denied\n");
    // The walk went on with the other three, which the mode leaves alone.
    EXPECT_TRUE(HasLine(r.out, "0/3 message(s) processed")) << r.out;
    EXPECT_TRUE(HasLine(r.out, "All done")) << r.out;
    EXPECT_EQ(r.exit_code, 1) << c.mode;
    EXPECT_EQ(testing_support::ReadFileBytes(refused).empty(), false);
    // Only the area directory may stand in the temporary directory, so a file left beside it by
    // the failed run would show here.
    EXPECT_EQ(dir.Names().size(), 1u);
    chmod((dir.path() + "/msg").c_str(), 0755);
  }
}

// Messages are read through a file opened for reading only: one that the
// mode leaves alone may be read-only, and one it changes fails the run at
// its write, untouched.
TEST(SystemErrorsTest, AMessageTheUserMayNotWriteFailsOnlyWhereTheModeWritesIt) {
  if (!testing_support::CanRunUnprivileged()) GTEST_SKIP() << "no way to drop privileges";
  TempDir dir;
  const std::string id = SampleId("F", dir.path());
  testing_support::WriteSample(id);
  chmod(dir.path().c_str(), 0755);
  chmod((dir.path() + "/msg").c_str(), 0755);
  for (int n = 1; n <= 4; ++n) {
    // Everyone may read and nobody has a write bit, so opening each message for reading works and
    // the first refusal can come only from a write.
    chmod((dir.path() + "/msg/" + std::to_string(n) + ".msg").c_str(), 0444);
  }
  const std::string robots = dir.path() + "/msg/1.msg";
  const std::string before = testing_support::ReadFileBytes(robots);
  auto date = RunMendrelUnprivileged({id, "/date"});
  EXPECT_TRUE(HasLine(date.err, "Unable to write message: (msg) unable to create stream: " +
                                    robots + ": Permission denied"))
      << date.err;
  // This tells the two failures apart: the run must get past reading the message and fail at the
  // write.
  EXPECT_EQ(date.err.find("Unable to open message"), std::string::npos) << date.err;
  EXPECT_EQ(date.exit_code, 1);
  EXPECT_EQ(testing_support::ReadFileBytes(robots), before);
}

// No sample is written here, so each id names something absent. The expected line holds the path
// the library derives from the id: the base name plus ".jhr" or ".sqd", or the directory itself
// for "F".
TEST(SystemErrorsTest, AMissingOrUnnameableAreaIsNamedWithTheReason) {
  TempDir dir;
  const struct {
    std::string id, line;
  } cases[] = {
      {"J" + dir.File("netmail"),
       "(jam) absent JHR: " + dir.File("netmail.jhr") + ": No such file or directory"},
      {"S" + dir.File("netmail"),
       "(sq) absent SQD: " + dir.File("netmail.sqd") + ": No such file or directory"},
      {"F" + dir.File("msg/"),
       "(msg) wrong path: " + dir.File("msg/") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    auto r = RunMendrel({c.id, "/date"});
    EXPECT_EQ(r.err, "Unable to open messagebase: " + c.line + "\n");
    EXPECT_EQ(r.exit_code, 1);
  }
}

TEST(SystemErrorsTest, AnAreaTheUserMayNotOpenIsNamedWithTheReason) {
  if (!testing_support::CanRunUnprivileged()) GTEST_SKIP() << "no way to drop privileges";
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  const struct {
    const char* letter;
    std::string line;
  } cases[] = {
      {"J", "(jam) can't open JHR: " + dir.File("netmail.jhr")},
      {"S", "(sq) can't open SQD: " + dir.File("netmail.sqd")},
      {"F", "(msg) wrong path: " + dir.File("msg/")},
  };
  for (const auto& c : cases) {
    const std::string id = SampleId(c.letter, dir.path());
    testing_support::WriteSample(id);
    // Area files the user may read but not write; a directory it may not list.
    for (const char* ext : {"jhr", "jdx", "jdt", "jlr", "sqd", "sqi"}) {
      // The list covers the files of both formats. Where the current format made no such file,
      // chmod fails and its result is ignored, as it is for the directory below.
      chmod(dir.File(std::string("netmail.") + ext).c_str(), 0444);
    }
    // Others keep only the search bit: they may enter the directory but not list it.
    chmod(dir.File("msg").c_str(), 0311);
    auto r = RunMendrelUnprivileged({id, "/subj"});
    EXPECT_EQ(r.err, "Unable to open messagebase: " + c.line + ": Permission denied\n");
    EXPECT_EQ(r.exit_code, 1);
  }
  chmod(dir.File("msg").c_str(), 0755);
}

// A process that holds a classic fcntl write lock on a file until it is
// destroyed, or for the given time.
class LockHolder {
 public:
  explicit LockHolder(const std::string& file, int release_after_ms = -1) {
    int ready[2], done[2];
    if (pipe(ready) != 0 || pipe(done) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child must drop its own copy of this write end, or its read below would never see the
      // end of the pipe and it would never exit.
      close(done[1]);
      const int fd = open(file.c_str(), O_RDWR);
      // With start and length left at zero, the lock runs from the first byte to the end of the
      // file, however far it grows.
      struct flock fl = {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      const char ok = fd >= 0 && fcntl(fd, F_SETLK, &fl) == 0 ? '1' : '0';
      // The byte goes out only after the lock attempt, so the constructor cannot return before the
      // outcome is known. The child leaves through _exit, which skips the exit handlers and stdio
      // buffers it shares by copy with the test.
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      if (release_after_ms >= 0) {
        usleep(static_cast<useconds_t>(release_after_ms) * 1000);
        _exit(0);
      }
      char byte;
      // Nothing is ever written to this pipe; the read blocks until the parent closes its end.
      while (read(done[0], &byte, 1) > 0) {
      }
      _exit(0);
    }
    // With the parent's write end closed, a child that dies before reporting gives an end of file
    // instead of a hang, and locked_ stays false.
    close(ready[1]);
    close(done[0]);
    done_ = done[1];
    char ok = '0';
    locked_ = read(ready[0], &ok, 1) == 1 && ok == '1';
    close(ready[0]);
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    // Closing comes before waiting, since a holder without a time limit exits only on this close.
    // One with a limit is waited for until its sleep ends.
    close(done_);
    waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int done_ = -1;
  // The constructor reports no failure of pipe, fork, open or lock otherwise, so a test has to
  // check this before relying on the lock.
  bool locked_ = false;
};

TEST(SystemErrorsTest, AnAreaLockedByAnotherProcessNamesTheHolder) {
  for (const std::string letter : {"J", "S"}) {
    TempDir dir;
    const std::string id = SampleId(letter, dir.path());
    testing_support::WriteSample(id);
    const std::string file = dir.File(letter == "J" ? "netmail.jhr" : "netmail.sqd");
    const std::string before = testing_support::ReadFileBytes(file);
    // Declared after dir, the holder is destroyed first, so the child has ended before the
    // directory object goes.
    LockHolder holder(file);
    ASSERT_TRUE(holder.locked());
    auto r = RunMendrel({id, "/subj"});
    const std::string what = letter == "J" ? "(jam) can't open JHR" : "(sq) can't open SQD";
    EXPECT_EQ(r.err, "Unable to open messagebase: " + what + ": " + file +
                         ": locked by another process (pid " + std::to_string(holder.pid()) +
                         ")\n");
    EXPECT_EQ(r.exit_code, 75);  // busy: try again later
    EXPECT_EQ(testing_support::ReadFileBytes(file), before);
  }
}

// The steady clock keeps a change of the system time out of the result, which includes starting
// the program.
double SecondsOf(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(SystemErrorsTest, WithWaitALockReleasedInTimeIsWaitedFor) {
  for (const std::string letter : {"J", "S"}) {
    TempDir dir;
    const std::string id = SampleId(letter, dir.path());
    testing_support::WriteSample(id);
    // The 400 ms count from the moment the lock is held, so the program normally starts while the
    // file is still locked.
    LockHolder holder(dir.File(letter == "J" ? "netmail.jhr" : "netmail.sqd"), 400);
    ASSERT_TRUE(holder.locked());
    testing_support::ProgramResult r;
    const double seconds = SecondsOf([&] { r = RunMendrel({"--wait=20", id, "/subj"}); });
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(HasLine(r.out, "1/6 message(s) processed")) << r.out;
    // A run that slept out its full 20 seconds would fail here; it has to go on soon after the
    // release.
    EXPECT_LT(seconds, 15.0);
  }
}

TEST(SystemErrorsTest, WithWaitALockHeldLongerFailsAsBusyWhenTheTimeIsUp) {
  TempDir dir;
  const std::string id = SampleId("J", dir.path());
  testing_support::WriteSample(id);
  const std::string file = dir.File("netmail.jhr");
  const std::string before = testing_support::ReadFileBytes(file);
  // No release time is given, so the lock outlasts the run and the one-second wait must run out.
  LockHolder holder(file);
  ASSERT_TRUE(holder.locked());
  testing_support::ProgramResult r;
  const double seconds = SecondsOf([&] { r = RunMendrel({"--wait=1", "-q", id, "/subj"}); });
  EXPECT_EQ(r.exit_code, 75);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Unable to open messagebase: (jam) can't open JHR: " + file +
                       ": locked by another process (pid " + std::to_string(holder.pid()) + ")\n");
  // The lower bound proves that the program waited its full second before giving up; the upper one
  // leaves room for a slow machine.
  EXPECT_GE(seconds, 1.0);
  EXPECT_LT(seconds, 10.0);
  EXPECT_EQ(testing_support::ReadFileBytes(file), before);
}

}  // namespace
