// A Squish area walked in shares: each thread redates its run of numbers
// through a handle of its own over the main handle's files, and the files
// end as one handle's walk leaves them.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <varkit/error_codes.h>
#include <varkit/shares.h>
#include "faults/faulty_file_stream.h"
#include "formats/squish/squish_test_util.h"

namespace varkit::squish_test {
namespace {

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

constexpr int32_t kMessages = 1200;
const MsgDateTime kNewDate{12, 34, 56, 0, 24, 12, 2026};

// Messages of many lengths; every third one is the robot's.  With
// wrong_hashes, the index hashes of a few of the robot's are wrong, so that
// rewriting them writes their index records too (under the change mark).
void MakeArea(const TempArea& t, bool wrong_hashes = true) {
  {
    SquishBase maker;
    ASSERT_TRUE(maker.Create(t.base()));
    for (int32_t i = 1; i <= kMessages; ++i) {
      const std::string from = i % 3 == 0 ? "FileServer" : "Sysop " + std::to_string(i % 11);
      ASSERT_TRUE(AddMessage(maker, "User " + std::to_string(i % 17),
                             std::string(static_cast<size_t>(20 + i % 9 * 37), 'x') + "\r", from));
      maker.CloseMessage();
    }
  }
  if (!wrong_hashes) return;
  std::string sqi = ReadFileBytes(t.sqi());
  for (size_t k : {2, 299, 302, 896, 1199}) sqi[12 * k + 8] ^= 0x01;
  WriteFileBytes(t.sqi(), sqi);
}

// What the date mode does to the messages numbered first to last; the
// failures it met.
int Redate(MessageBase& base, int32_t first, int32_t last) {
  int failures = 0;
  for (base.Seek(first); base.SeekFound() && base.Current() <= last; base.SeekNext()) {
    if (!base.OpenMessage()) {
      ++failures;
      continue;
    }
    if (base.GetFrom() == "FileServer") {
      base.SetWrittenDateTime(kNewDate);
      if (!base.WriteMessage()) ++failures;
    }
    base.CloseMessage();
  }
  return failures;
}

// Each run on a thread of its own (the first on this one) through a share.
void RedateInShares(SquishBase& main, const std::vector<ShareRun>& runs) {
  std::vector<std::unique_ptr<MessageBase>> shares;
  for (size_t i = 0; i < runs.size(); ++i) {
    shares.push_back(OpenShare(main));
    ASSERT_NE(shares.back(), nullptr);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (size_t i = 1; i < runs.size(); ++i) {
    threads.emplace_back([&, i] { failures += Redate(*shares[i], runs[i].first, runs[i].last); });
  }
  failures += Redate(*shares[0], runs[0].first, runs[0].last);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (auto& share : shares) EXPECT_TRUE(share->Close());
}

std::vector<int32_t> Numbers(SquishBase& base) {
  std::vector<int32_t> numbers;
  for (base.Seek(0); base.SeekFound(); base.SeekNext()) numbers.push_back(base.Current());
  return numbers;
}

class SquishSharesTest : public ::testing::TestWithParam<int> {};

TEST_P(SquishSharesTest, ThreadsRedatingTheirRunsLeaveWhatOneHandleLeaves) {
  TempArea one;
  MakeArea(one);
  TempArea shared;
  for (const char* ext : {"netmail.sqd", "netmail.sqi"}) {
    std::filesystem::copy_file(one.file(ext), shared.file(ext));
  }
  {
    SquishBase base;
    ASSERT_TRUE(base.Open(one.base()));
    EXPECT_EQ(Redate(base, 0, INT32_MAX), 0);
    EXPECT_TRUE(base.Close());
  }
  {
    SquishBase main;
    ASSERT_TRUE(main.Open(shared.base()));
    // Read first, so that the main handle holds the files' old bytes.
    const std::vector<int32_t> numbers = Numbers(main);
    ASSERT_EQ(numbers.size(), static_cast<size_t>(kMessages));
    const std::vector<ShareRun> runs = PlanShares(main, GetParam(), 100);
    ASSERT_EQ(runs.size(), static_cast<size_t>(GetParam()));
    // In number order, each next to the one before, covering the area.
    EXPECT_EQ(runs.front().first, numbers.front());
    EXPECT_EQ(runs.back().last, numbers.back());
    for (size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i].first, runs[i - 1].last + 1);
    RedateInShares(main, runs);
    // The main handle reads what the shares wrote.
    for (main.Seek(0); main.SeekFound(); main.SeekNext()) {
      ASSERT_TRUE(main.OpenMessageHeader());
      MsgDateTime written;
      main.GetWrittenDateTime(written);
      if (main.GetFrom() == "FileServer") {
        EXPECT_EQ(written.Year, 2026) << main.Current();
      }
      main.CloseMessage();
    }
    EXPECT_TRUE(main.Close());
  }
  EXPECT_TRUE(ReadFileBytes(shared.sqd()) == ReadFileBytes(one.sqd()));
  EXPECT_TRUE(ReadFileBytes(shared.sqi()) == ReadFileBytes(one.sqi()));
  EXPECT_AREA_SOUND(shared.base());
}

INSTANTIATE_TEST_SUITE_P(Threads, SquishSharesTest, ::testing::Values(2, 4));

TEST(SquishSharesRefusalTest, AShareAddsKillsAndMovesNothing) {
  TempArea t;
  MakeArea(t, false);
  const std::string sqd = ReadFileBytes(t.sqd());
  const std::string sqi = ReadFileBytes(t.sqi());
  SquishBase main;
  ASSERT_TRUE(main.Open(t.base()));
  ASSERT_EQ(PlanShares(main, 2, 100).size(), 2u);
  std::unique_ptr<MessageBase> share = OpenShare(main);
  ASSERT_NE(share, nullptr);
  const std::vector<std::pair<const char*, std::function<bool(MessageBase&)>>> refused = {
      {"CreateMessage", [](MessageBase& s) { return s.CreateMessage(); }},
      {"KillMessage", [](MessageBase& s) { return s.KillMessage(); }},
      {"WriteMessage of a new text",
       [](MessageBase& s) {
         ReplaceText(static_cast<SquishBase&>(s), "a text of another length\r");
         return s.WriteMessage();
       }},
      {"Open", [&t](MessageBase& s) { return s.Open(t.base()); }},
      {"Create", [&t](MessageBase& s) { return s.Create(t.dir() + "/other"); }},
      {"WriteMessage of a text too long for the frame",
       [](MessageBase& s) {
         ReplaceText(static_cast<SquishBase&>(s), std::string(5000, 'y'));
         return s.WriteMessage();
       }},
  };
  for (const auto& [name, operation] : refused) {
    SCOPED_TRACE(name);
    share->Seek(10);
    ASSERT_TRUE(share->OpenMessage());
    EXPECT_FALSE(operation(*share));
    EXPECT_EQ(share->GetError(), kErrShareUnsupported);
    share->CloseMessage();
  }
  share->SetLastRead(3, 77);
  EXPECT_FALSE(std::filesystem::exists(t.file("netmail.sql")));
  EXPECT_TRUE(share->Close());
  EXPECT_TRUE(ReadFileBytes(t.sqd()) == sqd);
  EXPECT_TRUE(ReadFileBytes(t.sqi()) == sqi);
  // A header field set through a share is rewritten in place.
  share = OpenShare(main);
  ASSERT_NE(share, nullptr);
  share->Seek(10);
  ASSERT_TRUE(share->OpenMessage());
  share->SetSubject("Changed");
  EXPECT_TRUE(share->WriteMessage());
  share.reset();
  main.Seek(10);
  ASSERT_TRUE(main.OpenMessageHeader());
  EXPECT_EQ(main.GetSubject(), "Changed");
  main.CloseMessage();
  EXPECT_TRUE(main.Close());
  EXPECT_EQ(ReadFileBytes(t.sqd()).size(), sqd.size());
  EXPECT_AREA_SOUND(t.base());
}

struct Unshareable {
  const char* name;
  // Leaves main (open on the area) in the state to be planned; other
  // handles it needs kept in `other`.
  std::function<void(const TempArea&, SquishBase& main, SquishBase& other)> prepare;
};

void PrintTo(const Unshareable& u, std::ostream* os) { *os << u.name; }

class SquishUnshareableTest : public ::testing::TestWithParam<Unshareable> {};

TEST_P(SquishUnshareableTest, WalksOnOneThread) {
  TempArea t;
  MakeArea(t);
  SquishBase main;
  SquishBase other;
  GetParam().prepare(t, main, other);
  EXPECT_TRUE(PlanShares(main, 4, 100).empty());
  EXPECT_EQ(OpenShare(main), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SquishUnshareableTest,
    ::testing::Values(
        // A killed message's frame taken by a later one: its frame lies
        // among those of lower numbers.
        Unshareable{"FramesOutOfNumberOrder",
                    [](const TempArea& t, SquishBase& main, SquishBase&) {
                      {
                        SquishBase base;
                        ASSERT_TRUE(base.Open(t.base()));
                        base.Seek(500);
                        ASSERT_TRUE(base.KillMessage());
                      }
                      ASSERT_TRUE(main.Open(t.base()));
                      ASSERT_TRUE(AddMessage(main, "Someone", "short\r"));
                      main.CloseMessage();
                      ASSERT_TRUE(main.Close());
                      ASSERT_TRUE(main.Open(t.base()));
                    }},
        // A kill of this process leaves a hole in the index.
        Unshareable{"IndexWithAHole",
                    [](const TempArea& t, SquishBase& main, SquishBase&) {
                      ASSERT_TRUE(main.Open(t.base()));
                      main.Seek(600);
                      ASSERT_TRUE(main.KillMessage());
                    }},
        Unshareable{"OpenForReading",
                    [](const TempArea& t, SquishBase& main, SquishBase&) {
                      ASSERT_TRUE(main.OpenReadOnly(t.base()));
                    }},
        Unshareable{"AMessageOpen",
                    [](const TempArea& t, SquishBase& main, SquishBase&) {
                      ASSERT_TRUE(main.Open(t.base()));
                      main.Seek(1);
                      ASSERT_TRUE(main.OpenMessage());
                    }},
        Unshareable{"AnotherHandleOnTheArea",
                    [](const TempArea& t, SquishBase& main, SquishBase& other) {
                      ASSERT_TRUE(main.Open(t.base()));
                      ASSERT_TRUE(other.Open(t.base()));
                    }},
        Unshareable{"FewerMessagesThanTwoRuns",
                    [](const TempArea& t, SquishBase& main, SquishBase&) {
                      ASSERT_TRUE(main.Open(t.base()));
                      for (int32_t n = 1; n <= kMessages - 150; ++n) {
                        main.Seek(n);
                        ASSERT_TRUE(main.KillMessage());
                      }
                      ASSERT_TRUE(main.Close());
                      ASSERT_TRUE(main.Open(t.base()));
                    }}),
    [](const ::testing::TestParamInfo<Unshareable>& info) { return std::string(info.param.name); });

// ---- Stopped anywhere: the writes of two shares, each cut short ----------

// The writes as the streams received them, each with the stream that made
// it: 0 for the main handle's, k for the k-th share's.
struct Write {
  int writer = 0;
  bool index = false;
  int32_t at = 0;
  std::string bytes;
};

struct WriteLog {
  std::mutex mutex;
  std::vector<Write> writes;
  int next_writer = 1;
};

WriteLog& Log() {
  static WriteLog log;
  return log;
}

class LoggingStream : public PassingStream {
 public:
  LoggingStream(std::unique_ptr<Stream> inner, int writer)
      : PassingStream(std::move(inner)), writer_(writer) {}
  void Write(const void* buffer, uint16_t count) override {
    const int32_t at = GetPos();
    PassingStream::Write(buffer, count);
    if (Status != kStreamOk) return;
    std::lock_guard<std::mutex> lock(Log().mutex);
    Log().writes.push_back({writer_, Name.ends_with("sqi"), at,
                            std::string(static_cast<const char*>(buffer), count)});
  }
  void Truncate() override { ADD_FAILURE() << "a walk that redates truncates nothing"; }
  Stream& Wrapped() { return Inner(); }

 private:
  int writer_;
};

StreamFactories& RealFactories() {
  static StreamFactories real{};
  return real;
}
ShareFileFactory real_share_file = nullptr;

std::unique_ptr<Stream> OpenLogged(const std::string& name, uint32_t mode) {
  std::unique_ptr<Stream> inner = RealFactories().open_file(name, mode);
  if (!inner) return inner;
  return std::make_unique<LoggingStream>(std::move(inner), 0);
}

std::unique_ptr<Stream> ShareLogged(Stream& opened) {
  std::unique_ptr<Stream> inner = real_share_file(static_cast<LoggingStream&>(opened).Wrapped());
  if (!inner) return inner;
  // A share's two streams are made one after the other.
  const int writer = (Log().next_writer++ + 1) / 2;
  return std::make_unique<LoggingStream>(std::move(inner), writer);
}

// Replaces the file's bytes in place (the size stays): emptying an ext4 file
// and writing it again waits for the old blocks to reach the disk.
void PutFileBytes(const std::string& path, const std::string& bytes) {
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The data file's bytes with the dates of every message masked: what a
// redating walk stopped anywhere must leave as it was.
std::string WithoutDates(std::string sqd, const std::string& sqi) {
  for (size_t k = 0; k < sqi.size() / 12; ++k) {
    const size_t header = static_cast<size_t>(RecordAt(sqi, k).ofs) + kSquishFrameHeaderSize;
    for (size_t i = kSquishMessageWrittenOffset; i < kSquishMessageWrittenOffset + 8u; ++i) sqd[header + i] = 0;
    for (size_t i = kSquishMessageFtscOffset; i < kSquishMessageHeaderSize; ++i) sqd[header + i] = 0;
  }
  return sqd.substr(kSquishBaseHeaderSize);
}

TEST(SquishSharesStopTest, TwoSharesStoppedAnywhereLeaveAnAreaTheNextOpenFindsWhole) {
  TempArea t;
  MakeArea(t);
  const std::string sqd = ReadFileBytes(t.sqd());
  const std::string sqi = ReadFileBytes(t.sqi());
  std::vector<ShareRun> runs;
  {
    Log().writes.clear();
    Log().next_writer = 1;
    RealFactories() = GetStreamFactories();
    StreamFactories logged = RealFactories();
    logged.open_file = OpenLogged;
    SetStreamFactories(logged);
    real_share_file = SetShareFileFactory(ShareLogged);
    SquishBase main;
    ASSERT_TRUE(main.Open(t.base()));
    runs = PlanShares(main, 2, 100);
    ASSERT_EQ(runs.size(), 2u);
    RedateInShares(main, runs);
    EXPECT_TRUE(main.Close());
    InstallStreamFactories();
  }
  const std::vector<Write> writes = Log().writes;
  std::vector<size_t> by_share[2];
  size_t mark = writes.size();
  for (size_t n = 0; n < writes.size(); ++n) {
    const Write& w = writes[n];
    const bool base_header = !w.index && w.at == 0;
    if (base_header && mark == writes.size()) {
      mark = n;
      EXPECT_TRUE(HasChangeMark(BaseHeaderOf(w.bytes))) << "the first write of the base header";
    }
    // Every index record a share writes comes after the mark is on disk.
    if (w.index) {
      EXPECT_GT(n, mark);
    }
    if (w.writer == 0) {
      // The main handle writes last: the base header without the mark.
      EXPECT_TRUE(base_header);
      EXPECT_EQ(n, writes.size() - 1);
      EXPECT_FALSE(HasChangeMark(BaseHeaderOf(w.bytes)));
      continue;
    }
    ASSERT_LE(w.writer, 2);
    by_share[w.writer - 1].push_back(n);
  }
  ASSERT_LT(mark, writes.size());
  ASSERT_FALSE(by_share[0].empty());
  ASSERT_FALSE(by_share[1].empty());

  // Each share stopped after any of its writes (the last one landed whole or
  // cut inside its date), the other one anywhere too; the mark's share must
  // have written it before the other writes an index record.
  const size_t first_index_write[2] = {
      static_cast<size_t>(std::find_if(by_share[0].begin(), by_share[0].end(),
                                       [&](size_t n) { return writes[n].index; }) -
                          by_share[0].begin()),
      static_cast<size_t>(std::find_if(by_share[1].begin(), by_share[1].end(),
                                       [&](size_t n) { return writes[n].index; }) -
                          by_share[1].begin())};
  const int marker = writes[mark].writer - 1;
  const size_t mark_place = static_cast<size_t>(
      std::find(by_share[marker].begin(), by_share[marker].end(), mark) - by_share[marker].begin());
  const std::string unchanged = WithoutDates(sqd, sqi);
  std::string finished_sqi = sqi;
  for (const Write& w : writes) {
    if (w.index) finished_sqi.replace(static_cast<size_t>(w.at), w.bytes.size(), w.bytes);
  }
  // About six places in each share's writes, each share's index writes and
  // the mark among them.
  std::vector<size_t> stops[2];
  for (int s = 0; s < 2; ++s) {
    for (size_t k = 0; k <= by_share[s].size(); k += by_share[s].size() / 5 + 1) stops[s].push_back(k);
    for (size_t k = 0; k < by_share[s].size(); ++k) {
      if (writes[by_share[s][k]].index || by_share[s][k] == mark) {
        stops[s].insert(stops[s].end(), {k, k + 1});
      }
    }
    stops[s].push_back(by_share[s].size());
  }
  int states = 0;
  for (const size_t a : stops[0]) {
    for (const size_t b : stops[1]) {
      const size_t landed[2] = {a, b};
      const int other = 1 - marker;
      if (landed[marker] <= mark_place && landed[other] > first_index_write[other]) continue;
      for (const bool cut : {false, true}) {
        SCOPED_TRACE(std::to_string(a) + " writes of the first share, " + std::to_string(b) +
                     " of the second, the last of each " + (cut ? "cut" : "whole"));
        std::string files[2] = {sqd, sqi};
        for (size_t n = 0; n < writes.size(); ++n) {
          const Write& w = writes[n];
          if (w.writer == 0) continue;
          const std::vector<size_t>& own = by_share[w.writer - 1];
          const size_t place = static_cast<size_t>(std::find(own.begin(), own.end(), n) - own.begin());
          if (place >= landed[w.writer - 1]) continue;
          size_t length = w.bytes.size();
          // Cut inside the written date (a header) or inside the hash (a record).
          if (cut && place + 1 == landed[w.writer - 1] && w.at != 0) {
            length = w.index ? 10 : kSquishMessageWrittenOffset + 2;
          }
          files[w.index ? 1 : 0].replace(static_cast<size_t>(w.at), length, w.bytes, 0, length);
        }
        PutFileBytes(t.sqd(), files[0]);
        PutFileBytes(t.sqi(), files[1]);
        {
          SquishBase base;
          ASSERT_TRUE(base.Open(t.base()));
          int count = 0;
          for (base.Seek(0); base.SeekFound(); base.SeekNext()) {
            EXPECT_TRUE(base.OpenMessage()) << base.Current();
            EXPECT_EQ(base.Current(), ++count);
            base.CloseMessage();
          }
          EXPECT_EQ(count, kMessages);
          EXPECT_TRUE(base.Close());
        }
        EXPECT_TRUE(WithoutDates(ReadFileBytes(t.sqd()), sqi) == unchanged);
        // Each index record as it was or as the walk left it, none torn.
        const std::string now = ReadFileBytes(t.sqi());
        ASSERT_EQ(now.size(), sqi.size());
        for (size_t k = 0; k < sqi.size(); k += 12) {
          EXPECT_TRUE(now.compare(k, 12, sqi, k, 12) == 0 || now.compare(k, 12, finished_sqi, k, 12) == 0)
              << "record " << k / 12;
        }
        ++states;
      }
    }
  }
  EXPECT_GT(states, 100);
}

// A share's index write that fails keeps the change mark on disk past the
// main handle's Close, for the next open to mend.
TEST(SquishSharesStopTest, AFailedIndexWriteOfAShareLeavesTheMarkForTheNextOpen) {
  TempArea t;
  MakeArea(t);
  const std::string sqd = ReadFileBytes(t.sqd());
  const std::string sqi = ReadFileBytes(t.sqi());
  // The writes of one share walking the first run, to find the first index
  // write among them.
  auto walk_first_run = [&t](bool expect_ok) {
    SquishBase main;
    ASSERT_TRUE(main.Open(t.base()));
    const std::vector<ShareRun> runs = PlanShares(main, 2, 100);
    ASSERT_EQ(runs.size(), 2u);
    std::unique_ptr<MessageBase> share = OpenShare(main);
    ASSERT_NE(share, nullptr);
    EXPECT_EQ(Redate(*share, runs[0].first, runs[0].last) == 0, expect_ok);
    share.reset();
    main.Close();
  };
  Log().writes.clear();
  Log().next_writer = 1;
  RealFactories() = GetStreamFactories();
  StreamFactories logged = RealFactories();
  logged.open_file = OpenLogged;
  SetStreamFactories(logged);
  real_share_file = SetShareFileFactory(ShareLogged);
  walk_first_run(true);
  InstallStreamFactories();
  const auto first_index = std::find_if(Log().writes.begin(), Log().writes.end(),
                                        [](const Write& w) { return w.index; });
  ASSERT_NE(first_index, Log().writes.end());
  WriteFileBytes(t.sqd(), sqd);
  WriteFileBytes(t.sqi(), sqi);

  faults::InstallFaultyFiles(faults::FaultKind::kFail, first_index - Log().writes.begin() + 1);
  walk_first_run(false);
  InstallStreamFactories();
  EXPECT_TRUE(HasChangeMark(BaseHeaderOf(ReadFileBytes(t.sqd()))));
  {
    SquishBase base;
    ASSERT_TRUE(base.Open(t.base()));
    EXPECT_EQ(Numbers(base).size(), static_cast<size_t>(kMessages));
  }
  EXPECT_FALSE(HasChangeMark(BaseHeaderOf(ReadFileBytes(t.sqd()))));
  EXPECT_AREA_SOUND(t.base());
}

}  // namespace
}  // namespace varkit::squish_test
