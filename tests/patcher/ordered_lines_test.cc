// The lines of a walk on several threads come out in the order of the runs,
// and a run that is not first keeps no more than its bound.
#include "patcher/ordered_lines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mendrel {
namespace {

// What reached the streams, in order; error lines marked.
class Collected : public LineSink {
 public:
  void Put(bool error_line, std::string line) override {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back((error_line ? "E " : "O ") + line);
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

std::string LineOf(size_t run, int k) {
  return "run " + std::to_string(run) + " line " + std::to_string(k) + "\n";
}

// A line of error every seventh; the later runs finish first.
TEST(OrderedLinesTest, RunsComeOutInTheirOrderWhateverFinishesFirst) {
  constexpr size_t kRuns = 4;
  constexpr int kLines = 300;
  for (size_t kept : {size_t{64}, size_t{1} << 20}) {
    Collected out;
    OrderedLines lines(kRuns, kept, out);
    std::vector<std::thread> threads;
    for (size_t run = 0; run < kRuns; ++run) {
      threads.emplace_back([&, run] {
        SendLinesTo(&lines.SinkOf(run));
        for (int k = 0; k < kLines / static_cast<int>(kRuns - run); ++k) {
          if (k % 7 == 3) {
            WriteErrorLine(LineOf(run, k).substr(0, LineOf(run, k).size() - 1));
          } else {
            WriteLine(LineOf(run, k).substr(0, LineOf(run, k).size() - 1));
          }
          if (k % 16 == 0) std::this_thread::yield();
        }
        SendLinesTo(nullptr);
        lines.Finish(run);
      });
    }
    for (std::thread& t : threads) t.join();
    std::vector<std::string> expected;
    for (size_t run = 0; run < kRuns; ++run) {
      for (int k = 0; k < kLines / static_cast<int>(kRuns - run); ++k) {
        expected.push_back((k % 7 == 3 ? "E " : "O ") + LineOf(run, k));
      }
    }
    // Kept lines of one stream may reach it joined: compared line by line.
    std::vector<std::string> got;
    for (const std::string& piece : out.Lines()) {
      for (size_t at = 2; at < piece.size();) {
        const size_t end = piece.find('\n', at) + 1;
        got.push_back(piece.substr(0, 2) + piece.substr(at, end - at));
        at = end;
      }
    }
    EXPECT_EQ(got, expected) << "kept " << kept;
  }
}

// A run behind the first keeps lines up to its bound and then waits; it
// goes on once the first run is finished.  (A wait that ends too early is
// seen; the test does not depend on how fast anything runs.)
TEST(OrderedLinesTest, ARunBehindWaitsAtItsBoundUntilTheRunsBeforeAreOut) {
  Collected out;
  OrderedLines lines(2, 12, out);
  std::atomic<int> put{0};
  std::thread second([&] {
    SendLinesTo(&lines.SinkOf(1));
    WriteLine("second a");  // 9 bytes: kept
    ++put;
    WriteLine("second b");  // would pass 12: waits
    ++put;
    SendLinesTo(nullptr);
    lines.Finish(1);
  });
  while (put.load() < 1) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(put.load(), 1);
  EXPECT_TRUE(out.Lines().empty());
  SendLinesTo(&lines.SinkOf(0));
  WriteLine("first");
  SendLinesTo(nullptr);
  EXPECT_EQ(out.Lines(), std::vector<std::string>{"O first\n"});
  lines.Finish(0);
  second.join();
  EXPECT_EQ(out.Lines(), (std::vector<std::string>{"O first\n", "O second a\n", "O second b\n"}));
}

}  // namespace
}  // namespace mendrel
