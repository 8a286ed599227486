// /date: every message from the robot gets the current date as its written
// date and is stored back.
//
// A large area may be walked on several threads: the area's handle plans
// runs of message numbers whose headers lie apart in its files, and each
// thread walks one run through a share of its own (<varkit/shares.h>).  The
// result is the one the single walk gives: the same bytes in the files, the
// same lines in the same order, the same exit code.  Should a write fail,
// no thread starts another message; the lines of every message done come
// out in order, then the failure.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <varkit/datetime.h>
#include <varkit/shares.h>
#include "patcher/console.h"
#include "patcher/ordered_lines.h"
#include "patcher/run.h"
#include "patcher/text866.h"
#include "patcher/thread_away.h"
#include "patcher/walk.h"
#include "patcher/walk_threads.h"

namespace mendrel {
namespace {

// A write that failed: the line the run ends with.
struct WriteFailure {
  bool happened = false;
  std::string text;
  std::string tail;  // where and why the system refused, from the thread that met it
};

// The open message is the robot's: the date is now, as the message is
// written.  False, with the failure noted, when it cannot be written.
bool MendDate(RunState& state, WriteFailure& failure) {
  varkit::MessageBase& source = *state.source;
  ++state.matched;
  // The old date is only printed.
  varkit::MsgDateTime old_date;
  if (state.verbose) source.GetWrittenDateTime(old_date);
  varkit::MsgDateTime now;
  varkit::GetNow(now);
  source.SetWrittenDateTime(now);
  const bool written = source.WriteMessage();
  if (!Succeeded(written)) {
    failure.happened = true;
    failure.text = FailureHead("Unable to write message", !written, source.GetError());
    failure.tail = RefusalTail();
    return false;
  }
  if (state.verbose) {
    WriteVerbose(state, "Message " + std::to_string(source.Current()) + " from " +
                            Printable(source.GetFrom()) + ": written " + DateText(old_date) +
                            (state.dry_run ? " would become " : " -> ") + DateText(now));
  }
  return true;
}

// Walks from the source's current message through the number `last`; ends
// at a failed write, or before any message once `stop` (if given) is set.
void WalkThrough(RunState& state, int32_t last, const std::atomic<bool>* stop,
                 WriteFailure& failure) {
  varkit::MessageBase& source = *state.source;
  const NameMatcher robot(state.robot);
  while (source.SeekFound()) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return;
    const int32_t number = source.Current();
    if (number > last) return;
    if (OpenCurrentMessage(state)) {
      ++state.processed;
      // A message whose write failed stays open: the handle's Close
      // closes it, as at a stop of the single walk.
      if (robot.FoundIn(source.GetFrom()) && !MendDate(state, failure)) return;
      source.CloseMessage();
    }
    // The next run's messages are its own thread's to look at.
    if (number >= last) return;
    MoveToNextMessage(state);
  }
}

// What the runs behind the first keep of their lines, all together, until
// the runs before them are out (with --verbose: some thirty thousand
// lines); a run that would keep more waits.
constexpr size_t kKeptLineBytes = size_t{3} << 20;
constexpr size_t kLeastKeptPerRun = size_t{64} << 10;

// The walk in shares.
struct SharedWalk {
  std::vector<varkit::ShareRun> runs;
  std::vector<RunState> states;  // one a run, its source the run's share
  std::vector<WriteFailure> failures;
  std::atomic<bool> stop{false};
  std::unique_ptr<OrderedLines> lines;
};

struct RunTask {
  SharedWalk* walk;
  size_t run;
};

void WalkRun(SharedWalk& walk, size_t run) {
  RunState& state = walk.states[run];
  SendLinesTo(&walk.lines->SinkOf(run));
  WatchSystem();
  state.source->Seek(walk.runs[run].first);
  if (SystemRefused()) ReportBaseUnreadable(state);
  WalkThrough(state, walk.runs[run].last, &walk.stop, walk.failures[run]);
  if (walk.failures[run].happened) walk.stop.store(true, std::memory_order_relaxed);
  SendLinesTo(nullptr);
  walk.lines->Finish(run);
}

void* WalkRunOnThread(void* task) {
  const RunTask& t = *static_cast<RunTask*>(task);
  WalkRun(*t.walk, t.run);
  return nullptr;
}

// A share for every run, all made before any is walked; false (with none
// kept) when the area gives fewer.
bool OpenShares(RunState& state, SharedWalk& walk) {
  walk.states.resize(walk.runs.size());
  for (RunState& run_state : walk.states) {
    run_state.source = varkit::OpenShare(*state.source);
    if (run_state.source == nullptr) {
      walk.states.clear();
      return false;
    }
    run_state.verbose = state.verbose;
    run_state.base_id = state.base_id;
    run_state.robot = state.robot;
  }
  return true;
}

// Closes every share in the order of the runs; each hands what it changed
// to the area's handle.  The first close that could not store what it
// held: its error code (0: none) and the system's reason.
int32_t CloseShares(SharedWalk& walk, std::string& tail) {
  int32_t first_error = 0;
  for (RunState& run_state : walk.states) {
    WatchSystem();
    run_state.source->SetError(0);
    run_state.source->Close();
    const int32_t error = run_state.source->GetError();
    // As the area's own Close is judged: by the code it leaves.
    if (error != 0 && first_error == 0) {
      first_error = error;
      tail = RefusalTail();
    }
    run_state.source.reset();
  }
  return first_error;
}

// Walks the runs, run 0 on this thread and each other on one of its own;
// false, with nothing walked, when the shares cannot all be had.
bool WalkInShares(RunState& state, std::vector<varkit::ShareRun> runs) {
  SharedWalk walk;
  walk.runs = std::move(runs);
  if (!OpenShares(state, walk)) return false;
  walk.failures.resize(walk.runs.size());
  const size_t kept_per_run = std::max(kLeastKeptPerRun, kKeptLineBytes / (walk.runs.size() - 1));
  walk.lines = std::make_unique<OrderedLines>(walk.runs.size(), kept_per_run, ConsoleLines());
  // Decided before other threads write lines: it reads the locale.
  ConsoleIsUtf8();
  std::vector<RunTask> tasks(walk.runs.size());
  std::vector<pthread_t> threads(walk.runs.size());
  std::vector<bool> started(walk.runs.size(), false);
  for (size_t k = 1; k < walk.runs.size(); ++k) {
    tasks[k] = {&walk, k};
    started[k] = StartThreadAway(threads[k], WalkRunOnThread, &tasks[k]);
  }
  WalkRun(walk, 0);
  // A run whose thread could not start is walked here, after the first.
  for (size_t k = 1; k < walk.runs.size(); ++k) {
    if (!started[k]) WalkRun(walk, k);
  }
  for (size_t k = 1; k < walk.runs.size(); ++k) {
    if (started[k]) pthread_join(threads[k], nullptr);
  }
  std::string close_tail;
  const int32_t close_error = CloseShares(walk, close_tail);
  for (const RunState& run_state : walk.states) {
    state.processed += run_state.processed;
    state.matched += run_state.matched;
    state.failed = state.failed || run_state.failed;
  }
  for (const WriteFailure& failure : walk.failures) {
    if (failure.happened) FatalStop(state, failure.text, failure.tail);
  }
  if (close_error != 0) {
    // As when the area's own Close cannot store what it kept back.
    FatalStop(state, "Unable to write message: " + varkit::ErrorText(close_error), close_tail);
  }
  return true;
}

}  // namespace

void RunDateWalk(RunState& state) {
  varkit::MessageBase& source = *state.source;
  const int threads = WalkThreads(source.GetCount(), state.dry_run);
  if (threads > 1 && source.SeekFound()) {
    std::vector<varkit::ShareRun> runs = varkit::PlanShares(source, threads, kLeastRunMessages);
    if (runs.size() > 1 && WalkInShares(state, std::move(runs))) return;
  }
  WriteFailure failure;
  WalkThrough(state, std::numeric_limits<int32_t>::max(), nullptr, failure);
  if (failure.happened) FatalStop(state, failure.text, failure.tail);
}

}  // namespace mendrel
