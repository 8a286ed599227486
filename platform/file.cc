#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <varkit/platform/failure.h>
#include "platform/durability.h"
#include "platform/file_lock.h"

namespace varkit::platform {
namespace {

// The id of the process whose fcntl lock stands in the way of this one, or
// 0 where the lock does not tell (open file description locks name no
// process).
long LockHolder(int fd, const struct flock& wanted, int get_command) {
  struct flock probe = wanted;
  if (fcntl(fd, get_command, &probe) != 0 || probe.l_type == F_UNLCK) return 0;
  return probe.l_pid > 0 ? static_cast<long>(probe.l_pid) : 0;
}

// True when the sharing mode is kept by a lock.
bool Locks(Sharing sharing) { return sharing == Sharing::kDenyWrite || sharing == Sharing::kDenyAll; }

// Takes the lock that keeps the sharing mode; false when another holder
// refuses it, which is noted with the holder where the lock names it.
// Never waits.
bool Lock(int fd, Sharing sharing, Access access, const std::string& path) {
  if (!Locks(sharing)) return true;
  // A reader denying all others gets a shared lock only: fcntl takes no
  // exclusive lock on a descriptor opened for reading alone.
  const bool exclusive = access != Access::kRead;
  switch (kLockKind) {
    case LockKind::kOpenFileDescription:
    case LockKind::kPosixRecord: {
      struct flock fl = {};
      fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = 0;
      fl.l_len = 0;  // the whole file, however long it grows
      const bool classic = kLockKind == LockKind::kPosixRecord;
      if (fcntl(fd, classic ? F_SETLK : F_OFD_SETLK, &fl) == 0) return true;
      if (errno != EAGAIN && errno != EACCES) {
        NoteFailure(path, errno);
        return false;
      }
      // A classic lock of another process shows its pid to either query.
      long holder = LockHolder(fd, fl, classic ? F_GETLK : F_OFD_GETLK);
      if (holder == 0 && !classic) holder = LockHolder(fd, fl, F_GETLK);
      NoteLockConflict(path, holder);
      return false;
    }
    case LockKind::kFlock:
      if (flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
      if (errno == EWOULDBLOCK)
        NoteLockConflict(path, 0);
      else
        NoteFailure(path, errno);
      return false;
    case LockKind::kNone:
      return true;
  }
  return false;
}

// Drops the lock that Lock took, if any.
void Unlock(int fd) {
  switch (kLockKind) {
    case LockKind::kOpenFileDescription:
    case LockKind::kPosixRecord: {
      struct flock fl = {};
      fl.l_type = F_UNLCK;
      fl.l_whence = SEEK_SET;
      fcntl(fd, kLockKind == LockKind::kPosixRecord ? F_SETLK : F_OFD_SETLK, &fl);
      return;
    }
    case LockKind::kFlock:
      flock(fd, LOCK_UN);
      return;
    case LockKind::kNone:
      return;
  }
}

// Clears O_NONBLOCK, which a file is opened with, once a read or write of
// it would have waited; false when it was clear already, so that a file
// that keeps refusing is an error, not a loop.  No status flag but
// O_NONBLOCK is ever asked for, so clearing them all clears that one.
bool StopNotWaiting(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_NONBLOCK) != 0 && fcntl(fd, F_SETFL, 0) == 0;
}

// What a name that holds no regular file holds, as a reason.
const char* NotAFileReason(mode_t mode) {
  if (S_ISDIR(mode)) return "is a directory";
  if (S_ISLNK(mode)) return "is a symbolic link";
  if (S_ISFIFO(mode)) return "is a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
  if (S_ISSOCK(mode)) return "is a socket";
  return "is not a regular file";
}

}  // namespace

std::unique_ptr<File> File::Adopt(int fd, Sharing sharing, Access access, const std::string& path) {
  struct stat st;
  if (fd < 0) {
    const int error = errno;
    // O_NOFOLLOW refuses a link as the last component with ELOOP; writing
    // refuses a directory before it is open.
    if ((error == ELOOP || error == EISDIR) && lstat(path.c_str(), &st) == 0 &&
        !S_ISREG(st.st_mode)) {
      NoteNotAFile(path, error, NotAFileReason(st.st_mode));
    } else {
      NoteFailure(path, error);
    }
    return nullptr;
  }
  bool usable = false;
  if (fstat(fd, &st) != 0) {
    NoteFailure(path, errno);
  } else if (!S_ISREG(st.st_mode)) {
    NoteNotAFile(path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL, NotAFileReason(st.st_mode));
  } else {
    // Opened without waiting, in case the name held a pipe.  O_NONBLOCK
    // stays: Linux reads and writes a regular file alike with it or without
    // it, and a file system that would make a call wait instead has it
    // cleared then (ReadAt, WriteAt), which saves a call per open.
    usable = Lock(fd, sharing, access, path);
  }
  if (!usable) {
    close(fd);
    return nullptr;
  }
  ForgetFailure();
  const FileId id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  std::unique_ptr<File> file(new File(fd, id, path));
  file->locked_ = Locks(sharing) && kLockKind != LockKind::kNone;
  if (access != Access::kRead) RegisterWritable(file.get());
  return file;
}

Sharing SharingFromDos(unsigned open_mode_byte) {
  switch (open_mode_byte & 0x70) {
    case 0x00: return Sharing::kCompatible;
    case 0x10: return Sharing::kDenyAll;
    case 0x20: return Sharing::kDenyWrite;
    default: return Sharing::kDenyNone;  // deny read, deny none
  }
}

std::unique_ptr<File> File::Open(const std::string& path, Access access, Sharing sharing) {
  // Never through a link, never waiting for a pipe's other end, never
  // taking a terminal as the controlling one.
  int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  switch (access) {
    case Access::kRead: flags |= O_RDONLY; break;
    case Access::kWrite: flags |= O_WRONLY; break;
    case Access::kReadWrite: flags |= O_RDWR; break;
  }
  // The name as given first: only a name that is not there is looked for
  // in other letter cases.
  std::string resolved = ToPosix(path);
  int fd = open(resolved.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    std::string other = ResolvePath(path);
    if (other != resolved) {
      resolved = std::move(other);
      fd = open(resolved.c_str(), flags);
    } else {
      errno = ENOENT;
    }
  }
  return Adopt(fd, sharing, access, resolved);
}

std::unique_ptr<File> File::Create(const std::string& path, Sharing sharing, bool exclusive) {
  const std::string resolved = ResolvePath(path);
  // A new file only: no existing name, no link, whoever planted it.  Its
  // owner alone may read it until Shape gives it the base's permissions.
  const int fd = open(resolved.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0 || errno != EEXIST || exclusive) return Adopt(fd, sharing, Access::kReadWrite, resolved);
  // Emptying an existing file: opened as any existing file of a base is (no
  // link, a regular file), and emptied only once the lock is held.
  std::unique_ptr<File> file = Open(resolved, Access::kReadWrite, sharing);
  if (file && !file->Truncate(0)) return nullptr;
  return file;
}

void File::Shape(const FileModel& model) {
  const int saved = errno;
  const uid_t keep_owner = static_cast<uid_t>(-1);
  const uid_t owner =
      geteuid() == 0 && model.owner >= 0 ? static_cast<uid_t>(model.owner) : keep_owner;
  const gid_t group = model.group >= 0 ? static_cast<gid_t>(model.group) : static_cast<gid_t>(-1);
  // A refusal (a group the process is not in) leaves what the process gives;
  // the group alone is tried where owner and group together were refused.
  const bool owned = fchown(fd_, owner, group) == 0 ||
                     (owner != keep_owner && fchown(fd_, keep_owner, group) == 0);
  // After the owner: a change of owner clears the set-id bits.
  const bool moded = fchmod(fd_, static_cast<mode_t>(model.mode & 0777)) == 0;
  static_cast<void>(owned);
  static_cast<void>(moded);
  errno = saved;
}

File::~File() {
  ForgetWritable(this);
  if (written_.load(std::memory_order_relaxed)) {
    // Others may take the file once we are done with it, also while its
    // descriptor waits for the sync.
    if (locked_) Unlock(fd_);
    if (Park({fd_, path_})) return;
  }
  close(fd_);
}

bool File::Sync() {
  if (!written_.load(std::memory_order_relaxed)) return true;
  while (fdatasync(fd_) != 0) {
    if (errno != EINTR) {
      NoteFailure(path_, errno);
      return false;
    }
  }
  written_.store(false, std::memory_order_relaxed);
  return true;
}

IoResult File::ReadAt(int64_t offset, void* buffer, size_t count) {
  IoResult r;
  char* to = static_cast<char*>(buffer);
  while (static_cast<size_t>(r.bytes) < count) {
    const ssize_t n = pread(fd_, to + r.bytes, count - r.bytes, offset + r.bytes);
    if (n < 0 && (errno == EINTR || (errno == EAGAIN && StopNotWaiting(fd_)))) continue;
    if (n < 0) {
      r.error = errno;
      NoteFailure(path_, r.error);
      break;
    }
    if (n == 0) break;  // end of file
    r.bytes += n;
    // Only a regular file is ever open, and it gives fewer bytes than asked
    // only at its end: asking again would cost a call for nothing.
    if (static_cast<size_t>(n) < count - (r.bytes - n)) break;
  }
  return r;
}

IoResult File::WriteAt(int64_t offset, const void* buffer, size_t count) {
  IoResult r;
  written_.store(true, std::memory_order_relaxed);
  const char* from = static_cast<const char*>(buffer);
  while (static_cast<size_t>(r.bytes) < count) {
    const ssize_t n = pwrite(fd_, from + r.bytes, count - r.bytes, offset + r.bytes);
    if (n < 0 && (errno == EINTR || (errno == EAGAIN && StopNotWaiting(fd_)))) continue;
    if (n <= 0) {
      r.error = n < 0 ? errno : ENOSPC;
      NoteFailure(path_, r.error);
      break;
    }
    r.bytes += n;
  }
  return r;
}

int64_t File::Size() {
  struct stat st;
  if (fstat(fd_, &st) != 0) {
    NoteFailure(path_, errno);
    return -1;
  }
  return st.st_size;
}

bool File::Truncate(int64_t length) {
  if (length < 0) return false;
  written_.store(true, std::memory_order_relaxed);
  while (ftruncate(fd_, length) != 0) {
    if (errno != EINTR) {
      NoteFailure(path_, errno);
      return false;
    }
  }
  return true;
}

EntryKind KindOf(const std::string& path) {
  struct stat st;
  bool seen = false;
  const std::string resolved = ResolvePathLooking(path, &st, &seen);
  if (!seen && lstat(resolved.c_str(), &st) != 0) return EntryKind::kMissing;
  if (S_ISREG(st.st_mode)) return EntryKind::kRegular;
  if (S_ISLNK(st.st_mode)) return EntryKind::kLink;
  if (S_ISDIR(st.st_mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

bool ModelOf(const std::string& path, FileModel* model) {
  struct stat st;
  bool seen = false;
  const std::string resolved = ResolvePathLooking(path, &st, &seen);
  if (!seen && lstat(resolved.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  model->mode = static_cast<unsigned>(st.st_mode) & 0666;
  model->owner = static_cast<int64_t>(st.st_uid);
  model->group = static_cast<int64_t>(st.st_gid);
  return true;
}

void NoteMissing(const std::string& path) {
  const std::string resolved = ResolvePath(path);
  struct stat st;
  if (stat(resolved.c_str(), &st) != 0) NoteFailure(resolved, errno);
}

bool RemoveFile(const std::string& path) {
  const int saved = errno;
  const std::string resolved = ResolvePath(path);
  const bool done = unlink(resolved.c_str()) == 0;
  if (!done) NoteFailure(resolved, errno);
  errno = saved;
  return done;
}

RenameResult RenameToNewName(const std::string& from, const std::string& to) {
  const int saved = errno;
  const std::string source = ResolvePath(from);
  // An existing name in another case resolves to that name, which is taken.
  const std::string target = ResolvePath(to);
  RenameResult result = RenameResult::kFailed;
  if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
    result = RenameResult::kDone;
  } else if (errno == EEXIST) {
    result = RenameResult::kNameTaken;
  } else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
    // No exclusive rename here: a second name taken exclusively, then the
    // first one dropped.
    if (link(source.c_str(), target.c_str()) == 0) {
      unlink(source.c_str());
      result = RenameResult::kDone;
    } else if (errno == EEXIST) {
      result = RenameResult::kNameTaken;
    } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
      // No hard links either (FAT): a plain rename after a test, which a
      // program creating the same name in between could still lose to.
      struct stat st;
      if (lstat(target.c_str(), &st) == 0) {
        result = RenameResult::kNameTaken;
      } else if (rename(source.c_str(), target.c_str()) == 0) {
        result = RenameResult::kDone;
      }
    }
  }
  if (result == RenameResult::kDone) NoteNameMade(target);
  errno = saved;
  return result;
}

bool MakeDir(const std::string& path) {
  const std::string resolved = ResolvePath(path);
  if (IsDirectory(resolved)) return true;
  const int saved = errno;
  mkdir(resolved.c_str(), 0777);
  errno = saved;
  return IsDirectory(resolved);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(ResolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace varkit::platform
