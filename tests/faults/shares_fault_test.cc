// /date walked on two and four threads, stopped on one of them: a write of
// one thread cut short (at a page boundary or at any byte) with a SIGKILL,
// a write of one thread failing as on a full disk, the write of the
// area's own header at the start of a file cut, and the program killed at
// random moments.  Each thread's writes come in an order of their own, so
// the points are named per thread (the main one, or the first other one to
// get there) and every write of each is tried.  Whatever the stop left:
// a reader meets nothing amiss, each byte of the files is as it was or as
// one thread's whole run makes it (but for the JAM modification counter,
// which only goes up), the next open leaves the area whole, and a run to
// the end gives the files of one thread's run.  The wall clock stands
// still, so that the dates written compare.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/base_check.h"
#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace faults {
namespace {

using testing_support::FilesOf;
using testing_support::ProgramResult;
using testing_support::TempDir;

// Enough for four runs of the walk's plan (at least 2,048 messages each).
constexpr int kMessages = 8400;

// Every third message is the robot's, each with a text of its own.
std::vector<testing_support::SampleMessage> Messages() {
  std::vector<testing_support::SampleMessage> messages;
  const auto& sample = testing_support::Sample();
  for (int k = 0; k < kMessages; ++k) {
    testing_support::SampleMessage m = sample[k % 3 == 0 ? 0 : k % 3 == 1 ? 1 : 3];
    m.text += "Message " + std::to_string(k) + ".\r";
    m.day = 1 + k % 28;
    messages.push_back(m);
  }
  return messages;
}

using Files = std::map<std::string, std::string>;

// The JAM header file's modification counter: raised by every run that
// changes the area, so a stopped run and its rerun raise it further than
// one run does.
bool CounterByte(const std::string& name, size_t at) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".jhr") == 0 && at >= 8 && at < 12;
}

// The Squish change mark, in the data file's base header: set while a run
// changes the index, dropped by the next open after a stop.
bool MarkByte(const std::string& name, size_t at) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".sqd") == 0 && at >= 132 && at < 136;
}

// Each byte of `got` is the one `before` or `after` holds there.
::testing::AssertionResult EachByteOldOrNew(const Files& before, const Files& after,
                                            const Files& got) {
  if (got.size() != before.size()) return ::testing::AssertionFailure() << "files added or gone";
  for (const auto& [name, old] : before) {
    const auto g = got.find(name);
    if (g == got.end()) return ::testing::AssertionFailure() << name << " gone";
    const std::string& now = after.at(name);
    if (g->second.size() != old.size() || now.size() != old.size()) {
      return ::testing::AssertionFailure() << name << " changed its size";
    }
    for (size_t k = 0; k < old.size(); ++k) {
      if (g->second[k] != old[k] && g->second[k] != now[k] && !CounterByte(name, k) &&
          !MarkByte(name, k)) {
        return ::testing::AssertionFailure() << name << " byte " << k << " is neither old nor new";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

uint32_t CounterOf(const std::string& jhr) {
  uint32_t value = 0;
  for (int b = 11; b >= 8; --b) value = value << 8 | static_cast<unsigned char>(jhr[b]);
  return value;
}

// The files `want` holds, byte for byte; with `rerun`, the JAM counter may
// have gone further up.
::testing::AssertionResult SameFiles(const Files& want, const Files& got, bool rerun = false) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "files added or gone";
  for (const auto& [name, bytes] : want) {
    const auto g = got.find(name);
    if (g == got.end() || g->second.size() != bytes.size()) {
      return ::testing::AssertionFailure() << name << " gone or of another size";
    }
    for (size_t k = 0; k < bytes.size(); ++k) {
      if (g->second[k] != bytes[k] && !(rerun && CounterByte(name, k))) {
        return ::testing::AssertionFailure() << name << " differs at byte " << k;
      }
    }
    if (rerun && CounterByte(name, 8) && CounterOf(g->second) < CounterOf(bytes)) {
      return ::testing::AssertionFailure() << name << ": the counter went down";
    }
  }
  return ::testing::AssertionSuccess();
}

// `hashes_to_mend`: a hash that does not follow its recipient is what the
// area came with, left for the run to mend.
::testing::AssertionResult NoProblems(const std::vector<std::string>& problems,
                                      bool hashes_to_mend = false) {
  auto failure = ::testing::AssertionFailure();
  bool failed = false;
  for (const auto& p : problems) {
    if (hashes_to_mend && p.find("index hash is not that of the recipient") != std::string::npos) continue;
    failure << p << "\n";
    failed = true;
  }
  return failed ? failure : ::testing::AssertionSuccess();
}

// A count the fault program writes at its end ("main system writes: N").
long CountOf(const ProgramResult& r, const std::string& what) {
  const std::string key = "\n" + what + ": ";
  const size_t at = ("\n" + r.err).find(key);
  return at == std::string::npos ? -1 : std::atol(r.err.c_str() + at + key.size() - 1);
}

std::vector<std::string> Environment(int threads, const std::string& fault = {}) {
  std::vector<std::string> env = testing_support::FixedClockEnvironment(FIXED_CLOCK_LIBRARY);
  env.push_back("MENDREL_THREADS=" + std::to_string(threads));
  if (!fault.empty()) env.push_back("MENDREL_FAULT=" + fault);
  return env;
}

// Under ThreadSanitizer, whose build looks for races and runs many times
// slower, few points are tried: a run killed at its point ends before it
// could report one; the whole runs, the failing ones and the reruns do.
#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

// The points 1 to `count` tried: each of them (under ThreadSanitizer none:
// the whole runs that count them are what that build looks at).
std::vector<long> Points(long count) {
  std::vector<long> points;
  for (long n = 1; n <= count && !kUnderThreadSanitizer; ++n) points.push_back(n);
  return points;
}

// An area ("J", "S", or "Sh": Squish with hashes to mend) and the threads
// that walk it.
using Case = std::tuple<std::string, int>;

class SharesFaultTest : public ::testing::TestWithParam<Case> {
 protected:
  static void TearDownTestSuite() { masters_.clear(); }

  struct Master {
    std::unique_ptr<TempDir> dir;
    Files before;  // as written
    Files after;   // after one thread's whole run
  };
  const std::string& Kind() const { return std::get<0>(GetParam()); }
  int Threads() const { return std::get<1>(GetParam()); }
  std::string IdIn(const TempDir& dir) const { return Kind().substr(0, 1) + dir.path() + "/netmail"; }

  // The area as written and after one thread's whole run, made once.
  const Master& M() {
    Master& m = masters_[Kind()];
    if (m.dir) return m;
    m.dir = std::make_unique<TempDir>();
    testing_support::WriteSample(IdIn(*m.dir), Messages());
    if (Kind() == "Sh") WrongHashes(m.dir->File("netmail.sqi"));
    m.before = FilesOf(m.dir->path());
    TempDir once;
    testing_support::CopyTree(m.dir->path(), once.path());
    const ProgramResult r =
        testing_support::RunProgram(MENDREL_BINARY, {IdIn(once), "/date"}, Environment(1));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    m.after = FilesOf(once.path());
    return m;
  }

  // A dozen robot's records of a Squish index, spread over every run, with
  // a hash that does not follow the recipient, as another writer may leave
  // it: /date writes each record again, under the area's change mark.
  static void WrongHashes(const std::string& index) {
    std::string bytes = testing_support::ReadFileBytes(index);
    // Two bytes apart: a write of the record cut short between them leaves
    // a hash that is neither.
    for (size_t record = 3; record * 12 + 12 <= bytes.size(); record += 3 * 233) {
      bytes[record * 12 + 8] ^= 1;
      bytes[record * 12 + 10] ^= 1;
    }
    testing_support::WriteFileBytes(index, bytes);
  }

  // The fault program's whole run with `threads` and no fault, on a copy.
  ProgramResult Counted(int threads) {
    TempDir dir;
    testing_support::CopyTree(M().dir->path(), dir.path());
    const ProgramResult r = testing_support::RunProgram(MENDREL_FAULTY_BINARY, {IdIn(dir), "/date"},
                                                        Environment(threads, "count:0"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(SameFiles(M().after, FilesOf(dir.path())));
    return r;
  }

  // What a stop left in `dir`, then the next open, then a whole run.
  void ExpectMended(const TempDir& dir, int threads) {
    const std::string id = IdIn(dir);
    EXPECT_TRUE(EachByteOldOrNew(M().before, M().after, FilesOf(dir.path())));
    const bool hashes = Kind() == "Sh";
    EXPECT_TRUE(NoProblems(testing_support::ReaderProblems(id), hashes)) << "as the run left it";
    // The next open, which mends what it finds, and every message reads.
    const testing_support::Listing listed = testing_support::ListBase(id);
    EXPECT_TRUE(listed.opened);
    for (const auto& m : listed.messages) EXPECT_TRUE(m.opened) << "message " << m.number;
    EXPECT_EQ(listed.messages.size(), size_t{kMessages});
    EXPECT_TRUE(NoProblems(testing_support::StructureProblems(id), hashes)) << "after the next open";
    if (hashes) {
      EXPECT_TRUE(RecordsOldOrNew(dir.File("netmail.sqi"))) << "after the next open";
    }
    const ProgramResult again =
        testing_support::RunProgram(MENDREL_BINARY, {id, "/date"}, Environment(threads));
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_TRUE(SameFiles(M().after, FilesOf(dir.path()), true)) << "after a run to the end";
  }

  // Each record of the Squish index is the one the area came with or the
  // one a whole run leaves: none is left half written.
  ::testing::AssertionResult RecordsOldOrNew(const std::string& index) {
    const std::string& old = M().before.at("netmail.sqi");
    const std::string& now = M().after.at("netmail.sqi");
    const std::string got = testing_support::ReadFileBytes(index);
    if (got.size() != old.size()) return ::testing::AssertionFailure() << "index of another size";
    for (size_t at = 0; at + 12 <= got.size(); at += 12) {
      if (got.compare(at, 12, old, at, 12) != 0 && got.compare(at, 12, now, at, 12) != 0) {
        return ::testing::AssertionFailure() << "index record " << at / 12 << " is neither old nor new";
      }
    }
    return ::testing::AssertionSuccess();
  }

  // The fault program stopped by `fault` on a copy; the exit code.
  int StoppedBy(const std::string& fault, int threads) {
    SCOPED_TRACE(fault + " with " + std::to_string(threads) + " threads");
    TempDir dir;
    testing_support::CopyTree(M().dir->path(), dir.path());
    const ProgramResult r = testing_support::RunProgram(MENDREL_FAULTY_BINARY, {IdIn(dir), "/date"},
                                                        Environment(threads, fault));
    EXPECT_NE(r.exit_code, 0) << "not stopped";
    ExpectMended(dir, threads);
    return r.exit_code;
  }

  static std::map<std::string, Master> masters_;
};
std::map<std::string, SharesFaultTest::Master> SharesFaultTest::masters_;

TEST_P(SharesFaultTest, AWriteCutShortOnAnyThreadIsMendedAndTheRerunGivesOneThreadsFiles) {
  const int threads = Threads();
  const ProgramResult whole = Counted(threads);
  const long main_writes = CountOf(whole, "main system writes");
  const long worker_writes = CountOf(whole, "worker system writes");
  const long head_writes = CountOf(whole, "head system writes");
  ASSERT_GT(main_writes, 0) << whole.err;
  if (worker_writes <= 0) GTEST_SKIP() << "the area is walked on one thread";
  // The main thread's writes end with the shares' last gathered
  // write-backs and the area's header, at the closes after the walk.
  for (long n : Points(main_writes)) StoppedBy("cut:" + std::to_string(n) + ":byte/main", threads);
  // A share's writes cut at any byte and at a page boundary, in turn.
  for (long n : Points(worker_writes)) {
    StoppedBy("cut:" + std::to_string(n) + (n % 2 == 0 ? ":byte/worker" : ":page:4096/worker"), threads);
  }
  // The area's own header: the first change of any share stores it.
  ASSERT_GT(head_writes, 0);
  for (long n : Points(head_writes)) StoppedBy("cut:" + std::to_string(n) + ":byte/head", threads);
  std::printf("[ figures  ] %s K=%d: %ld + %ld + %ld writes cut (main, worker, head)\n",
              Kind().c_str(), threads, main_writes, worker_writes, head_writes);
}

TEST_P(SharesFaultTest, AWriteFailingOnAShareStopsTheRunAndIsMended) {
  const ProgramResult whole = Counted(Threads());
  const long worker_writes = CountOf(whole, "worker writes");
  if (worker_writes <= 0) GTEST_SKIP() << "the area is walked on one thread";
  // A share's first write, one in its middle, and its last (under
  // ThreadSanitizer the middle one).
  const std::vector<long> points = kUnderThreadSanitizer
                                       ? std::vector<long>{worker_writes / 2}
                                       : std::vector<long>{1, worker_writes / 2, worker_writes};
  for (long n : points) {
    EXPECT_EQ(StoppedBy("fail:" + std::to_string(n) + "/worker", Threads()), 1);
  }
}

TEST_P(SharesFaultTest, KilledAtRandomMomentsTheAreaIsMendedAndTheRerunGivesOneThreadsFiles) {
  const int threads = Threads();
  const char* given = std::getenv("MENDREL_KILL_SEED");
  const long seed = given != nullptr ? std::atol(given) : 20261225;
  std::mt19937 random(static_cast<uint32_t>(seed) ^
                      static_cast<uint32_t>(Kind().size() * 256 + Kind()[0] + threads * 65536));
  long run_us = 0;
  {
    TempDir dir;
    testing_support::CopyTree(M().dir->path(), dir.path());
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult r =
        testing_support::RunProgram(MENDREL_BINARY, {IdIn(dir), "/date"}, Environment(threads));
    run_us = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count());
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  std::uniform_int_distribution<long> moment(run_us / 5, run_us * 4 / 5);
  int killed = 0;
  const int rounds = kUnderThreadSanitizer ? 1 : 8;
  for (int round = 0; round < rounds; ++round) {
    const long delay = moment(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", killed after " + std::to_string(delay) +
                 " us of " + std::to_string(run_us));
    TempDir dir;
    testing_support::CopyTree(M().dir->path(), dir.path());
    killed += testing_support::RunKilledAfter(MENDREL_BINARY, {IdIn(dir), "/date"}, delay,
                                              Environment(threads))
                  ? 1
                  : 0;
    ExpectMended(dir, threads);
  }
  std::printf("[ figures  ] %s K=%d: seed %ld, %d kills within %ld us, %d mid-run\n",
              Kind().c_str(), threads, seed, rounds, run_us, killed);
}

INSTANTIATE_TEST_SUITE_P(Areas, SharesFaultTest,
                         ::testing::Combine(::testing::Values("J", "S", "Sh"), ::testing::Values(2, 4)),
                         [](const auto& info) {
                           const std::string& kind = std::get<0>(info.param);
                           return std::string(kind == "J"   ? "Jam"
                                              : kind == "S" ? "Squish"
                                                            : "SquishHashesToMend") +
                                  std::to_string(std::get<1>(info.param)) + "Threads";
                         });

}  // namespace
}  // namespace faults
