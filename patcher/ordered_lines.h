// The lines of a walk cut into runs of message numbers, one run a thread,
// written in the order of the runs, so that they come out as one thread
// walking every message would write them.  A run's lines go out as soon as
// every earlier run's are out; until then they are kept, up to a bound, and
// a thread whose kept lines would pass it waits until its run is the first
// not yet finished.  The first run not finished never waits, so the runs
// always move on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "patcher/console.h"

namespace mendrel {

class OrderedLines {
 public:
  // `runs` runs, written to `out` (the console's streams: ConsoleLines);
  // each keeps at most `kept_bytes` bytes of lines.
  OrderedLines(size_t runs, size_t kept_bytes, LineSink& out);
  OrderedLines(const OrderedLines&) = delete;
  OrderedLines& operator=(const OrderedLines&) = delete;

  // Where the lines of run `run` go (SendLinesTo on its thread).
  LineSink& SinkOf(size_t run);
  // Run `run` makes no more lines; the kept lines of the runs after it go
  // out as far as the first run not finished.  Every run is finished before
  // the walk's last word is written (with every run finished, every line
  // is out).
  void Finish(size_t run);

 private:
  // Lines of one kind kept one after another: standard output's joined,
  // error lines one each (each is one write).
  struct Piece {
    bool error_line = false;
    std::string bytes;
  };
  struct Run;
  class Sink : public LineSink {
   public:
    Sink(OrderedLines& owner, size_t run) : owner_(owner), run_(run) {}
    void Put(bool error_line, std::string line) override;

   private:
    OrderedLines& owner_;
    size_t run_;
  };
  struct Run {
    Run(OrderedLines& owner, size_t run) : sink(owner, run) {}
    Sink sink;
    std::vector<Piece> kept;
    size_t kept_bytes = 0;
    bool finished = false;
  };

  void Put(size_t run, bool error_line, std::string line);
  // Writes what run `run` kept and lets it go (the lock held).
  void WriteKept(Run& run);

  const size_t kept_limit_;
  LineSink& out_;
  std::mutex mutex_;
  std::condition_variable turn_;  // head_ moved on
  size_t head_ = 0;               // the first run not finished: its lines go straight out
  std::vector<std::unique_ptr<Run>> runs_;
};

}  // namespace mendrel
