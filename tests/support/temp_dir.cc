/*
 * Makes scratch directories for tests and moves whole files and trees between disk and memory. A
 * TempDir owns its directory from constructor to destructor, while the free functions share no
 * state and take paths of the caller's choosing.
 */
#include "support/temp_dir.h"

#include <dirent.h>

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testing_support {

TempDir::TempDir() {
  // mkdtemp overwrites the six X's in place, so this has to be a writable array.
  char pattern[] = "/tmp/mdXXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    // Without a directory of its own a test would write wherever "/name" is.
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error_code a failed removal is dropped instead of thrown, which in a destructor would
  // end the process.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path_)) {
    names.push_back(e.path().filename().string());
  }
  // Directory order is unspecified; sorted lists can be compared with ==.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void CopyTree(const std::string& src, const std::string& dst) {
  std::filesystem::create_directories(dst);
  std::filesystem::copy(src, dst,
                        std::filesystem::copy_options::recursive |
                            std::filesystem::copy_options::overwrite_existing);
  // The copy keeps the source's modes. Adding one bit leaves the others alone: 0444 becomes 0644.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dst)) {
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
}

std::map<std::string, std::string> FilesOf(const std::string& dir) {
  std::map<std::string, std::string> files;
  // A directory that cannot be opened gives an empty map, just as an empty one does.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") files[name] = ReadFileBytes(dir + "/" + name);
    }
    closedir(d);
  }
  return files;
}

}  // namespace testing_support
