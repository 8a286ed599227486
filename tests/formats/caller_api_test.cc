// What a program that takes the library as a dependency calls beyond the
// walk the patcher makes, on every format: the read-only open, the open that
// never empties, the number of the message just written and each handle's
// own failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>

#include <varkit/base_formats.h>
#include <varkit/error_codes.h>
#include <varkit/stream_factories.h>
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace varkit {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

struct Area {
  const char* letter;
  const char* sample;  // under samples/, copied into the test's directory
};
const Area kAreas[] = {{"J", "jam/netmail"}, {"S", "squish/netmail"}, {"F", "msg/"}};

// Every file under the directory: its bytes and its modification time.
using Snapshot = std::map<std::string, std::pair<std::string, fs::file_time_type>>;
Snapshot Take(const std::string& dir) {
  Snapshot files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    files[entry.path().string()] = {testing_support::ReadFileBytes(entry.path().string()),
                                    entry.last_write_time()};
  }
  return files;
}

class CallerApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallStreamFactories();
    testing_support::CopyTree(std::string(MENDREL_SOURCE_DIR) + "/samples", dir_.File("samples"));
  }
  std::string PathOf(const Area& area) const { return dir_.File("samples/") + area.sample; }
  BaseHandle Make(const Area& area) {
    BaseHandle base;
    EXPECT_TRUE(NewBase(base, std::string(area.letter) + PathOf(area)));
    return base;
  }
  TempDir dir_;
};

TEST_F(CallerApiTest, ReadOnlyOpenReadsEverythingAndChangesNothing) {
  // Other software writes JAM areas without a lastread file: none is made.
  fs::remove(dir_.File("samples/jam/netmail.jlr"));
  for (const Area& area : kAreas) {
    SCOPED_TRACE(area.letter);
    const Snapshot before = Take(dir_.File("samples"));
    BaseHandle base = Make(area);
    ASSERT_TRUE(base->OpenReadOnly(PathOf(area)));
    EXPECT_TRUE(base->IsReadOnly());
    int read = 0;
    for (base->Seek(0); base->SeekFound(); base->SeekNext()) {
      if (base->OpenMessage()) ++read;
      base->CloseMessage();
    }
    EXPECT_EQ(read, 7);
    base->GetLastRead(0);

    base->Seek(0);
    ASSERT_TRUE(base->OpenMessage());
    base->SetSubject("changed");
    EXPECT_FALSE(base->WriteMessage());
    EXPECT_EQ(base->GetError(), kErrReadOnly);
    EXPECT_EQ(base->LastFailure().code, kErrReadOnly);
    EXPECT_EQ(FailureText(base->LastFailure()), "(open) base opened read-only");
    EXPECT_FALSE(base->UpdateHeader());
    base->CloseMessage();
    EXPECT_FALSE(base->KillMessage());
    EXPECT_FALSE(base->CreateMessage());
    base->SetLastRead(0, 5);
    EXPECT_TRUE(base->Close());
    EXPECT_EQ(Take(dir_.File("samples")), before);
  }
}

TEST_F(CallerApiTest, ReadOnlyOpenNeedsNoWritePermission) {
  if (!testing_support::CanRunUnprivileged()) GTEST_SKIP() << "no way to drop privileges";
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    chmod(entry.path().c_str(), entry.is_directory() ? 0555 : 0444);
  }
  chmod(dir_.path().c_str(), 0555);
  const Snapshot before = Take(dir_.path());
  for (const Area& area : kAreas) {
    const std::string id = area.letter + PathOf(area);
    auto listed = testing_support::RunUnprivileged(VARKIT_LIST_BINARY, {id});
    EXPECT_EQ(listed.exit_code, 0) << id << ": " << listed.err;
    EXPECT_NE(listed.out.find("\n7 message(s)\n"), std::string::npos) << listed.out;
  }
  EXPECT_EQ(Take(dir_.path()), before);
  chmod(dir_.path().c_str(), 0700);
  for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
    chmod(entry.path().c_str(), entry.is_directory() ? 0700 : 0600);
  }
}

// Within this process a base read only shares its area with a writer that
// opened it first, and keeps a writer out that comes after it: its files
// hold the reader's lock.
TEST_F(CallerApiTest, ReadOnlyAndWritingHandlesOfOneProcess) {
  for (const Area& area : {kAreas[0], kAreas[1]}) {
    SCOPED_TRACE(area.letter);
    BaseHandle writer = Make(area);
    BaseHandle reader = Make(area);
    ASSERT_TRUE(writer->Open(PathOf(area)));
    ASSERT_TRUE(reader->OpenReadOnly(PathOf(area)));
    EXPECT_EQ(reader->GetCount(), 7);
    EXPECT_TRUE(writer->Close());
    EXPECT_TRUE(reader->Close());

    ASSERT_TRUE(reader->OpenReadOnly(PathOf(area)));
    EXPECT_FALSE(writer->Open(PathOf(area)));
    EXPECT_TRUE(reader->Close());
    EXPECT_TRUE(writer->Open(PathOf(area)));
    EXPECT_FALSE(writer->IsReadOnly());
  }
}

TEST_F(CallerApiTest, OpenOrCreateKeepsAPeerAreaWithoutLastreadFile) {
  const std::string area = dir_.File("peer");
  testing_support::CopyTree(std::string(MENDREL_TESTDATA_DIR) + "/fixtures/peer-smapi/jam/area",
                            area);
  ASSERT_FALSE(fs::exists(area + "/netmail.jlr"));
  BaseHandle base;
  ASSERT_TRUE(NewBase(base, "J" + area + "/netmail"));
  EXPECT_TRUE(base->Exists(area + "/netmail"));
  ASSERT_TRUE(base->OpenOrCreate(area + "/netmail"));
  EXPECT_EQ(base->GetCount(), 40);
  EXPECT_TRUE(base->Close());
  ASSERT_TRUE(base->Open(area + "/netmail"));
  EXPECT_EQ(base->GetCount(), 40);
}

TEST_F(CallerApiTest, OpenOrCreateMakesOnlyWhereNothingIs) {
  // One file of an area alone: it cannot be opened, and it is not emptied.
  const struct {
    const char* letter;
    const char* lone_file;
  } partial[] = {{"J", "netmail.jhr"}, {"S", "netmail.sqd"}};
  for (const auto& p : partial) {
    SCOPED_TRACE(p.letter);
    TempDir dir;
    testing_support::WriteFileBytes(dir.File(p.lone_file), std::string(300, 'x'));
    BaseHandle base;
    ASSERT_TRUE(NewBase(base, p.letter + dir.File("netmail")));
    EXPECT_FALSE(base->OpenOrCreate(dir.File("netmail")));
    EXPECT_NE(base->LastFailure().code, 0);
    EXPECT_EQ(testing_support::ReadFileBytes(dir.File(p.lone_file)), std::string(300, 'x'));
  }
  for (const Area& area : kAreas) {
    SCOPED_TRACE(area.letter);
    TempDir dir;
    BaseHandle base;
    const std::string path = area.letter[0] == 'F' ? dir.File("new/") : dir.File("new/area");
    ASSERT_TRUE(NewBase(base, area.letter + path));
    ASSERT_TRUE(base->OpenOrCreate(path));
    EXPECT_EQ(base->GetCount(), 0);
    EXPECT_TRUE(base->Close());
    EXPECT_TRUE(base->Exists(path));
  }
}

TEST_F(CallerApiTest, WrittenNumberFindsTheMessageJustWritten) {
  for (const Area& area : kAreas) {
    SCOPED_TRACE(area.letter);
    BaseHandle base = Make(area);
    ASSERT_TRUE(base->Open(PathOf(area)));
    EXPECT_EQ(base->WrittenNumber(), 0);
    ASSERT_TRUE(base->CreateMessage());
    base->SetFrom("Ann");
    base->SetTo("Bob");
    base->SetSubject("a new one");
    base->PutString("Hello.");
    ASSERT_TRUE(base->WriteMessage());
    const int32_t made = base->WrittenNumber();
    base->CloseMessage();
    base->Seek(made);
    ASSERT_EQ(base->Current(), made);
    ASSERT_TRUE(base->OpenMessage());
    EXPECT_EQ(base->GetSubject(), "a new one");
    base->CloseMessage();

    // A rewrite keeps the message's number.
    base->Seek(0);
    const int32_t first = base->Current();
    ASSERT_TRUE(base->OpenMessage());
    base->SetSubject("rewritten");
    ASSERT_TRUE(base->WriteMessage());
    EXPECT_EQ(base->WrittenNumber(), first);
    base->CloseMessage();
    EXPECT_EQ(base->GetCount(), 8);
  }
}

TEST_F(CallerApiTest, EachHandleKeepsItsOwnFailure) {
  for (const Area& area : kAreas) {
    SCOPED_TRACE(area.letter);
    BaseHandle missing;
    const std::string nowhere = dir_.File("nowhere/area");
    ASSERT_TRUE(NewBase(missing, area.letter + nowhere));
    EXPECT_FALSE(missing->Open(nowhere));
    EXPECT_NE(missing->LastFailure().code, 0);
    EXPECT_EQ(FailureText(missing->LastFailure()).rfind(ErrorText(missing->GetError()), 0), 0u);

    // A failure of this handle later carries nothing of the other's.
    BaseHandle base = Make(area);
    ASSERT_TRUE(base->Open(PathOf(area)));
    EXPECT_EQ(base->LastFailure().code, 0);
    base->SetCurrent(30000);
    EXPECT_FALSE(base->OpenMessage());
    EXPECT_NE(base->LastFailure().code, 0);
    EXPECT_EQ(base->LastFailure().path, "");
    EXPECT_EQ(base->LastFailure().error, 0);
  }
}

// A JAM header file that cannot be read as a file: the system's refusal
// comes with the failure, its file and its reason, with no record to clear.
TEST_F(CallerApiTest, FailureCarriesTheSystemsRefusal) {
  TempDir dir;
  fs::create_directory(dir.File("area.jhr"));
  testing_support::WriteFileBytes(dir.File("area.jdx"), "");
  testing_support::WriteFileBytes(dir.File("area.jdt"), "");
  BaseHandle base;
  ASSERT_TRUE(NewBase(base, "J" + dir.File("area")));
  EXPECT_FALSE(base->Open(dir.File("area")));
  const BaseFailure& failure = base->LastFailure();
  EXPECT_EQ(failure.code, kErrJamOpenJhr);
  EXPECT_EQ(failure.path, dir.File("area.jhr"));
  EXPECT_NE(failure.error, 0);
  EXPECT_EQ(FailureText(failure).rfind("(jam) can't open JHR: " + dir.File("area.jhr") + ": ", 0),
            0u)
      << FailureText(failure);
}

// A stream whose writes fail while `g_refuse_writes` is set, as on a full
// disk; everything else goes to the real file.
bool g_refuse_writes = false;
StreamFactories g_real_factories;

class RefusingStream : public Stream {
 public:
  explicit RefusingStream(std::unique_ptr<Stream> inner)
      : Stream(inner->Name, inner->Mode), inner_(std::move(inner)) {
    Status = inner_->Status;
  }
  void Read(void* buffer, uint16_t count) override { inner_->Read(buffer, count), Sync(); }
  void Write(const void* buffer, uint16_t count) override {
    if (g_refuse_writes) {
      Status = kStreamWriteShort;
      return;
    }
    inner_->Write(buffer, count), Sync();
  }
  void Seek(int32_t position) override { inner_->Seek(position), Sync(); }
  int32_t GetPos() override { return inner_->GetPos(); }
  int32_t GetSize() override { return inner_->GetSize(); }
  void Flush() override { inner_->Flush(), Sync(); }
  void Truncate() override { inner_->Truncate(), Sync(); }
  void Reset() override { inner_->Reset(), Status = inner_->Status; }

 private:
  void Sync() {
    if (Status == kStreamOk) Status = inner_->Status;
  }
  std::unique_ptr<Stream> inner_;
};

std::unique_ptr<Stream> OpenRefusing(const std::string& name, uint32_t mode) {
  std::unique_ptr<Stream> inner = g_real_factories.open_file(name, mode);
  if (!inner) return inner;
  return std::make_unique<RefusingStream>(std::move(inner));
}

// What a JAM Close stores last, the fixed header, refused: Close says so,
// and so does CloseBase.
TEST_F(CallerApiTest, CloseReportsWhatItCouldNotStore) {
  g_real_factories = GetStreamFactories();
  StreamFactories refusing = g_real_factories;
  refusing.open_file = OpenRefusing;
  SetStreamFactories(refusing);
  for (bool through_close_base : {false, true}) {
    BaseHandle base = Make(kAreas[0]);
    ASSERT_TRUE(base->Open(PathOf(kAreas[0])));
    g_refuse_writes = true;
    if (through_close_base) {
      EXPECT_FALSE(CloseBase(base));
      EXPECT_EQ(base, nullptr);
    } else {
      EXPECT_FALSE(base->Close());
      EXPECT_EQ(base->LastFailure().code, kErrJamStream);
    }
    g_refuse_writes = false;
  }
  SetStreamFactories(g_real_factories);
}

}  // namespace
}  // namespace varkit
