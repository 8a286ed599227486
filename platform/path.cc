#include "platform/path.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <varkit/platform/failure.h>

namespace varkit::platform {
namespace {

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string s) {
  for (char& c : s) c = FoldCase(c);
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool Exists(const std::string& path, struct stat* looked) { return lstat(path.c_str(), looked) == 0; }

// Splits at '/', dropping empty components.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The entry of dir whose name matches name without regard to case; of
// several, the smallest in byte order, so the answer does not depend on the
// order of the directory.
bool FindIgnoringCase(const std::string& dir, const std::string& name, std::string* found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    const std::string entry = e->d_name;
    if (NamesEqualIgnoringCase(entry, name) && (!any || entry < *found)) {
      *found = entry;
      any = true;
    }
  }
  closedir(d);
  return any;
}

// The same answer as FindIgnoringCase for a name with few letters, found by
// trying each spelling instead of listing the directory: a name to be
// created (a new message file among thousands) would otherwise cost a whole
// listing.  False also when the name has too many letters to try them all.
constexpr size_t kMaxProbedLetters = 6;

bool ProbeIgnoringCase(const std::string& dir, const std::string& name, std::string* found,
                       bool* decided) {
  std::vector<size_t> letters;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = FoldCase(name[i]);
    if (c >= 'a' && c <= 'z') letters.push_back(i);
  }
  *decided = letters.size() <= kMaxProbedLetters;
  if (!*decided) return false;
  bool any = false;
  std::string spelling = name;
  for (uint32_t bits = 0; bits < (1u << letters.size()); ++bits) {
    for (size_t k = 0; k < letters.size(); ++k) {
      const char lower = FoldCase(name[letters[k]]);
      spelling[letters[k]] = (bits >> k & 1) != 0 ? static_cast<char>(lower - 'a' + 'A') : lower;
    }
    if ((!any || spelling < *found) && Exists(Join(dir, spelling))) {
      *found = spelling;
      any = true;
    }
  }
  return any;
}

}  // namespace

std::string ToPosix(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

bool NamesEqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

std::string ResolvePath(const std::string& path) {
  struct stat looked;
  bool seen = false;
  return ResolvePathLooking(path, &looked, &seen);
}

std::string ResolvePathLooking(const std::string& path, struct stat* looked, bool* seen) {
  *seen = false;
  const std::string given = ToPosix(path);
  if (given.empty()) return given;
  if (Exists(given, looked)) {
    *seen = true;
    return given;
  }

  // Common case: only the last component is spelled in the other case.
  const size_t slash = given.find_last_of('/');
  const std::string dir = slash == std::string::npos ? std::string() : given.substr(0, slash + 1);
  const std::string last = slash == std::string::npos ? given : given.substr(slash + 1);
  if (!last.empty()) {
    for (const std::string& candidate : {Lower(last), Upper(last)}) {
      if (candidate != last && Exists(dir + candidate, looked)) {
        *seen = true;
        return dir + candidate;
      }
    }
  }

  // Component by component; the exact spelling of each wins when it exists.
  const bool absolute = given[0] == '/';
  const bool trailing = given.size() > 1 && given.back() == '/';
  std::string resolved = absolute ? "/" : "";
  bool lost = false;  // once a component is missing, the rest is kept as given
  for (const std::string& part : Components(given)) {
    const std::string exact = Join(resolved, part);
    std::string found;
    if (!lost && !Exists(exact)) {
      bool decided = false;
      const bool match = part != "." && part != ".." &&
                         (ProbeIgnoringCase(resolved, part, &found, &decided) ||
                          (!decided && FindIgnoringCase(resolved, part, &found)));
      if (match) {
        resolved = Join(resolved, found);
        continue;
      }
      lost = true;
    }
    resolved = exact;
  }
  if (trailing && !resolved.empty() && resolved.back() != '/') resolved += '/';
  return resolved;
}

std::string FullPath(const std::string& path) {
  std::string p = ToPosix(path);
  const bool trailing = !p.empty() && p.back() == '/';
  if (p.empty() || p[0] != '/') {
    // However long the current directory is; when the system cannot name
    // it, the path stays relative rather than landing under the root.
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) return p;
    p = std::string(cwd) + "/" + p;
    free(cwd);
  }
  std::vector<std::string> kept;
  for (const std::string& part : Components(p)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  std::string full;
  for (const std::string& part : kept) full += "/" + part;
  if (full.empty()) return "/";
  if (trailing) full += '/';
  return full;
}

bool PathFits(const std::string& path) {
  const std::string p = ToPosix(path);
  bool fits = p.size() < PATH_MAX;
  for (size_t start = 0; fits && start < p.size();) {
    size_t end = p.find('/', start);
    if (end == std::string::npos) end = p.size();
    fits = end - start <= NAME_MAX;
    start = end + 1;
  }
  if (!fits) {
    errno = ENAMETOOLONG;
    NoteFailure(path, ENAMETOOLONG);
  }
  return fits;
}

bool GetFileId(const std::string& path, FileId* id) {
  struct stat st;
  bool seen = false;
  const std::string resolved = ResolvePathLooking(path, &st, &seen);
  // What a link names is looked at again: the identity is of the file.
  if ((!seen || S_ISLNK(st.st_mode)) && stat(resolved.c_str(), &st) != 0) return false;
  id->device = st.st_dev;
  id->inode = st.st_ino;
  return true;
}

}  // namespace varkit::platform
