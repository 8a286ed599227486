#include "streams/files.h"

#include "platform/file.h"
#include "platform/path.h"
#include "streams/file_stream.h"
#include <varkit/stream_factories.h>

namespace varkit {
namespace {

// Every kind of entry, and only whether there is one: no time is wanted.
constexpr uint32_t kAnyEntry = 0x3F | kScanNamesAndKinds;

bool AnyMatch(const std::string& pattern) {
  std::unique_ptr<DirScanner> scanner = NewDirScanner();
  const bool found = scanner->FindFirst(pattern, kAnyEntry);
  scanner->FindClose();
  return found;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

FileRemover file_remover = platform::RemoveFile;
FileRenamer file_renamer = platform::RenameToNewName;

}  // namespace

void ShapeLike(Stream& created, const std::string& model) {
  auto* file = dynamic_cast<FileStream*>(&created);
  platform::FileModel shape;
  if (file == nullptr || file->DiskFile() == nullptr || !platform::ModelOf(model, &shape)) return;
  file->DiskFile()->Shape(shape);
}

bool SameFile(const Stream& a, const Stream& b) {
  const auto* x = dynamic_cast<const FileStream*>(&a);
  const auto* y = dynamic_cast<const FileStream*>(&b);
  if (x == nullptr || y == nullptr || x->DiskFile() == nullptr || y->DiskFile() == nullptr) {
    return true;
  }
  return x->DiskFile()->Id() == y->DiskFile()->Id();
}

// A name that is not there is noted with the system's reason, for the
// error a program reports about a base that lacks the file.
bool FileExists(const std::string& name) {
  if (AnyMatch(name)) return true;
  platform::NoteMissing(name);
  return false;
}

// A directory always shows its "." and "..", so an empty one exists too; a
// plain file shows nothing.  An empty path is the root.
bool DirectoryExists(const std::string& path) {
  if (!path.empty() && IsSeparator(path.back())) return AnyMatch(path + "*.*");
  return AnyMatch(path + "/*.*");
}

bool DeleteFile(const std::string& name) { return file_remover(name); }

platform::RenameResult RenameToNewName(const std::string& from, const std::string& to) {
  return file_renamer(from, to);
}

FileRenamer SetFileRenamer(FileRenamer renamer) {
  const FileRenamer old = file_renamer;
  file_renamer = renamer;
  return old;
}

FileRemover SetFileRemover(FileRemover remover) {
  const FileRemover old = file_remover;
  file_remover = remover;
  return old;
}

bool MakeDirectory(const std::string& path) {
  std::string p = platform::ToPosix(path);
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  if (!p.empty()) platform::MakeDir(p);
  return true;
}

bool MakePath(const std::string& path) {
  std::string full = platform::FullPath(path);
  if (full == "/") return true;
  // A path the system cannot take makes nothing, not even its first
  // directories.
  if (!platform::PathFits(full)) return false;
  if (full.back() == '/') full.pop_back();
  for (size_t i = 1; i < full.size(); ++i) {
    if (full[i] == '/') MakeDirectory(full.substr(0, i));
  }
  MakeDirectory(full);
  return true;
}

std::string DirectoryOf(const std::string& path) {
  const std::string full = platform::FullPath(path);
  const size_t slash = full.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return full.substr(0, slash);
}

}  // namespace varkit
