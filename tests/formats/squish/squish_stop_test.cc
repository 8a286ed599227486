// Every change of a Squish area stopped at each of its writes, inside this
// process: the writes from the n-th on are dropped (as if the process had
// ended there), the n-th fails (a full disk), or only a prefix of the n-th
// lands (a kill at a page boundary, a file-size limit); then the area is
// opened again.  As the stop left it, no index record, chain link or tail
// field points at a frame that is not what it claims, beyond what the cut
// write itself left; after the next open the chains, free chain, index and
// counters agree, every byte lies in a frame of a chain, and every message
// reads once.  The table covers the changes the modes never make too: kills
// at either end, new messages in free frames at either end of the free
// chain, and messages that grow out of their frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "faults/faulty_file_stream.h"
#include "formats/squish/squish_test_util.h"

namespace varkit::squish_test {
namespace {

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

struct Change {
  const char* name;
  // The area before the change: texts of 1, 2, ... bytes' length, in order;
  // the UMSGIDs listed in `killed` are killed afterwards (free frames).
  std::vector<int> lengths;
  std::vector<int32_t> killed;
  std::function<bool(SquishBase&)> change;
};

// Each gives whether it worked (the changes run on failing disks too).
bool Kill(SquishBase& base, int32_t umsgid) {
  base.Seek(umsgid);
  return base.Current() == umsgid && base.KillMessage();
}

bool Grow(SquishBase& base, int32_t umsgid, int length) {
  base.Seek(umsgid);
  if (!base.OpenMessage()) return false;
  ReplaceText(base, std::string(static_cast<size_t>(length), 'G'));
  const bool written = base.WriteMessage();
  base.CloseMessage();
  return written;
}

bool Add(SquishBase& base, int length) {
  const bool written = AddMessage(base, "Someone", std::string(static_cast<size_t>(length), 'N'));
  base.CloseMessage();
  return written;
}

const std::vector<Change>& Changes() {
  static const std::vector<Change> changes = {
      {"AddToEmptyArea", {}, {}, [](SquishBase& b) { return Add(b, 40); }},
      {"AddBehindMessages", {30, 30}, {}, [](SquishBase& b) { return Add(b, 40); }},
      {"AddIntoFreeHead", {30, 300, 30, 30}, {2, 3}, [](SquishBase& b) { return Add(b, 200); }},
      {"AddIntoFreeTail", {30, 30, 300, 30}, {2, 3}, [](SquishBase& b) { return Add(b, 200); }},
      {"AddIntoOnlyFreeFrame", {30, 300, 30}, {2}, [](SquishBase& b) { return Add(b, 200); }},
      {"KillOnly", {30}, {}, [](SquishBase& b) { return Kill(b, 1); }},
      {"KillFirst", {30, 30, 30}, {}, [](SquishBase& b) { return Kill(b, 1); }},
      {"KillMiddle", {30, 30, 30}, {}, [](SquishBase& b) { return Kill(b, 2); }},
      {"KillLastOntoFreeChain", {30, 30, 30, 30}, {2}, [](SquishBase& b) { return Kill(b, 4); }},
      {"GrowToTheEnd", {30, 30, 30}, {}, [](SquishBase& b) { return Grow(b, 2, 500); }},
      {"GrowIntoAFreeFrame", {30, 30, 600, 30}, {3}, [](SquishBase& b) { return Grow(b, 1, 500); }},
      {"GrowTheLast", {30, 30}, {}, [](SquishBase& b) { return Grow(b, 2, 500); }},
      {"GrowInTheMiddleIntoAFreeFrame", {30, 30, 30, 600, 30}, {4},
       [](SquishBase& b) { return Grow(b, 2, 500); }},
      // An index of three pages and more: the move of the records behind
      // the killed one is cut at page boundaries inside records.
      {"KillEarlyInALongIndex", std::vector<int>(1100, 10), {}, [](SquishBase& b) { return Kill(b, 2); }},
  };
  return changes;
}

class SquishStopTest : public ::testing::TestWithParam<Change> {
 protected:
  void SetUp() override { InstallStreamFactories(); }
  void TearDown() override { InstallStreamFactories(); }

  void Prepare(const TempArea& t) {
    SquishBase base;
    ASSERT_TRUE(base.Create(t.base()));
    for (int length : GetParam().lengths) ASSERT_TRUE(Add(base, length));
    for (int32_t umsgid : GetParam().killed) ASSERT_TRUE(Kill(base, umsgid));
  }

  // The change, with the file streams of the fault tests in place.
  int64_t Run(const TempArea& t, faults::FaultKind kind, int64_t at) {
    faults::InstallFaultyFiles(kind, at);
    {
      SquishBase base;
      EXPECT_TRUE(base.Open(t.base()));
      GetParam().change(base);
    }
    const int64_t writes = faults::Plan().writes;
    InstallStreamFactories();
    return writes;
  }
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

// The area after a change cut short, as the next open finds it.
void ExpectWholeAgain(const TempArea& t) {
  for (const std::string& p : CheckSquishReadable(t.base())) ADD_FAILURE() << "as left: " << p;
  SquishBase base;
  ASSERT_TRUE(base.Open(t.base()));
  int count = 0;
  for (base.Seek(0); base.SeekFound(); base.SeekNext()) {
    EXPECT_TRUE(base.OpenMessage()) << base.Current();
    ++count;
  }
  EXPECT_EQ(base.GetCount(), count);
  base.Close();
  EXPECT_AREA_SOUND(t.base());
}

TEST_P(SquishStopTest, StoppedAtEveryWriteTheNextOpenFindsTheAreaWhole) {
  int64_t writes = 0;
  {
    TempArea t;
    Prepare(t);
    writes = Run(t, faults::FaultKind::kNone, 0);
    EXPECT_AREA_SOUND(t.base());
  }
  ASSERT_GT(writes, 0);
  for (int64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("stopped before write " + std::to_string(n) + " of " + std::to_string(writes));
    TempArea t;
    Prepare(t);
    Run(t, faults::FaultKind::kStop, n);
    ExpectWholeAgain(t);
  }
}

// A write that fails (a full disk) ends the change there with the area
// left as a stop leaves it, or better.
TEST_P(SquishStopTest, AFailingWriteLeavesTheAreaWhole) {
  int64_t writes = 0;
  {
    TempArea t;
    Prepare(t);
    writes = Run(t, faults::FaultKind::kNone, 0);
  }
  for (int64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + " fails");
    TempArea t;
    Prepare(t);
    Run(t, faults::FaultKind::kFail, n);
    ExpectWholeAgain(t);
  }
}

// The writes a change makes, recorded as the files receive them, so that
// the state a cut inside any of them leaves can be built from them.
struct FileOp {
  std::string file;
  int32_t at = 0;
  std::string bytes;
  bool truncate = false;
};

std::vector<FileOp>& Recorded() {
  static std::vector<FileOp> ops;
  return ops;
}

StreamFactories& Unrecorded() {
  static StreamFactories real{};
  return real;
}

class RecordingStream : public PassingStream {
 public:
  using PassingStream::PassingStream;
  void Write(const void* buffer, uint16_t count) override {
    const int32_t at = GetPos();
    PassingStream::Write(buffer, count);
    if (Status == kStreamOk) {
      Recorded().push_back({Name, at, std::string(static_cast<const char*>(buffer), count)});
    }
  }
  void Truncate() override {
    const int32_t at = GetPos();
    PassingStream::Truncate();
    if (Status == kStreamOk) Recorded().push_back({Name, at, {}, true});
  }
};

std::unique_ptr<Stream> OpenRecording(const std::string& name, uint32_t mode) {
  std::unique_ptr<Stream> inner = Unrecorded().open_file(name, mode);
  if (!inner) return inner;
  return std::make_unique<RecordingStream>(std::move(inner));
}

// Where a write is cut.  A kill stops a write at a page boundary, and a
// page boundary may fall anywhere in a frame header (frames lie at any
// offset) but only 4 or 8 bytes into an index record (4096 is 4 mod 12); a
// full disk or a size limit stops the part of a write past the file's end
// at any byte.  So: a write that extends the file, and a frame header, at
// every byte of their first 28 and a few more; an index write 4 and 8
// bytes into each of its first records; and every write at each page
// boundary inside it.
std::vector<int32_t> CutPoints(const FileOp& op, size_t size_before, bool index) {
  const int32_t length = static_cast<int32_t>(op.bytes.size());
  const bool extends = static_cast<size_t>(op.at) + op.bytes.size() > size_before;
  std::set<int32_t> cuts;
  if (extends || !index) {
    for (int32_t k = 1; k < std::min(length, kSquishFrameHeaderSize); ++k) cuts.insert(k);
  }
  if (extends) {
    for (int32_t k : {length / 2, length - 1}) cuts.insert(k);
  }
  if (index) {
    for (int32_t k = 1; k < std::min(length, 3 * kSquishIndexRecordSize); ++k) {
      if ((op.at + k) % kSquishIndexRecordSize % 4 == 0) cuts.insert(k);
    }
  }
  for (int64_t page = (op.at / 4096 + 1) * 4096; page < int64_t{op.at} + length; page += 4096) {
    cuts.insert(static_cast<int32_t>(page - op.at));
  }
  cuts.erase(0);
  return {cuts.begin(), cuts.end()};
}

// Replaces the file's bytes in place: truncating an ext4 file to nothing
// and writing it again waits for the old blocks to reach the disk.
void PutFileBytes(const std::string& path, const std::string& bytes) {
  {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  if (std::filesystem::file_size(path) != bytes.size()) std::filesystem::resize_file(path, bytes.size());
}

// The UMSGIDs a walk meets, each message opened.
std::vector<int32_t> Walk(SquishBase& base) {
  std::vector<int32_t> seen;
  for (base.Seek(0); base.SeekFound(); base.SeekNext()) {
    EXPECT_TRUE(base.OpenMessage()) << base.Current();
    seen.push_back(base.Current());
  }
  return seen;
}

TEST_P(SquishStopTest, CutInsideAnyWriteTheNextOpenFindsTheAreaWhole) {
  TempArea t;
  Prepare(t);
  std::vector<int32_t> before;
  {
    SquishBase base;
    ASSERT_TRUE(base.Open(t.base()));
    before = Walk(base);
  }
  const std::string sqd = ReadFileBytes(t.sqd());
  const std::string sqi = ReadFileBytes(t.sqi());
  Recorded().clear();
  Unrecorded() = GetStreamFactories();
  StreamFactories recording = Unrecorded();
  recording.open_file = OpenRecording;
  SetStreamFactories(recording);
  {
    SquishBase base;
    ASSERT_TRUE(base.Open(t.base()));
    ASSERT_TRUE(GetParam().change(base));
  }
  InstallStreamFactories();
  const std::vector<FileOp> ops = Recorded();
  std::vector<int32_t> after;
  {
    SquishBase base;
    ASSERT_TRUE(base.Open(t.base()));
    after = Walk(base);
  }
  auto file_of = [&](const FileOp& op) {
    return std::filesystem::equivalent(op.file, t.sqd()) ? t.sqd() : t.sqi();
  };

  for (size_t n = 0; n < ops.size(); ++n) {
    // The base header lies inside the first page and is never written past
    // the file's end: it lands whole or not at all.
    if (ops[n].truncate || (ops[n].at == 0 && file_of(ops[n]) == t.sqd())) continue;
    const int32_t length = static_cast<int32_t>(ops[n].bytes.size());
    size_t size_before = (file_of(ops[n]) == t.sqd() ? sqd : sqi).size();
    for (size_t i = 0; i < n; ++i) {
      if (file_of(ops[i]) != file_of(ops[n])) continue;
      size_before = ops[i].truncate ? static_cast<size_t>(ops[i].at)
                                    : std::max(size_before, ops[i].at + ops[i].bytes.size());
    }
    for (const int32_t cut : CutPoints(ops[n], size_before, file_of(ops[n]) == t.sqi())) {
      SCOPED_TRACE("write " + std::to_string(n + 1) + " of " + std::to_string(ops.size()) + ", " +
                   std::to_string(length) + " bytes at " + std::to_string(ops[n].at) +
                   ", cut after " + std::to_string(cut));
      std::map<std::string, std::string> files = {{t.sqd(), sqd}, {t.sqi(), sqi}};
      for (size_t i = 0; i <= n; ++i) {
        std::string& bytes = files[file_of(ops[i])];
        const size_t at = static_cast<size_t>(ops[i].at);
        if (ops[i].truncate) {
          bytes.resize(at);
          continue;
        }
        const size_t landed = i < n ? ops[i].bytes.size() : static_cast<size_t>(cut);
        if (bytes.size() < at + landed) bytes.resize(std::max(bytes.size(), at + landed));
        bytes.replace(at, landed, ops[i].bytes, 0, landed);
      }
      for (const auto& [name, bytes] : files) PutFileBytes(name, bytes);
      for (const std::string& p : CheckSquishReadableAfterCut(t.base())) {
        ADD_FAILURE() << "as left: " << p;
      }
      {
        SquishBase base;
        ASSERT_TRUE(base.Open(t.base()));
        const std::vector<int32_t> seen = Walk(base);
        EXPECT_TRUE(seen == before || seen == after) << testing::PrintToString(seen);
        EXPECT_EQ(base.GetCount(), static_cast<int32_t>(seen.size()));
      }
      EXPECT_AREA_SOUND(t.base());
      // A frame appended now lies behind every frame the area keeps.
      {
        SquishBase base;
        ASSERT_TRUE(base.Open(t.base()));
        EXPECT_TRUE(Add(base, 700));
      }
      EXPECT_AREA_SOUND(t.base());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, SquishStopTest, ::testing::ValuesIn(Changes()),
                         [](const ::testing::TestParamInfo<Change>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace varkit::squish_test
