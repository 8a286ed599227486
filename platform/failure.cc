#include <varkit/platform/failure.h>

#include <errno.h>

#include <cstring>
#include <utility>

#include "platform/failure_noted.h"

namespace varkit::platform {

// A trivial flag beside the record: reading it needs no check that the
// record was constructed, and it is all most tests of the record ask.
constinit thread_local bool failure_noted = false;

namespace {

// Each thread's own: a failure belongs to the operation that met it.
thread_local SystemFailure last;

void Keep(SystemFailure failure) {
  last = std::move(failure);
  failure_noted = true;
}

bool Outranks(bool locked, int error) {
  if (!failure_noted) return true;
  const bool last_missing = !last.locked && last.error == ENOENT;
  const bool new_missing = !locked && error == ENOENT;
  return last_missing && !new_missing;
}

}  // namespace

void NoteFailure(const std::string& path, int error) {
  if (error == 0 || !Outranks(false, error)) return;
  Keep(SystemFailure{path, error, false, 0, nullptr});
}

void NoteLockConflict(const std::string& path, long holder_pid) {
  if (!Outranks(true, EAGAIN)) return;
  Keep(SystemFailure{path, EAGAIN, true, holder_pid > 0 ? holder_pid : 0, nullptr});
}

void NoteNotAFile(const std::string& path, int error, const char* what) {
  if (error == 0 || !Outranks(false, error)) return;
  Keep(SystemFailure{path, error, false, 0, what});
}

// Swapped with an empty record, so that no text stays allocated once the
// record is forgotten (the program compares its memory before and after).
void ForgetFailure() {
  if (!failure_noted) return;  // nothing to forget: every Note... sets the flag
  failure_noted = false;
  std::string().swap(last.path);
  last.error = 0;
  last.locked = false;
  last.lock_holder = 0;
  last.not_a_file = nullptr;
}

const SystemFailure& LastFailure() { return last; }

std::string DescribeFailure() {
  if (last.error == 0 && !last.locked) return std::string();
  const std::string file = last.path.empty() ? std::string(".") : last.path;
  if (last.locked) {
    std::string text = file + ": locked by another process";
    if (last.lock_holder > 0) text += " (pid " + std::to_string(last.lock_holder) + ")";
    return text;
  }
  if (last.not_a_file != nullptr) return file + ": " + last.not_a_file;
  return file + ": " + std::strerror(last.error);
}

}  // namespace varkit::platform
