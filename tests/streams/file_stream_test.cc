#include "streams/file_stream.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include <varkit/stream_factories.h>
#include "support/temp_dir.h"

namespace varkit {
namespace {

namespace fs = std::filesystem;

class FileStreamTest : public testing::Test {
 protected:
  void SetUp() override { InstallStreamFactories(); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    testing_support::WriteFileBytes(Path(name), std::string(bytes.begin(), bytes.end()));
  }
  std::vector<uint8_t> Get(const std::string& name) {
    const std::string bytes = testing_support::ReadFileBytes(Path(name));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

  testing_support::TempDir tmp_;
  const std::string dir_ = tmp_.path();
};

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 13 + i / 256 + 1);
  return v;
}

TEST_F(FileStreamTest, CreateWriteSeekReadRoundTrip) {
  std::unique_ptr<Stream> s = OpenFileStream(Path("a.dat"), StreamCreate);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->Status, kStreamOk);
  EXPECT_EQ(s->Mode, StreamCreate);
  s->Write("hello world", 11);
  EXPECT_EQ(s->GetPos(), 11);
  s->Seek(6);
  EXPECT_EQ(s->GetSize(), 11);
  EXPECT_EQ(s->GetPos(), 6);  // the size leaves the position alone
  char five[5];
  s->Read(five, 5);
  EXPECT_EQ(std::string(five, 5), "world");
  s->Seek(-20);
  EXPECT_EQ(s->GetPos(), 0);
  s->Write("J", 1);
  s->Flush();
  EXPECT_EQ(s->Status, kStreamOk);
  s.reset();
  const std::vector<uint8_t> expected = {'J', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
  EXPECT_EQ(Get("a.dat"), expected);
}

TEST_F(FileStreamTest, CreateEmptiesAnExistingFile) {
  Put("a.dat", Pattern(500));
  std::unique_ptr<Stream> s = OpenFileStream(Path("a.dat"), StreamCreate | StreamDenyWrite);
  ASSERT_EQ(s->Status, kStreamOk);
  EXPECT_EQ(s->GetSize(), 0);
}

TEST_F(FileStreamTest, FailedOpenIsInertAndMustStillBeDestroyed) {
  for (uint32_t mode : {StreamOpen, StreamOpenRead, StreamOpenWrite, StreamOpen | StreamDenyWrite}) {
    std::unique_ptr<Stream> s = OpenFileStream(Path("missing.dat"), mode);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Status, kStreamOpenError);
    std::vector<uint8_t> buffer(64, 0xEE);
    s->Read(buffer.data(), 64);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0));
    EXPECT_EQ(s->GetSize(), -1);
    EXPECT_EQ(s->GetPos(), -1);
    s->Write("x", 1);
    EXPECT_EQ(s->Status, kStreamOpenError);
    // Reset clears the status, but the stream has no file to work on.
    s->Reset();
    EXPECT_EQ(s->Status, kStreamOk);
    EXPECT_EQ(s->GetPos(), -1);
    EXPECT_EQ(s->Status, kStreamOsError);
  }
  EXPECT_FALSE(fs::exists(Path("missing.dat")));
  // A directory is no file, and a file in a missing directory cannot be made.
  EXPECT_EQ(OpenFileStream(dir_, StreamOpenRead)->Status, kStreamOpenError);
  EXPECT_EQ(OpenFileStream(Path("no/such.dat"), StreamCreate)->Status, kStreamOpenError);
}

TEST_F(FileStreamTest, ShortReadZeroFillsAndSticksUntilReset) {
  const std::vector<uint8_t> data = Pattern(100);
  Put("a.dat", data);
  std::unique_ptr<Stream> s = OpenFileStream(Path("a.dat"), StreamOpen);
  std::vector<uint8_t> buffer(190, 0xEE);
  s->Read(buffer.data(), 190);
  EXPECT_EQ(buffer, std::vector<uint8_t>(190, 0));
  EXPECT_EQ(s->Status, kStreamReadShort);

  // Inert: nothing reads, writes, seeks or truncates; positions are -1.
  buffer.assign(10, 0xEE);
  s->Seek(0);
  s->Read(buffer.data(), 10);
  EXPECT_EQ(buffer, std::vector<uint8_t>(10, 0));
  s->Write("zzzz", 4);
  s->Truncate();
  EXPECT_EQ(s->GetPos(), -1);
  EXPECT_EQ(s->GetSize(), -1);
  EXPECT_EQ(s->Status, kStreamReadShort);
  // Status is the file's status copied after each operation.
  s->Status = 0;
  s->Flush();
  EXPECT_EQ(s->Status, kStreamReadShort);
  EXPECT_EQ(Get("a.dat"), data);

  s->Reset();
  EXPECT_EQ(s->Status, kStreamOk);
  EXPECT_EQ(s->GetPos(), 100);  // where the short read left it
  EXPECT_EQ(s->GetSize(), 100);
  s->Seek(90);
  buffer.assign(10, 0);
  s->Read(buffer.data(), 10);
  EXPECT_EQ(s->Status, kStreamOk);
  EXPECT_EQ(buffer, std::vector<uint8_t>(data.begin() + 90, data.end()));
  // Reading at the end gets nothing: short too.
  s->Read(buffer.data(), 1);
  EXPECT_EQ(s->Status, kStreamReadShort);
}

TEST_F(FileStreamTest, TruncateCutsOrExtendsAtThePosition) {
  Put("a.dat", Pattern(1000));
  std::unique_ptr<Stream> s = OpenFileStream(Path("a.dat"), StreamOpen);
  s->Seek(300);
  s->Truncate();
  EXPECT_EQ(s->GetSize(), 300);
  EXPECT_EQ(s->GetPos(), 300);
  s->Seek(2000);
  s->Truncate();
  EXPECT_EQ(s->GetSize(), 2000);
  s->Seek(1990);
  std::vector<uint8_t> tail(10, 0xEE);
  s->Read(tail.data(), 10);
  EXPECT_EQ(tail, std::vector<uint8_t>(10, 0));
  EXPECT_EQ(s->Status, kStreamOk);
}

TEST_F(FileStreamTest, AccessCodesAreKept) {
  Put("a.dat", Pattern(50));
  std::unique_ptr<Stream> reader = OpenFileStream(Path("a.dat"), StreamOpenRead);
  ASSERT_EQ(reader->Status, kStreamOk);
  reader->Write("x", 1);
  EXPECT_EQ(reader->Status, kStreamOsError);

  std::unique_ptr<Stream> writer = OpenFileStream(Path("a.dat"), StreamOpenWrite);
  ASSERT_EQ(writer->Status, kStreamOk);
  writer->Write("xy", 2);
  EXPECT_EQ(writer->Status, kStreamOk);
  std::vector<uint8_t> buffer(4, 0xEE);
  writer->Read(buffer.data(), 4);
  EXPECT_EQ(writer->Status, kStreamOsError);
  EXPECT_EQ(buffer, std::vector<uint8_t>(4, 0));
  EXPECT_EQ(Get("a.dat")[0], 'x');
}

// The name goes to the system whole, however long: a file in a directory
// whose path is far beyond DOS lengths opens and is made under its own name,
// and a name longer than the system takes fails the open, creating nothing.
TEST_F(FileStreamTest, NameGoesToTheSystemWhole) {
  const std::string deep = std::string(255, 'd') + "/" + std::string(200, 'e');
  fs::create_directories(Path(deep));
  const std::string name = Path(deep + "/" + std::string(250, 'f') + ".dat");
  {
    std::unique_ptr<Stream> s = OpenFileStream(name, StreamCreate);
    ASSERT_EQ(s->Status, kStreamOk);
    EXPECT_EQ(s->Name, name);
    s->Write("abcde", 5);
  }
  EXPECT_EQ(Get(deep + "/" + std::string(250, 'f') + ".dat"),
            std::vector<uint8_t>({'a', 'b', 'c', 'd', 'e'}));
  EXPECT_EQ(std::distance(fs::directory_iterator(Path(deep)), fs::directory_iterator()), 1);
  std::unique_ptr<Stream> s = OpenFileStream(name, StreamOpenRead);
  EXPECT_EQ(s->Status, kStreamOk);
  EXPECT_EQ(s->GetSize(), 5);

  // One component over NAME_MAX, and a whole path over PATH_MAX.
  std::string beyond = deep;
  while (beyond.size() < 4200) beyond += "/" + std::string(250, 'h');
  for (const std::string& too_long : {Path(deep + "/" + std::string(256, 'g')), Path(beyond)}) {
    std::unique_ptr<Stream> c = OpenFileStream(too_long, StreamCreate);
    EXPECT_EQ(c->Status, kStreamOpenError);
    EXPECT_EQ(c->Name, too_long);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(Path(deep)), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FileStreamTest, OpensOtherSpellingsOfTheName) {
  fs::create_directories(Path("mail/netmail"));
  Put("mail/netmail/12.msg", Pattern(7));
  for (const std::string& given :
       {dir_ + "/mail/netmail/12.MSG", dir_ + "\\MAIL\\NetMail\\12.msg", dir_ + "/Mail/NETMAIL/12.Msg"}) {
    std::unique_ptr<Stream> s = OpenFileStream(given, StreamOpenRead);
    EXPECT_EQ(s->Status, kStreamOk) << given;
    EXPECT_EQ(s->GetSize(), 7) << given;
  }
  // A new file lands in the existing directory, under the name as given.
  std::unique_ptr<Stream> s = OpenFileStream(dir_ + "\\MAIL\\NETMAIL\\13.MSG", StreamCreate);
  EXPECT_EQ(s->Status, kStreamOk);
  EXPECT_TRUE(fs::exists(Path("mail/netmail/13.MSG")));
}

// Random seeks and small reads through the read-ahead give exactly the
// bytes, positions and statuses of the file; a read past the end is short.
TEST_F(FileStreamTest, ReadAheadIsInvisible) {
  const std::vector<uint8_t> data = Pattern(100000);
  Put("a.dat", data);
  std::unique_ptr<Stream> s = OpenFileStream(Path("a.dat"), StreamOpenRead | StreamDenyWrite);
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    const int32_t pos = static_cast<int32_t>(rng() % 100000);
    const uint16_t count = static_cast<uint16_t>(i % 50 == 0 ? 30000 : rng() % 40 + 1);
    s->Seek(pos);
    std::vector<uint8_t> got(count, 0xEE);
    s->Read(got.data(), count);
    if (pos + count <= 100000) {
      ASSERT_EQ(s->Status, kStreamOk);
      ASSERT_EQ(0, memcmp(got.data(), data.data() + pos, count)) << pos << " " << count;
      ASSERT_EQ(s->GetPos(), pos + count);
    } else {
      ASSERT_EQ(s->Status, kStreamReadShort);
      ASSERT_EQ(got, std::vector<uint8_t>(count, 0));
      s->Reset();
      ASSERT_EQ(s->GetPos(), 100000);
    }
  }
  // Sequential 12-byte records.
  s->Seek(0);
  for (int32_t pos = 0; pos + 12 <= 100000; pos += 12) {
    uint8_t record[12];
    s->Read(record, 12);
    ASSERT_EQ(0, memcmp(record, data.data() + pos, 12));
  }
}

// What one stream writes or cuts, every stream of this process on the file
// reads at once.
TEST_F(FileStreamTest, WritesAndTruncationsReachEveryReader) {
  Put("a.dat", Pattern(1000));
  std::unique_ptr<Stream> a = OpenFileStream(Path("a.dat"), StreamOpen);
  std::unique_ptr<Stream> b = OpenFileStream(Path("A.DAT"), StreamOpen);
  uint8_t byte = 0;
  a->Read(&byte, 1);  // fills a's read-ahead
  b->Read(&byte, 1);
  b->Seek(500);
  b->Write("QQ", 2);
  a->Write("W", 1);  // at 1, through a's own buffer
  char two[2];
  a->Seek(500);
  a->Read(two, 2);
  EXPECT_EQ(std::string(two, 2), "QQ");
  b->Seek(1);
  b->Read(two, 1);
  EXPECT_EQ(two[0], 'W');

  b->Seek(600);
  b->Truncate();
  a->Seek(599);
  a->Read(two, 2);
  EXPECT_EQ(a->Status, kStreamReadShort);
  a->Reset();
  // Extending shows zeros, not the bytes that were there before the cut.
  b->Seek(1000);
  b->Truncate();
  a->Seek(700);
  a->Read(two, 2);
  EXPECT_EQ(a->Status, kStreamOk);
  EXPECT_EQ(two[0], 0);
  EXPECT_EQ(two[1], 0);
}

// The same for the window that small reads jumping away from the buffer go
// through.
TEST_F(FileStreamTest, WritesAndTruncationsReachTheWindowOfSmallReads) {
  const std::vector<uint8_t> data = Pattern(100000);
  Put("a.dat", data);
  std::unique_ptr<Stream> a = OpenFileStream(Path("a.dat"), StreamOpen);
  std::unique_ptr<Stream> b = OpenFileStream(Path("a.dat"), StreamOpen);
  uint8_t record[12];
  a->Read(record, 1);  // the buffer, at the start
  a->Seek(80000);
  a->Read(record, sizeof record);  // the window
  ASSERT_EQ(0, memcmp(record, data.data() + 80000, sizeof record));
  const uint64_t read_before = FileStream::BytesRead();
  a->Seek(80100);
  a->Read(record, sizeof record);  // the window again, nothing read
  EXPECT_EQ(FileStream::BytesRead(), read_before);
  EXPECT_EQ(0, memcmp(record, data.data() + 80100, sizeof record));

  b->Seek(80004);
  b->Write("QQ", 2);
  a->Seek(80000);
  a->Read(record, sizeof record);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record) + 4, 2), "QQ");
  a->Seek(4);
  a->Write("W", 1);
  b->Seek(80010);
  b->Truncate();
  a->Seek(80000);
  a->Read(record, sizeof record);
  EXPECT_EQ(a->Status, kStreamReadShort);
  EXPECT_EQ(std::vector<uint8_t>(record, record + 12), std::vector<uint8_t>(12, 0));
  a->Reset();
  EXPECT_EQ(a->GetPos(), 80010);
  a->Seek(0);
  a->Read(record, 5);
  EXPECT_EQ(record[4], 'W');
}

// Rewrites in place that the writer marks wait in the buffer, and reach the
// file before anything else of the process does: another write (of any
// file), a read of the file from another stream, a flush, the stream's end.
// Writes that are not in place go at once.
TEST_F(FileStreamTest, GatheredWritesReachTheFileFirst) {
  Put("a.dat", Pattern(1000));
  Put("b.dat", Pattern(10));
  auto byte_at = [&](const char* name, size_t at) { return Get(name).at(at); };
  std::unique_ptr<Stream> a = OpenFileStream(Path("a.dat"), StreamOpen);
  std::unique_ptr<Stream> b = OpenFileStream(Path("b.dat"), StreamOpen);
  uint8_t first = 0;
  a->Read(&first, 1);  // the buffer holds the file

  auto gathered = [&](int32_t at, char c) {
    GatheredWrites scope;
    a->Seek(at);
    a->Write(&c, 1);
    EXPECT_EQ(a->Status, kStreamOk);
  };
  gathered(100, 'X');
  gathered(900, 'Y');
  EXPECT_NE(byte_at("a.dat", 100), 'X');
  // A write of another file: the gathered bytes go first.
  b->Write("b", 1);
  EXPECT_EQ(byte_at("a.dat", 100), 'X');
  EXPECT_EQ(byte_at("a.dat", 900), 'Y');

  // Another stream reading the file from the system reads them.
  gathered(200, 'Z');
  std::unique_ptr<Stream> c = OpenFileStream(Path("a.dat"), StreamOpenRead);
  char got = 0;
  c->Seek(200);
  c->Read(&got, 1);
  EXPECT_EQ(got, 'Z');
  EXPECT_EQ(byte_at("a.dat", 200), 'Z');

  gathered(300, 'W');
  a->Flush();
  EXPECT_EQ(byte_at("a.dat", 300), 'W');

  // Beyond the file's end nothing is in place: written at once.
  {
    GatheredWrites scope;
    a->Seek(1000);
    a->Write("E", 1);
  }
  EXPECT_EQ(Get("a.dat").size(), 1001u);

  gathered(400, 'V');
  a.reset();
  EXPECT_EQ(byte_at("a.dat", 400), 'V');
}

// A write that finds no room fails at once with -4, without write-behind.
TEST_F(FileStreamTest, WriteBeyondTheFileSizeLimitIsShort) {
  const std::string path = Path("limited.dat");
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::unique_ptr<Stream> s = OpenFileStream(path, StreamCreate);
    std::vector<uint8_t> block(600, 'b');
    s->Write(block.data(), 600);
    const bool first_ok = s->Status == kStreamOk;
    s->Write(block.data(), 600);
    const bool second_short = s->Status == kStreamWriteShort;
    s->Reset();
    const bool at_limit = s->GetPos() == 1000;
    _exit(first_ok && second_short && at_limit ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Positions are 31 bits: a write stops at the largest one as at a full
// disk, and the file never grows where GetSize and GetPos cannot reach.
TEST_F(FileStreamTest, WriteStopsAtTheLargestPosition) {
  constexpr int32_t kLargest = std::numeric_limits<int32_t>::max();
  std::unique_ptr<Stream> s = OpenFileStream(Path("big.dat"), StreamCreate);
  s->Seek(kLargest - 4);  // the file stays sparse
  s->Write("0123456789", 10);
  EXPECT_EQ(s->Status, kStreamWriteShort);
  s->Reset();
  EXPECT_EQ(s->GetPos(), kLargest);
  EXPECT_EQ(s->GetSize(), kLargest);
  s->Write("x", 1);
  EXPECT_EQ(s->Status, kStreamWriteShort);
  s->Reset();
  s->Seek(kLargest - 4);
  char tail[4] = {};
  s->Read(tail, 4);
  EXPECT_EQ(std::string(tail, 4), "0123");
  s.reset();
  EXPECT_EQ(fs::file_size(Path("big.dat")), static_cast<uintmax_t>(kLargest));
}

}  // namespace
}  // namespace varkit

namespace varkit {
namespace {

// Where the buffer of a walk front to back from 0 ends, for a position: it
// starts at the first read-ahead and doubles up to the largest.
int64_t WalkBufferEnd(int64_t position) {
  int64_t start = 0;
  int64_t read_ahead = FileStream::kFirstReadAhead;
  while (start + read_ahead <= position) {
    start += read_ahead;
    read_ahead = std::min(read_ahead * 2, FileStream::kLargestReadAhead);
  }
  return start + read_ahead;
}

// A record rewritten in place across the end of a walk's buffer is
// gathered like one inside it, from either buffer: it reaches the file
// whole at the next write-out, and reads see it at once.  A rewrite past
// the file's end is no rewrite in place: written at once.
TEST_F(FileStreamTest, ARewriteAcrossTheEndOfAWalksBufferIsGathered) {
  const int64_t size = 1 << 20;
  Put("a.dat", Pattern(size));
  const int64_t edge = WalkBufferEnd(400 * 1024);
  for (const bool from_next_buffer : {false, true}) {
    SCOPED_TRACE(from_next_buffer ? "from the next buffer" : "from the buffer");
    std::unique_ptr<Stream> s = OpenFileStream(Path("a.dat"), StreamOpen);
    ASSERT_EQ(s->GetSize(), size);
    uint8_t record[200];
    for (int64_t at = 0; at + 200 <= edge - 100; at += 200) s->Read(record, 200);
    if (from_next_buffer) s->Read(record, 200);  // across the end, into the next buffer
    const std::vector<uint8_t> bytes(200, from_next_buffer ? 'N' : 'B');
    {
      GatheredWrites scope;
      s->Seek(static_cast<int32_t>(edge - 100));
      s->Write(bytes.data(), 200);
      EXPECT_EQ(s->Status, kStreamOk);
    }
    EXPECT_EQ(Get("a.dat")[edge - 100], Pattern(size)[edge - 100]) << "written at once";
    s->Seek(static_cast<int32_t>(edge - 150));
    s->Read(record, 200);
    EXPECT_EQ(std::vector<uint8_t>(record + 50, record + 200),
              std::vector<uint8_t>(bytes.begin(), bytes.begin() + 150));
    s->Flush();
    const std::vector<uint8_t> file = Get("a.dat");
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + edge - 100, file.begin() + edge + 100), bytes);
    Put("a.dat", Pattern(size));
  }

  // At the file's end.
  Put("a.dat", Pattern(static_cast<size_t>(edge)));
  std::unique_ptr<Stream> s = OpenFileStream(Path("a.dat"), StreamOpen);
  ASSERT_EQ(s->GetSize(), edge);
  uint8_t record[200];
  for (int64_t at = 0; at + 200 <= edge - 100; at += 200) s->Read(record, 200);
  GatheredWrites scope;
  s->Seek(static_cast<int32_t>(edge - 100));
  s->Write(std::vector<uint8_t>(200, 'E').data(), 200);
  EXPECT_EQ(Get("a.dat").size(), static_cast<size_t>(edge + 100));
}

}  // namespace
}  // namespace varkit

namespace varkit {
namespace {

// ReadAt and WriteAt are Seek followed by Read or Write: the same statuses,
// positions, bytes and files on twin files, whether the bytes come straight
// out of the buffer (a view) or not.
TEST_F(FileStreamTest, ReadAtAndWriteAtGiveWhatSeekWithReadOrWriteGives) {
  const int32_t first = static_cast<int32_t>(FileStream::kFirstReadAhead);
  const int32_t size = 3 * first;  // the second buffer ends at the file's end
  Put("a.dat", Pattern(size));
  Put("b.dat", Pattern(size));
  Put("c.dat", Pattern(10));
  std::unique_ptr<FileStream> a = FileStream::Open(Path("a.dat"), StreamOpen);
  std::unique_ptr<FileStream> b = FileStream::Open(Path("b.dat"), StreamOpen);
  std::unique_ptr<FileStream> c = FileStream::Open(Path("c.dat"), StreamOpen);
  auto same_state = [&](FileStream& x, FileStream& y) {
    EXPECT_EQ(x.Status, y.Status);
    if (x.Status != kStreamOk) return;
    EXPECT_EQ(x.GetPos(), y.GetPos());
  };
  auto read = [&](FileStream& x, FileStream& y, int32_t at, uint16_t count, bool view) {
    SCOPED_TRACE(testing::Message() << "read " << count << " at " << at);
    std::vector<uint8_t> spare(count, 0xEE), copied(count, 0xEE);
    const uint8_t* got = x.ReadAt(at, spare.data(), count);
    y.Seek(at);
    y.Read(copied.data(), count);
    EXPECT_EQ(got != spare.data(), view);
    EXPECT_EQ(std::vector<uint8_t>(got, got + count), copied);
    same_state(x, y);
  };
  auto reset_and_compare = [&](FileStream& x, FileStream& y) {
    x.Reset();
    y.Reset();
    EXPECT_EQ(x.GetPos(), y.GetPos());
  };

  read(*a, *b, 0, 100, false);  // the first read fills the buffer
  read(*a, *b, 200, 300, true);
  read(*a, *b, first - 50, 100, false);  // across the buffer's end
  read(*a, *b, size - 100, 100, true);   // up to the file's end
  read(*a, *b, size - 50, 100, false);   // past it: short, zeros
  EXPECT_EQ(a->Status, kStreamReadShort);
  read(*a, *b, 2 * first, 10, false);  // in error: zeros, nothing moves
  reset_and_compare(*a, *b);
  read(*a, *b, -5, 10, false);
  // A sibling's write is in the view at once.
  {
    std::unique_ptr<FileStream> sa = FileStream::Open(Path("a.dat"), StreamOpen);
    std::unique_ptr<FileStream> sb = FileStream::Open(Path("b.dat"), StreamOpen);
    read(*a, *b, first + 100, 10, false);  // the read past the end left no buffer
    for (FileStream* s : {sa.get(), sb.get()}) {
      s->Seek(first + 105);
      s->Write("sibling", 7);
    }
    read(*a, *b, first + 100, 20, true);
  }

  // A rewrite in place is gathered and reaches the file before anything
  // else of this process does; another stream's buffer sees it at once.
  auto write = [&](FileStream& x, FileStream& y, int32_t at, const char* bytes) {
    SCOPED_TRACE(testing::Message() << "write at " << at);
    const uint16_t n = static_cast<uint16_t>(std::strlen(bytes));
    GatheredWrites scope;
    x.WriteAt(at, bytes, n);
    y.Seek(at);
    y.Write(bytes, n);
    same_state(x, y);
  };
  write(*a, *b, first + 200, "XYZ");
  EXPECT_EQ(Get("a.dat")[first + 200], 'X');  // went out when b's was gathered
  EXPECT_NE(Get("b.dat")[first + 200], 'X');
  read(*a, *b, first + 190, 20, true);
  {
    std::unique_ptr<FileStream> sa = FileStream::Open(Path("a.dat"), StreamOpen);
    std::unique_ptr<FileStream> sb = FileStream::Open(Path("b.dat"), StreamOpen);
    read(*sa, *sb, first + 300, 10, false);
    write(*a, *b, first + 300, "QQQ");
    read(*sa, *sb, first + 300, 10, true);
  }
  write(*a, *b, -3, "N");
  write(*a, *b, first + 400, "W");
  c->Write("c", 1);
  EXPECT_EQ(Get("a.dat"), Get("b.dat"));
  EXPECT_EQ(Get("a.dat")[first + 400], 'W');

  // Gathered bytes the file refuses (a stream open for reading): the next
  // write or flush reports it, as Write does.
  std::unique_ptr<FileStream> ra = FileStream::Open(Path("a.dat"), StreamOpenRead);
  std::unique_ptr<FileStream> rb = FileStream::Open(Path("b.dat"), StreamOpenRead);
  a.reset();
  b.reset();
  read(*ra, *rb, 0, 10, false);
  write(*ra, *rb, 100, "R");  // ra's refused when rb's is gathered
  c->Write("c", 1);           // and rb's now
  EXPECT_EQ(ra->Status, kStreamOk);
  read(*ra, *rb, 150, 10, false);  // the buffers were dropped: filled anew
  write(*ra, *rb, 200, "S");
  EXPECT_EQ(ra->Status, kStreamOsError);
  reset_and_compare(*ra, *rb);
  read(*ra, *rb, 95, 10, false);  // the buffers were dropped: the file's bytes
  EXPECT_EQ(Get("a.dat"), Get("b.dat"));
  EXPECT_NE(Get("a.dat")[100], 'R');
}

// A stream borrowed over another's file: its own position and buffer, the
// same descriptor (and so the same lock), kept apart from the owner.
TEST_F(FileStreamTest, ABorrowedStreamWorksOverTheOwnersFile) {
  Put("a.dat", Pattern(4000));
  std::unique_ptr<FileStream> owner = FileStream::Open(Path("a.dat"), StreamOpen | StreamDenyWrite);
  ASSERT_EQ(owner->Status, kStreamOk);
  uint8_t byte = 0;
  owner->Read(&byte, 1);  // the owner's buffer holds the file
  std::unique_ptr<FileStream> borrowed = FileStream::Borrow(*owner);
  ASSERT_NE(borrowed, nullptr);
  EXPECT_EQ(borrowed->Name, owner->Name);
  EXPECT_EQ(borrowed->Mode, owner->Mode);
  EXPECT_EQ(borrowed->DiskFile(), owner->DiskFile());
  EXPECT_EQ(borrowed->GetPos(), 0);
  // No second open: the owner's lock still refuses one, and is all there is.
  EXPECT_EQ(OpenFileStream(Path("a.dat"), StreamOpen | StreamDenyWrite)->Status, kStreamOpenError);

  borrowed->Seek(2000);
  uint8_t got[4];
  borrowed->Read(got, sizeof got);
  const std::vector<uint8_t> pattern = Pattern(4000);
  EXPECT_EQ(std::vector<uint8_t>(got, got + 4),
            std::vector<uint8_t>(pattern.begin() + 2000, pattern.begin() + 2004));
  {
    GatheredWrites scope;
    borrowed->WriteAt(2001, "B", 1);
  }
  borrowed->Flush();
  EXPECT_EQ(Get("a.dat")[2001], 'B');
  // The owner's buffer was not patched; forgotten, it reads the file.
  owner->Seek(2001);
  owner->Read(&byte, 1);
  EXPECT_EQ(byte, pattern[2001]);
  EXPECT_TRUE(owner->ForgetBuffered());
  owner->Seek(2001);
  owner->Read(&byte, 1);
  EXPECT_EQ(byte, 'B');

  // Gathered bytes go out when the borrower ends; the owner's file stays open.
  borrowed->Seek(3000);
  borrowed->Read(got, 1);
  {
    GatheredWrites scope;
    borrowed->WriteAt(3000, "C", 1);
  }
  borrowed.reset();
  EXPECT_EQ(Get("a.dat")[3000], 'C');
  owner->Seek(10);
  owner->Write("O", 1);
  EXPECT_EQ(owner->Status, kStreamOk);
  EXPECT_EQ(Get("a.dat")[10], 'O');

  std::unique_ptr<FileStream> failed = FileStream::Open(Path("missing.dat"), StreamOpen);
  EXPECT_EQ(FileStream::Borrow(*failed), nullptr);
}

// The factory's way to it: the opened stream forgets what it held first;
// what is no open file stream is not shared.
TEST_F(FileStreamTest, ShareFileStreamBorrowsAnOpenFileStreamOnly) {
  Put("a.dat", Pattern(100));
  std::unique_ptr<Stream> opened = OpenFileStream(Path("a.dat"), StreamOpen | StreamDenyWrite);
  uint8_t byte = 0;
  opened->Read(&byte, 1);
  std::unique_ptr<Stream> shared = ShareFileStream(*opened);
  ASSERT_NE(shared, nullptr);
  shared->Seek(50);
  shared->Write("S", 1);
  opened->Seek(50);
  opened->Read(&byte, 1);
  EXPECT_EQ(byte, 'S');
  EXPECT_EQ(ShareFileStream(*NewMemoryStream(0)), nullptr);
  EXPECT_EQ(ShareFileStream(*OpenFileStream(Path("missing.dat"), StreamOpen)), nullptr);
}

// Threads rewriting their own ranges of one file through borrowed streams,
// gathering as a walk does, leave what one writer leaves, also where a
// stream is destroyed on another thread once its own has ended.
TEST_F(FileStreamTest, BorrowedStreamsOnThreadsWriteTheirOwnRanges) {
  constexpr int kThreads = 4;
  constexpr int32_t kRange = 300000;  // several read-aheads each
  Put("a.dat", Pattern(kThreads * kRange));
  std::vector<uint8_t> expected = Pattern(kThreads * kRange);
  for (int32_t at = 0; at < kThreads * kRange; at += 97) expected[at] = static_cast<uint8_t>(at / kRange + 'a');
  std::unique_ptr<FileStream> owner = FileStream::Open(Path("a.dat"), StreamOpen | StreamDenyWrite);
  std::vector<std::unique_ptr<FileStream>> borrowed;
  for (int t = 0; t < kThreads; ++t) borrowed.push_back(FileStream::Borrow(*owner));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      FileStream& s = *borrowed[t];
      const char c = static_cast<char>(t + 'a');
      for (int32_t at = (t * kRange + 96) / 97 * 97; at < (t + 1) * kRange; at += 97) {
        uint8_t spare[8];
        s.ReadAt(at, spare, 8);
        GatheredWrites scope;
        s.WriteAt(at, &c, 1);
      }
      // The others' last gathered bytes go out when they are destroyed,
      // on this thread, after the join.
      if (t % 2 == 0) s.Flush();
      EXPECT_EQ(s.Status, kStreamOk);
    });
  }
  for (std::thread& t : threads) t.join();
  borrowed.clear();
  EXPECT_EQ(Get("a.dat"), expected);
}

}  // namespace
}  // namespace varkit
