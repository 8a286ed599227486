#include "platform/file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_lock.h"

namespace platform {
namespace {

// Takes the lock that keeps the sharing mode; false when another holder
// refuses it.  Never waits.
bool Lock(int fd, Sharing sharing, Access access) {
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
      const int cmd = kLockKind == LockKind::kPosixRecord ? F_SETLK : F_OFD_SETLK;
      return fcntl(fd, cmd, &fl) == 0;
    }
    case LockKind::kFlock:
      return flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
    case LockKind::kNone:
      return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<File> File::Adopt(int fd, Sharing sharing, Access access) {
  struct stat st;
  if (fd < 0) return nullptr;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !Lock(fd, sharing, access)) {
    close(fd);
    return nullptr;
  }
  const FileId id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return std::unique_ptr<File>(new File(fd, id));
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
  const int fd = open(ResolvePath(path).c_str(), flags);
  return Adopt(fd, sharing, access);
}

std::unique_ptr<File> File::Create(const std::string& path, Sharing sharing) {
  // No O_TRUNC: empty the file only once the lock is held.
  const int fd = open(ResolvePath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  std::unique_ptr<File> file = Adopt(fd, sharing, Access::kReadWrite);
  if (file && !file->Truncate(0)) return nullptr;
  return file;
}

File::~File() { close(fd_); }

IoResult File::ReadAt(int64_t offset, void* buffer, size_t count) {
  IoResult r;
  char* to = static_cast<char*>(buffer);
  while (static_cast<size_t>(r.bytes) < count) {
    const ssize_t n = pread(fd_, to + r.bytes, count - r.bytes, offset + r.bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r.error = errno;
      break;
    }
    if (n == 0) break;  // end of file
    r.bytes += n;
  }
  return r;
}

IoResult File::WriteAt(int64_t offset, const void* buffer, size_t count) {
  IoResult r;
  const char* from = static_cast<const char*>(buffer);
  while (static_cast<size_t>(r.bytes) < count) {
    const ssize_t n = pwrite(fd_, from + r.bytes, count - r.bytes, offset + r.bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      r.error = n < 0 ? errno : ENOSPC;
      break;
    }
    r.bytes += n;
  }
  return r;
}

int64_t File::Size() {
  struct stat st;
  if (fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool File::Truncate(int64_t length) {
  if (length < 0) return false;
  while (ftruncate(fd_, length) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool RemoveFile(const std::string& path) {
  const int saved = errno;
  const bool done = unlink(ResolvePath(path).c_str()) == 0;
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

}  // namespace platform
