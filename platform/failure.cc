#include <varkit/platform/failure.h>

#include <errno.h>

#include <cstring>

namespace varkit::platform {
namespace {

// Each thread's own: a failure belongs to the operation that met it.
thread_local SystemFailure last;

bool Outranks(bool locked, int error) {
  if (last.error == 0 && !last.locked) return true;
  const bool last_missing = !last.locked && last.error == ENOENT;
  const bool new_missing = !locked && error == ENOENT;
  return last_missing && !new_missing;
}

}  // namespace

void NoteFailure(const std::string& path, int error) {
  if (error == 0 || !Outranks(false, error)) return;
  last = SystemFailure{path, error, false, 0, nullptr};
}

void NoteLockConflict(const std::string& path, long holder_pid) {
  if (!Outranks(true, EAGAIN)) return;
  last = SystemFailure{path, EAGAIN, true, holder_pid > 0 ? holder_pid : 0, nullptr};
}

void NoteNotAFile(const std::string& path, int error, const char* what) {
  if (error == 0 || !Outranks(false, error)) return;
  last = SystemFailure{path, error, false, 0, what};
}

// Swapped with an empty record, so that no text stays allocated once the
// record is forgotten (the program compares its memory before and after).
void ForgetFailure() {
  if (last.error == 0 && !last.locked && last.path.empty()) return;  // nothing to forget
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
