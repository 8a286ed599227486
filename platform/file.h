// Files as the message bases use them: create, open with an access and a
// sharing mode, read and write at an offset, size, truncate, close; delete a
// file and make a directory.  Every name goes through ResolvePath first, so
// any letter case of an existing name opens it.  Every refusal of the
// system is noted with its file (failure.h).
//
// A spool is written by other users too, so no name is trusted to hold what
// it held a moment ago: the last component of a name is never followed
// through a symbolic link, what is opened must be a regular file (a pipe or
// a device is not even waited for), and a file that is created is a new
// file, never an existing name, made readable by its owner alone until it
// is given the permissions it is to have (Shape).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/path.h"

namespace varkit::platform {

enum class Access { kRead, kWrite, kReadWrite };

// DOS sharing modes.  kDenyWrite and kDenyAll are kept with the locks of
// file_lock.h; kCompatible and kDenyNone take none.
enum class Sharing { kCompatible, kDenyWrite, kDenyAll, kDenyNone };

// The DOS sharing field (bits 4-6 of the open-mode byte) as a Sharing.
Sharing SharingFromDos(unsigned open_mode_byte);

// Result of a read or write: bytes moved, and the errno of a failure (0
// when none).  A read that ends at the end of the file is no failure.
struct IoResult {
  int64_t bytes = 0;
  int error = 0;
};

// What a name holds, looked at without following a link.
enum class EntryKind { kMissing, kRegular, kLink, kDirectory, kOther };
EntryKind KindOf(const std::string& path);

// The permission bits, owner and group that a new file of a base takes from
// a file or directory of the base.
struct FileModel {
  unsigned mode = 0600;
  int64_t owner = -1;
  int64_t group = -1;
};
// The model a regular file gives (its read and write bits, owner, group), or
// a directory (the same, its execute bits left out); the last component is
// not followed.  False when the path names neither.
bool ModelOf(const std::string& path, FileModel* model);

class File {
 public:
  // Opens an existing regular file; nullptr when it is missing, a link, not
  // a regular file, not accessible as asked, or locked against us.
  static std::unique_ptr<File> Open(const std::string& path, Access access, Sharing sharing);
  // Creates a new file for reading and writing, readable by its owner
  // alone.  Where the name exists, an exclusive create fails (EEXIST
  // noted); any other empties the existing file if it is a regular file and
  // no link, once the lock is held, so that a file another process holds is
  // refused intact.
  static std::unique_ptr<File> Create(const std::string& path, Sharing sharing, bool exclusive);

  // Gives the file the model's permission bits, and its group and owner as
  // far as the process may give them (the group where it belongs to it, the
  // owner when it runs as root).
  void Shape(const FileModel& model);

  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  IoResult ReadAt(int64_t offset, void* buffer, size_t count);
  IoResult WriteAt(int64_t offset, const void* buffer, size_t count);
  // The length of the file, or -1.
  int64_t Size();
  // Cuts or extends the file to length bytes.
  bool Truncate(int64_t length);
  // Makes what was written to the file durable (fdatasync), when anything
  // was written since the last time; false, noted, when the system refused.
  bool Sync();
  const FileId& Id() const { return id_; }

 private:
  File(int fd, const FileId& id, const std::string& path) : fd_(fd), id_(id), path_(path) {}
  // The descriptor as a File: a regular file, locked as asked; closed and
  // nullptr otherwise.
  static std::unique_ptr<File> Adopt(int fd, Sharing sharing, Access access,
                                     const std::string& path);
  int fd_;
  // Since the last Sync; set by the writes of every thread that shares
  // the file through streams of its own.
  std::atomic<bool> written_{false};
  bool locked_ = false;   // holds the lock of its sharing mode
  FileId id_;
  std::string path_;  // as opened, for the failures it notes
};

// Notes why the path names nothing (the system's answer to looking it up,
// "no such file" as a rule); notes nothing when it names something.
void NoteMissing(const std::string& path);

// Deletes a file (not a directory); keeps errno as it was.
bool RemoveFile(const std::string& path);

enum class RenameResult { kDone, kNameTaken, kFailed };

// Gives a file a new name in the same directory, a name that must not exist
// yet in any letter case: the test and the rename are one step where the
// file system can do that (so two writers never both get the name), and the
// file appears under the new name with all its bytes or not at all.
RenameResult RenameToNewName(const std::string& from, const std::string& to);
// Makes one directory; true when it exists afterwards.
bool MakeDir(const std::string& path);
// True when the path names an existing directory.
bool IsDirectory(const std::string& path);

}  // namespace varkit::platform
