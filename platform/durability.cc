#include "platform/durability.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <varkit/durable.h>
#include <varkit/platform/failure.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/file.h"

namespace varkit::platform {
namespace {

struct Ledger {
  std::vector<File*> writable;
  // Descriptors of files written and closed since the last sync, kept
  // open (unlocked) to be synced with the others: one sync of many files
  // costs far less than one sync for each.
  std::vector<Parked> parked;
  std::vector<std::string> directories;
};

// Set for the whole process, whichever thread asks.
std::atomic<bool> sync_on_close{false};

// At most this many closed files wait for a sync; the next is synced with
// them at once.
constexpr size_t kMostParked = 256;
// Up to this many are synced one by one, more with their file system.
constexpr size_t kFewParked = 8;

// Each thread's own: a thread syncs the files its own handles wrote (a
// handle stays on one thread from its open to its close).
Ledger& TheLedger() {
  static thread_local Ledger ledger;
  return ledger;
}

std::string DirectoryPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncDirectory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    NoteFailure(dir, errno);
    return false;
  }
  const bool done = fsync(fd) == 0 || errno == EINVAL;  // some file systems sync no directory
  if (!done) NoteFailure(dir, errno);
  close(fd);
  return done;
}

}  // namespace

void RegisterWritable(File* file) { TheLedger().writable.push_back(file); }

void ForgetWritable(File* file) {
  auto& files = TheLedger().writable;
  files.erase(std::remove(files.begin(), files.end(), file), files.end());
  // Nothing stays allocated once the last file is closed (the patcher
  // compares the free memory at its end with that at its start).
  if (files.empty()) std::vector<File*>().swap(files);
}

void NoteNameMade(const std::string& path) {
  auto& dirs = TheLedger().directories;
  const std::string dir = DirectoryPart(path);
  if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
}

bool Park(const Parked& closed) {
  Ledger& ledger = TheLedger();
  if (!sync_on_close.load(std::memory_order_relaxed)) return false;
  ledger.parked.push_back(closed);
  if (ledger.parked.size() >= kMostParked) SyncAll();
  return true;
}

bool SyncAll() {
  Ledger& ledger = TheLedger();
  bool ok = true;
  for (File* file : ledger.writable) ok = file->Sync() && ok;
  // Each sync of a file waits for the disk to empty its cache, whatever
  // it writes: many small new files (the copies of a *.MSG base) are made
  // durable with one sync of their file system instead, which waits once
  // (and also for what other programs wrote there meanwhile).
  const bool many = ledger.parked.size() > kFewParked;
  std::vector<dev_t> synced;
  for (const Parked& closed : ledger.parked) {
    struct stat st;
    const bool whole_system = many && fstat(closed.fd, &st) == 0;
    if (whole_system && std::find(synced.begin(), synced.end(), st.st_dev) != synced.end()) {
      close(closed.fd);
      continue;
    }
    int result;
    while ((result = whole_system ? syncfs(closed.fd) : fdatasync(closed.fd)) != 0 &&
           errno == EINTR) {
    }
    if (result != 0) {
      NoteFailure(closed.path, errno);
      ok = false;
    } else if (whole_system) {
      synced.push_back(st.st_dev);
    }
    close(closed.fd);
  }
  std::vector<Parked>().swap(ledger.parked);
  // The names go to the disk after the bytes they name.
  for (const std::string& dir : ledger.directories) ok = SyncDirectory(dir) && ok;
  std::vector<std::string>().swap(ledger.directories);
  return ok;
}

}  // namespace varkit::platform

namespace varkit {

void SetSyncOnClose(bool on) { platform::sync_on_close.store(on, std::memory_order_relaxed); }

}  // namespace varkit
