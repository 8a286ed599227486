// A temporary directory that is removed with everything in it at the end of
// the scope, and whole files read and written as bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

// Made under /tmp with a short name.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // The names of the directory's entries, sorted.
  std::vector<std::string> Names() const;

 private:
  std::string path_;
};

// The whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Replaces the file with exactly these bytes.
void WriteFileBytes(const std::string& path, const std::string& bytes);
// Copies a directory tree (files and subdirectories) into dst, which is made;
// the copies are writable even where the originals are not.
void CopyTree(const std::string& src, const std::string& dst);
// Every file of the directory, name to bytes.
std::map<std::string, std::string> FilesOf(const std::string& dir);

}  // namespace testing_support
