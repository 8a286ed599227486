#include <varkit/dry_run.h>

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include <varkit/platform/failure.h>
#include "platform/file.h"
#include "platform/path.h"
#include "streams/file_stream.h"
#include "streams/files.h"
#include <varkit/stream_factories.h>

namespace varkit {
namespace {

constexpr int64_t kPageSize = 4096;

int32_t ClampTo32(int64_t v) {
  return static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max()));
}

// One file as the run sees it: the first disk_limit bytes of the file on
// disk, overlaid by the pages written in the run, size bytes long.  Bytes
// of a page beyond size are always zero, so growing the file shows zeros.
class PendingFile {
 public:
  explicit PendingFile(const std::string& path) : path_(path) {}

  // The file on disk as it is now, opened for reading.
  void AttachDisk(std::unique_ptr<platform::File> disk, int64_t size) {
    disk_ = std::move(disk);
    on_disk_ = true;
    disk_limit_ = size;
    size_ = size;
  }

  int64_t Size() const { return size_; }
  bool Changed() const { return changed_; }
  bool Removed() const { return removed_; }
  void MarkRemoved(bool removed) {
    removed_ = removed;
    changed_ = true;
  }
  int users = 0;

  // The descriptor goes with the last user; a changed file reopens it (with
  // no lock: the run that locked it is over) if it is read again.
  void Release() { disk_.reset(); }

  bool Read(int64_t offset, uint8_t* to, int64_t count) {
    while (count > 0) {
      const int64_t n = std::min(count, kPageSize - offset % kPageSize);
      auto page = pages_.find(offset / kPageSize);
      if (page != pages_.end()) {
        std::memcpy(to, page->second.get() + offset % kPageSize, static_cast<size_t>(n));
      } else if (!ReadUnpaged(offset, to, n)) {
        return false;
      }
      offset += n;
      to += n;
      count -= n;
    }
    return true;
  }

  bool Write(int64_t offset, const uint8_t* from, int64_t count) {
    changed_ = true;
    while (count > 0) {
      const int64_t n = std::min(count, kPageSize - offset % kPageSize);
      uint8_t* page = Page(offset / kPageSize);
      if (page == nullptr) return false;
      std::memcpy(page + offset % kPageSize, from, static_cast<size_t>(n));
      offset += n;
      from += n;
      count -= n;
      size_ = std::max(size_, offset);
    }
    return true;
  }

  void Cut(int64_t length) {
    changed_ = true;
    disk_limit_ = std::min(disk_limit_, length);
    pages_.erase(pages_.lower_bound((length + kPageSize - 1) / kPageSize), pages_.end());
    auto last = pages_.find(length / kPageSize);
    if (last != pages_.end()) {
      const int64_t keep = length % kPageSize;
      std::memset(last->second.get() + keep, 0, static_cast<size_t>(kPageSize - keep));
    }
    size_ = length;
  }

 private:
  // Bytes from the disk where they are still part of the file, zeros beyond.
  bool ReadUnpaged(int64_t offset, uint8_t* to, int64_t count) {
    const int64_t from_disk = std::clamp<int64_t>(disk_limit_ - offset, 0, count);
    if (from_disk > 0) {
      if (!disk_ && on_disk_) {
        disk_ =
            platform::File::Open(path_, platform::Access::kRead, platform::Sharing::kCompatible);
      }
      if (!disk_) return false;
      const platform::IoResult r = disk_->ReadAt(offset, to, static_cast<size_t>(from_disk));
      if (r.error != 0) return false;
      // A file that shrank on disk meanwhile reads as zeros where it ended.
      std::memset(to + r.bytes, 0, static_cast<size_t>(from_disk - r.bytes));
    }
    std::memset(to + from_disk, 0, static_cast<size_t>(count - from_disk));
    return true;
  }

  uint8_t* Page(int64_t index) {
    auto found = pages_.find(index);
    if (found != pages_.end()) return found->second.get();
    auto page = std::make_unique_for_overwrite<uint8_t[]>(kPageSize);
    if (!ReadUnpaged(index * kPageSize, page.get(), kPageSize)) return nullptr;
    return pages_.emplace(index, std::move(page)).first->second.get();
  }

  std::string path_;
  std::unique_ptr<platform::File> disk_;
  bool on_disk_ = false;
  int64_t disk_limit_ = 0;
  int64_t size_ = 0;
  bool changed_ = false;
  bool removed_ = false;
  std::map<int64_t, std::unique_ptr<uint8_t[]>> pages_;
};

// Keyed by the name on disk (after ResolvePath), so that every spelling of
// one file meets the same changes.  An empty map holds no memory.
std::map<std::string, std::unique_ptr<PendingFile>>& PendingFiles() {
  static std::map<std::string, std::unique_ptr<PendingFile>> files;
  return files;
}

bool DirectoryOfExists(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The pending file a stream of this access code opens, or nullptr with the
// system's reason noted.
PendingFile* OpenPending(const std::string& path, uint32_t access, bool exclusive,
                         platform::Sharing sharing) {
  auto& files = PendingFiles();
  auto found = files.find(path);
  if (found != files.end()) {
    PendingFile& file = *found->second;
    if (access == StreamCreate && exclusive && !file.Removed()) {
      platform::NoteFailure(path, EEXIST);
      return nullptr;
    }
    if (access == StreamCreate) {
      file.MarkRemoved(false);
      file.Cut(0);
    } else if (file.Removed()) {
      platform::NoteFailure(path, ENOENT);
      return nullptr;
    }
    return &file;
  }
  if (access == StreamCreate && exclusive && platform::KindOf(path) != platform::EntryKind::kMissing) {
    platform::NoteFailure(path, EEXIST);
    return nullptr;
  }
  auto file = std::make_unique<PendingFile>(path);
  std::unique_ptr<platform::File> disk =
      platform::File::Open(path, platform::Access::kRead, sharing);
  if (disk) {
    const int64_t size = disk->Size();
    if (size < 0) return nullptr;
    file->AttachDisk(std::move(disk), size);
    if (access == StreamCreate) file->Cut(0);
  } else if (access != StreamCreate || platform::LastFailure().error != ENOENT ||
             !DirectoryOfExists(path)) {
    return nullptr;
  } else {
    platform::ForgetFailure();  // made, as a real create would
    file->Cut(0);
  }
  return files.emplace(path, std::move(file)).first->second.get();
}

// A stream over a pending file, with the statuses, positions and sizes a
// file stream gives.
class PendingStream : public Stream {
 public:
  PendingStream(const std::string& name, uint32_t mode) : Stream(name, mode) {
    NotifyCreated();
    const uint32_t access = mode & 0xFF;
    can_read_ = access != StreamOpenWrite;
    can_write_ = access != StreamOpenRead;
    const std::string path = platform::ResolvePath(name);
    file_ = OpenPending(path, access, (mode & StreamExclusive) != 0,
                        platform::SharingFromDos((mode >> 8) & 0xFF));
    if (file_ == nullptr) {
      status_ = kStreamOpenError;
    } else {
      ++file_->users;
      path_ = path;
    }
    Publish();
  }

  ~PendingStream() override {
    if (file_ == nullptr || --file_->users > 0) return;
    if (file_->Changed()) {
      file_->Release();
    } else {
      PendingFiles().erase(path_);
    }
  }

  void Read(void* buffer, uint16_t count) override {
    uint8_t* to = static_cast<uint8_t*>(buffer);
    if (Ready()) {
      if (!can_read_) {
        status_ = kStreamOsError;
      } else {
        const int64_t n = std::clamp<int64_t>(file_->Size() - position_, 0, count);
        if (!file_->Read(position_, to, n)) {
          status_ = kStreamOsError;
        } else {
          position_ += n;
          if (n < count) status_ = kStreamReadShort;
        }
      }
    }
    if (status_ != kStreamOk) std::memset(to, 0, count);
    Publish();
  }

  void Write(const void* buffer, uint16_t count) override {
    if (!Ready() || count == 0) return;
    if (!can_write_ || !file_->Write(position_, static_cast<const uint8_t*>(buffer), count)) {
      status_ = kStreamOsError;
    } else {
      position_ += count;
    }
    Publish();
  }

  void Seek(int32_t position) override {
    if (Ready()) position_ = std::max<int32_t>(position, 0);
  }
  int32_t GetPos() override { return Ready() ? ClampTo32(position_) : -1; }
  int32_t GetSize() override { return Ready() ? ClampTo32(file_->Size()) : -1; }
  void Flush() override { Publish(); }

  void Truncate() override {
    if (!Ready()) return;
    if (can_write_) {
      file_->Cut(position_);
    } else {
      status_ = kStreamOsError;
    }
    Publish();
  }

  void Reset() override {
    status_ = kStreamOk;
    Publish();
  }

 private:
  // A stream whose open failed never reaches a file, also after Reset.
  bool Ready() {
    if (status_ == kStreamOk && file_ == nullptr) status_ = kStreamOsError;
    Publish();
    return status_ == kStreamOk;
  }
  void Publish() { Status = status_; }

  PendingFile* file_ = nullptr;
  std::string path_;
  int32_t status_ = kStreamOk;
  int64_t position_ = 0;
  bool can_read_ = true;
  bool can_write_ = true;
};

std::unique_ptr<Stream> OpenPendingStream(const std::string& name, uint32_t mode) {
  switch (mode & 0xFF) {
    case StreamCreate:
    case StreamOpen:
    case StreamOpenRead:
    case StreamOpenWrite:
      return std::make_unique<PendingStream>(name, mode);
    default:
      return nullptr;
  }
}

bool RemovePending(const std::string& name) {
  const std::string path = platform::ResolvePath(name);
  auto& files = PendingFiles();
  auto found = files.find(path);
  if (found != files.end()) {
    if (found->second->Removed()) {
      platform::NoteFailure(path, ENOENT);
      return false;
    }
    found->second->MarkRemoved(true);
    return true;
  }
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    platform::NoteFailure(path, errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    platform::NoteFailure(path, EISDIR);
    return false;
  }
  auto file = std::make_unique<PendingFile>(path);
  file->MarkRemoved(true);
  files.emplace(path, std::move(file));
  return true;
}

// The pending file takes the new name; it keeps reading what lay on disk
// under its old name, which the run shows as gone.
platform::RenameResult RenamePending(const std::string& from, const std::string& to) {
  const std::string source = platform::ResolvePath(from);
  const std::string target = platform::ResolvePath(to);
  auto& files = PendingFiles();
  struct stat st;
  const auto at_target = files.find(target);
  const bool taken = at_target != files.end() ? !at_target->second->Removed()
                                              : lstat(target.c_str(), &st) == 0;
  if (taken) return platform::RenameResult::kNameTaken;
  auto found = files.find(source);
  if (found == files.end() || found->second->Removed()) {
    platform::NoteFailure(source, ENOENT);
    return platform::RenameResult::kFailed;
  }
  std::unique_ptr<PendingFile> file = std::move(found->second);
  files.erase(found);
  if (lstat(source.c_str(), &st) == 0) {
    auto gone = std::make_unique<PendingFile>(source);
    gone->MarkRemoved(true);
    files.emplace(source, std::move(gone));
  }
  files.insert_or_assign(target, std::move(file));
  return platform::RenameResult::kDone;
}

}  // namespace

void InstallDryRun() {
  StreamFactories factories = GetStreamFactories();
  factories.open_file = OpenPendingStream;
  SetStreamFactories(factories);
  SetFileRemover(RemovePending);
  SetFileRenamer(RenamePending);
}

void ForgetDryRunChanges() { PendingFiles().clear(); }

}  // namespace varkit
