/*
 * Each thread's lines pass through its run's sink into Put, which under one mutex writes those of
 * run head_ at once and keeps the others until Finish moves head_ to their run.
 */
#include "patcher/ordered_lines.h"

#include <utility>

namespace mendrel {

OrderedLines::OrderedLines(size_t runs, size_t kept_bytes, LineSink& out)
    : kept_limit_(kept_bytes), out_(out) {
  runs_.reserve(runs);
  for (size_t k = 0; k < runs; ++k) runs_.push_back(std::make_unique<Run>(*this, k));
}

LineSink& OrderedLines::SinkOf(size_t run) { return runs_[run]->sink; }

void OrderedLines::Sink::Put(bool error_line, std::string line) {
  owner_.Put(run_, error_line, std::move(line));
}

void OrderedLines::Put(size_t run, bool error_line, std::string line) {
  std::unique_lock<std::mutex> lock(mutex_);
  Run& mine = *runs_[run];
  if (run != head_ && mine.kept_bytes + line.size() > kept_limit_) {
    turn_.wait(lock, [&] { return head_ == run; });
  }
  // After a wait, Finish has already written what this run kept, so the new line still follows the
  // older ones.
  if (run == head_) return out_.Put(error_line, std::move(line));
  mine.kept_bytes += line.size();
  if (!error_line && !mine.kept.empty() && !mine.kept.back().error_line) {
    mine.kept.back().bytes.append(line);
  } else {
    mine.kept.push_back({error_line, std::move(line)});
  }
}

void OrderedLines::WriteKept(Run& run) {
  for (Piece& piece : run.kept) out_.Put(piece.error_line, std::move(piece.bytes));
  // Swapping with an empty vector gives the memory back, which clear() would hold on to.
  std::vector<Piece>().swap(run.kept);
  run.kept_bytes = 0;
}

void OrderedLines::Finish(size_t run) {
  std::lock_guard<std::mutex> lock(mutex_);
  runs_[run]->finished = true;
  if (run != head_) return;
  while (++head_ < runs_.size()) {
    Run& next = *runs_[head_];
    WriteKept(next);
    // An unfinished run becomes the head with its kept lines out; its later lines go straight to
    // out_.
    if (!next.finished) break;
  }
  turn_.notify_all();
}

}  // namespace mendrel
