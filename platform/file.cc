#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Takes the lock that keeps the sharing mode; false when another holder
// refuses it, which is noted with the holder where the lock names it.
// Never waits.
bool Lock(int fd, Sharing sharing, Access access, const std::string& path) {
  if (sharing != Sharing::kDenyWrite && sharing != Sharing::kDenyAll) return true;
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

}  // namespace

std::unique_ptr<File> File::Adopt(int fd, Sharing sharing, Access access, const std::string& path) {
  struct stat st;
  if (fd < 0) {
    NoteFailure(path, errno);
    return nullptr;
  }
  bool usable = false;
  if (fstat(fd, &st) != 0) {
    NoteFailure(path, errno);
  } else if (!S_ISREG(st.st_mode)) {
    NoteFailure(path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  } else {
    usable = Lock(fd, sharing, access, path);
  }
  if (!usable) {
    close(fd);
    return nullptr;
  }
  ForgetFailure();
  const FileId id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  std::unique_ptr<File> file(new File(fd, id, path));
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
  int flags = O_CLOEXEC;
  switch (access) {
    case Access::kRead: flags |= O_RDONLY; break;
    case Access::kWrite: flags |= O_WRONLY; break;
    case Access::kReadWrite: flags |= O_RDWR; break;
  }
  const std::string resolved = ResolvePath(path);
  const int fd = open(resolved.c_str(), flags);
  return Adopt(fd, sharing, access, resolved);
}

std::unique_ptr<File> File::Create(const std::string& path, Sharing sharing) {
  // No O_TRUNC: empty the file only once the lock is held.
  const std::string resolved = ResolvePath(path);
  const int fd = open(resolved.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  std::unique_ptr<File> file = Adopt(fd, sharing, Access::kReadWrite, resolved);
  if (file && !file->Truncate(0)) return nullptr;
  return file;
}

File::~File() {
  ForgetWritable(this);
  if (written_) {
    // Others may take the file once we are done with it, also while its
    // descriptor waits for the sync.
    Unlock(fd_);
    if (Park({fd_, path_})) return;
  }
  close(fd_);
}

bool File::Sync() {
  if (!written_) return true;
  while (fdatasync(fd_) != 0) {
    if (errno != EINTR) {
      NoteFailure(path_, errno);
      return false;
    }
  }
  written_ = false;
  return true;
}

IoResult File::ReadAt(int64_t offset, void* buffer, size_t count) {
  IoResult r;
  char* to = static_cast<char*>(buffer);
  while (static_cast<size_t>(r.bytes) < count) {
    const ssize_t n = pread(fd_, to + r.bytes, count - r.bytes, offset + r.bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.error = errno;
      NoteFailure(path_, r.error);
      break;
    }
    if (n == 0) break;  // end of file
    r.bytes += n;
  }
  return r;
}

IoResult File::WriteAt(int64_t offset, const void* buffer, size_t count) {
  IoResult r;
  written_ = true;
  const char* from = static_cast<const char*>(buffer);
  while (static_cast<size_t>(r.bytes) < count) {
    const ssize_t n = pwrite(fd_, from + r.bytes, count - r.bytes, offset + r.bytes);
    if (n < 0 && errno == EINTR) continue;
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
  written_ = true;
  while (ftruncate(fd_, length) != 0) {
    if (errno != EINTR) {
      NoteFailure(path_, errno);
      return false;
    }
  }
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
