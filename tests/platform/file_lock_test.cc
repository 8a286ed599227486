// Deny-write opens shut out other processes; the processes are real ones
// (fork), since the locks are advisory and per process or per open file.
#include "platform/file_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <varkit/stream_factories.h>
#include "support/temp_dir.h"

namespace varkit {
namespace {

namespace fs = std::filesystem;

// Runs fn in a child process and answers what it returned.
int InChild(const std::function<int()>& fn) {
  const pid_t pid = fork();
  if (pid == 0) _exit(fn() & 0xFF);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// The status with which another process opens the file (as a positive
// number: 0 opened, 2 refused).
int OpenStatusElsewhere(const std::string& path, uint32_t mode) {
  return InChild([&] { return -OpenFileStream(path, mode)->Status; });
}

class FileLockTest : public testing::Test {
 protected:
  void SetUp() override {
    InstallStreamFactories();
    path_ = dir_ + "/netmail.jhr";
    std::ofstream(path_) << "JAM header";
  }
  testing_support::TempDir tmp_;
  const std::string dir_ = tmp_.path();
  std::string path_;
};

TEST_F(FileLockTest, WriterDenyingWritesShutsOutOtherProcesses) {
  std::unique_ptr<Stream> held = OpenFileStream(path_, StreamOpen | StreamDenyWrite);
  ASSERT_EQ(held->Status, kStreamOk);
  struct Case {
    uint32_t mode;
    int status;
  };
  for (const Case& c : {
           Case{StreamOpen | StreamDenyWrite, 2},
           Case{StreamOpenRead | StreamDenyWrite, 2},
           Case{StreamOpenWrite | StreamDenyWrite, 2},
           Case{StreamCreate | StreamDenyWrite, 2},
           // Compatibility-mode opens take no lock: the *.MSG and lastread
           // files are never opened otherwise.
           Case{StreamOpenRead, 0},
           Case{StreamOpen, 0},
       }) {
    EXPECT_EQ(OpenStatusElsewhere(path_, c.mode), c.status) << std::hex << c.mode;
  }
  // The refused create left the file alone.
  EXPECT_EQ(held->GetSize(), 10);
  held.reset();
  EXPECT_EQ(OpenStatusElsewhere(path_, StreamOpen | StreamDenyWrite), 0);
}

TEST_F(FileLockTest, ReadersDenyingWritesShareTheFile) {
  std::unique_ptr<Stream> reader = OpenFileStream(path_, StreamOpenRead | StreamDenyWrite);
  ASSERT_EQ(reader->Status, kStreamOk);
  EXPECT_EQ(OpenStatusElsewhere(path_, StreamOpenRead | StreamDenyWrite), 0);
  EXPECT_EQ(OpenStatusElsewhere(path_, StreamOpen | StreamDenyWrite), 2);
  EXPECT_EQ(OpenStatusElsewhere(path_, StreamCreate | StreamDenyWrite), 2);
}

TEST_F(FileLockTest, CreateDenyingWritesHoldsTheNewFile) {
  const std::string fresh = dir_ + "/fresh.sqd";
  std::unique_ptr<Stream> created = OpenFileStream(fresh, StreamCreate | StreamDenyWrite);
  ASSERT_EQ(created->Status, kStreamOk);
  EXPECT_EQ(OpenStatusElsewhere(fresh, StreamOpen | StreamDenyWrite), 2);
}

// Other opens of the file in this process (an existence test, a
// compatibility-mode open) do not end the lock when they close.
TEST_F(FileLockTest, LockOutlivesOtherDescriptorsOfTheFile) {
  if (varkit::platform::kLockKind == varkit::platform::LockKind::kPosixRecord ||
      varkit::platform::kLockKind == varkit::platform::LockKind::kNone) {
    GTEST_SKIP() << "this lock kind ends with any close of the file";
  }
  std::unique_ptr<Stream> held = OpenFileStream(path_, StreamOpen | StreamDenyWrite);
  OpenFileStream(path_, StreamOpenRead).reset();
  std::ifstream(path_).close();
  EXPECT_EQ(OpenStatusElsewhere(path_, StreamOpen | StreamDenyWrite), 2);
}

// The bases open each area file once per process and share it; a second
// deny-write open in the same process is refused as a second process is.
TEST_F(FileLockTest, SecondDenyWriteOpenInThisProcess) {
  std::unique_ptr<Stream> held = OpenFileStream(path_, StreamOpen | StreamDenyWrite);
  std::unique_ptr<Stream> compatible = OpenFileStream(path_, StreamOpenRead);
  EXPECT_EQ(compatible->Status, kStreamOk);
  std::unique_ptr<Stream> second = OpenFileStream(path_, StreamOpen | StreamDenyWrite);
  const bool per_open_file = varkit::platform::kLockKind == varkit::platform::LockKind::kOpenFileDescription ||
                             varkit::platform::kLockKind == varkit::platform::LockKind::kFlock;
  EXPECT_EQ(second->Status, per_open_file ? kStreamOpenError : kStreamOk);
  second.reset();
  held.reset();
  EXPECT_EQ(OpenFileStream(path_, StreamOpen | StreamDenyWrite)->Status, kStreamOk);
}

}  // namespace
}  // namespace varkit
