#include <varkit/stream_factories.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "streams/memory_stream.h"

namespace varkit {
namespace {

// The factories in place before anything is installed, taken at start-up:
// a program that forgets InstallStreamFactories still gets real streams.
const StreamFactories kAtStart = GetStreamFactories();

TEST(StreamFactoriesTest, TheRealFactoriesAreInPlaceFromTheStart) {
  const StreamFactories installed = GetStreamFactories();
  SetStreamFactories(kAtStart);
  std::unique_ptr<Stream> memory = NewMemoryStream(65536);
  EXPECT_NE(dynamic_cast<MemoryStream*>(memory.get()), nullptr);
  std::unique_ptr<Stream> missing = OpenFileStream("/nonexistent/x", StreamOpenRead);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->Status, kStreamOpenError);
  EXPECT_NE(NewDirScanner(), nullptr);
  SetStreamFactories(installed);
}

TEST(StreamFactoriesTest, InstalledFactoriesMakeRealObjects) {
  InstallStreamFactories();
  std::unique_ptr<Stream> memory = NewMemoryStream(65536);
  ASSERT_NE(memory, nullptr);
  EXPECT_NE(dynamic_cast<MemoryStream*>(memory.get()), nullptr);
  EXPECT_EQ(memory->GetSize(), 0);
  EXPECT_NE(NewDirScanner(), nullptr);
}

// A mode whose access code is not one of the four makes no stream at all.
TEST(StreamFactoriesTest, UnknownAccessCodeYieldsNoStream) {
  InstallStreamFactories();
  for (uint32_t mode : {0x00u, 0x03u, 0x05u, 0x10u, 0x80u, 0x2003u, 0x2000u, 0xFFu}) {
    EXPECT_EQ(OpenFileStream("/tmp", mode), nullptr) << mode;
  }
}

struct HookLog {
  std::vector<std::string> events;
};
HookLog* hook_log = nullptr;

void LogCreated(const std::string& name, uint32_t mode, Stream* stream) {
  hook_log->events.push_back("created " + name + " " + std::to_string(mode) + " status " +
                             std::to_string(stream->Status));
}
void LogDestroyed(Stream*) { hook_log->events.push_back("destroyed"); }

TEST(StreamFactoriesTest, HooksSeeEveryCreationAndRelease) {
  InstallStreamFactories();
  HookLog log;
  hook_log = &log;
  const StreamCreatedHookFn old_created = StreamCreatedHook;
  const StreamDestroyedHookFn old_destroyed = StreamDestroyedHook;
  StreamCreatedHook = LogCreated;
  StreamDestroyedHook = LogDestroyed;
  {
    std::unique_ptr<Stream> m = NewMemoryStream(0);
    // A failed open still makes a stream, created before the open is tried.
    std::unique_ptr<Stream> f = OpenFileStream("/nonexistent/dir/file", StreamOpen);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Status, kStreamOpenError);
  }
  StreamCreatedHook = old_created;
  StreamDestroyedHook = old_destroyed;
  hook_log = nullptr;
  EXPECT_EQ(log.events, (std::vector<std::string>{"created  0 status 0",
                                                  "created /nonexistent/dir/file 2 status 0",
                                                  "destroyed", "destroyed"}));
}

// The common copy goes through Read and Write of the two streams in pieces
// of at most 1024 bytes, whatever they are.
class RecordingStream : public Stream {
 public:
  RecordingStream() : Stream("rec", 0) {}
  void Read(void* buffer, uint16_t count) override {
    reads.push_back(count);
    std::memset(buffer, 'r', count);
  }
  void Write(const void*, uint16_t count) override { writes.push_back(count); }
  void Seek(int32_t) override {}
  int32_t GetPos() override { return 0; }
  int32_t GetSize() override { return 0; }
  void Flush() override {}
  void Truncate() override {}
  std::vector<uint16_t> reads, writes;
};

TEST(StreamTest, CopyFromGoesInPiecesOf1024) {
  RecordingStream source, target;
  target.CopyFrom(source, 2500);
  EXPECT_EQ(source.reads, (std::vector<uint16_t>{1024, 1024, 452}));
  EXPECT_EQ(target.writes, (std::vector<uint16_t>{1024, 1024, 452}));
  target.CopyFrom(source, 0);
  target.CopyFrom(source, -5);
  EXPECT_EQ(source.reads.size(), 3u);
}

// A stream's name is a path: kept whole, never cut to a short string.
TEST(StreamTest, NameIsKeptWhole) {
  RecordingStream s;
  EXPECT_EQ(s.Name, "rec");
  std::unique_ptr<Stream> f;
  InstallStreamFactories();
  f = OpenFileStream(std::string(300, 'n'), StreamOpenRead);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name, std::string(300, 'n'));
}

TEST(StreamDeathTest, ResetOfTheBaseIsAbstract) {
  EXPECT_EXIT(
      {
        RecordingStream s;
        s.Reset();
      },
      testing::ExitedWithCode(217), "Runtime error 217");
}

}  // namespace
}  // namespace varkit
