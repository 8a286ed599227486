// The dry-run streams answer exactly as file streams on the real file do,
// through any sequence of reads, writes, seeks and truncations, while the
// file on disk keeps every byte; what a run creates or deletes stays in
// memory.
#include <varkit/dry_run.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "streams/file_stream.h"
#include "streams/files.h"
#include <varkit/stream_factories.h>
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Puts the dry run over the ordinary stream factories for one test and takes it away again. The
// factories and the file remover are settings of the whole process, so both are saved before
// InstallDryRun and restored afterwards.
class DryRunStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    varkit::InstallStreamFactories();
    saved_ = varkit::GetStreamFactories();
    // Setting a remover returns the one before it, so setting null and putting the old one
    // straight back is how the current one is read.
    saved_remover_ = varkit::SetFileRemover(nullptr);
    varkit::SetFileRemover(saved_remover_);
    varkit::InstallDryRun();
  }
  void TearDown() override {
    // The changes held in memory outlive the streams that made them, so they are dropped here
    // before the next test.
    varkit::ForgetDryRunChanges();
    varkit::SetStreamFactories(saved_);
    varkit::SetFileRemover(saved_remover_);
  }
  TempDir dir_;
  varkit::StreamFactories saved_;
  varkit::FileRemover saved_remover_ = nullptr;
};

// Makes bytes that depend on position and seed: with seed 7 they begin 7, 38, 69. They repeat
// after 256 bytes, and a different seed shifts every value, so data from different steps can be
// told apart.
std::string Pattern(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + seed) & 0xFF);
  return bytes;
}

TEST_F(DryRunStreamTest, AnswersAsTheRealFileWhileTheDiskKeepsItsBytes) {
  const std::string original = Pattern(10000, 7);
  WriteFileBytes(dir_.File("real"), original);
  WriteFileBytes(dir_.File("dry"), original);
  // Opened directly and not through the factories, which now belong to the dry run; this stream
  // really changes its file and serves as the reference.
  auto real = varkit::FileStream::Open(dir_.File("real"), varkit::StreamOpen);
  auto dry = varkit::OpenFileStream(dir_.File("dry"), varkit::StreamOpen);
  ASSERT_EQ(dry->Status, varkit::kStreamOk);

  int ok_writes = 0;
  // The seed is fixed, so a failing step number can be reproduced.
  std::mt19937 random(12345);
  auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int step = 0; step < 2000; ++step) {
    const int op = below(6);
    // Positions reach twice the original size, so seeks, writes and truncations also fall beyond
    // the end of the file.
    const int32_t at = below(20000);
    const uint16_t count = static_cast<uint16_t>(below(9000));
    if (op == 0) {
      real->Seek(at);
      dry->Seek(at);
    } else if (op == 1) {
      const std::string data = Pattern(count, static_cast<unsigned>(step));
      real->Write(data.data(), count);
      dry->Write(data.data(), count);
    } else if (op == 2) {
      // The two buffers start with different letters, so a byte that either stream leaves unset
      // shows up as a difference.
      std::string a(count, 'x'), b(count, 'y');
      real->Read(a.data(), count);
      dry->Read(b.data(), count);
      ASSERT_EQ(a, b) << "step " << step;
    } else if (op == 3 && below(4) == 0) {
      real->Truncate();
      dry->Truncate();
    } else if (op == 4) {
      // A failed status sticks until it is reset. Without this step the first short read would
      // leave both streams idle for the rest of the run.
      real->Reset();
      dry->Reset();
    }
    ASSERT_EQ(real->Status, dry->Status) << "step " << step << " op " << op;
    // Counts writes that took effect, for the check after the loop.
    if (op == 1 && real->Status == 0) ++ok_writes;
    ASSERT_EQ(real->GetPos(), dry->GetPos()) << "step " << step;
    ASSERT_EQ(real->GetSize(), dry->GetSize()) << "step " << step;
  }
  EXPECT_GT(ok_writes, 100);  // the sequence did not just sit in a failed state
  EXPECT_EQ(ReadFileBytes(dir_.File("dry")), original);

  // Another stream of the run on the same file sees the changes; the disk
  // never does.
  real.reset();
  dry.reset();
  // What the real stream left on disk is what the dry run should now show for its own file.
  const std::string changed = ReadFileBytes(dir_.File("real"));
  // Asked for in capitals, though the file is "dry": the changes must be found under another
  // spelling of the name too.
  auto again = varkit::OpenFileStream(dir_.File("DRY"), varkit::StreamOpenRead);
  ASSERT_EQ(again->GetSize(), static_cast<int32_t>(changed.size()));
  std::string seen(changed.size(), '\0');
  for (size_t done = 0; done < seen.size(); done += 1000) {
    // The last piece takes only what is left, since a read past the end would be short and give
    // zeros.
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(1000, seen.size() - done));
    again->Read(seen.data() + done, n);
  }
  EXPECT_EQ(seen, changed);
  EXPECT_EQ(ReadFileBytes(dir_.File("dry")), original);
}

TEST_F(DryRunStreamTest, CreatedAndDeletedFilesStayInMemory) {
  WriteFileBytes(dir_.File("old"), "old bytes");
  {
    auto made = varkit::OpenFileStream(dir_.File("new"), varkit::StreamCreate);
    ASSERT_EQ(made->Status, varkit::kStreamOk);
    made->Write("new", 3);
    auto emptied = varkit::OpenFileStream(dir_.File("old"), varkit::StreamCreate);
    EXPECT_EQ(emptied->GetSize(), 0);
  }
  // The new file does not appear in the directory, yet it can be reopened below after the stream
  // that made it has ended.
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"old"}));
  EXPECT_EQ(ReadFileBytes(dir_.File("old")), "old bytes");
  auto reopened = varkit::OpenFileStream(dir_.File("new"), varkit::StreamOpen);
  char bytes[3] = {};
  reopened->Read(bytes, 3);
  EXPECT_EQ(std::string(bytes, 3), "new");

  EXPECT_TRUE(varkit::DeleteFile(dir_.File("old")));
  // The first delete holds for the rest of the run, so a second one finds no file, just as for a
  // name that never existed.
  EXPECT_FALSE(varkit::DeleteFile(dir_.File("old")));
  EXPECT_FALSE(varkit::DeleteFile(dir_.File("never")));
  EXPECT_EQ(varkit::OpenFileStream(dir_.File("old"), varkit::StreamOpen)->Status,
            varkit::kStreamOpenError);
  EXPECT_EQ(ReadFileBytes(dir_.File("old")), "old bytes");
  // A file in a directory that does not exist cannot be made.
  EXPECT_EQ(varkit::OpenFileStream(dir_.File("none/new"), varkit::StreamCreate)->Status,
            varkit::kStreamOpenError);
}

TEST_F(DryRunStreamTest, ReadOnlyAndWriteOnlyStreamsRefuseTheOtherWay) {
  WriteFileBytes(dir_.File("f"), "abc");
  auto reader = varkit::OpenFileStream(dir_.File("f"), varkit::StreamOpenRead);
  // Each stream is refused only the direction it was not opened for, and reports it as a system
  // error and not as a failed open.
  reader->Write("x", 1);
  EXPECT_EQ(reader->Status, varkit::kStreamOsError);
  auto writer = varkit::OpenFileStream(dir_.File("f"), varkit::StreamOpenWrite);
  char byte = 0;
  writer->Read(&byte, 1);
  EXPECT_EQ(writer->Status, varkit::kStreamOsError);
  EXPECT_EQ(ReadFileBytes(dir_.File("f")), "abc");
}

}  // namespace
