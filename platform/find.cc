#include "platform/find.h"

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

#include <ctime>
#include <limits>

#include <varkit/platform/failure.h>
#include "platform/path.h"

namespace varkit::platform {
namespace {

char Fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// One part (base name or extension) against its pattern, DOS style.
bool MatchPart(const std::string& pattern, const std::string& text) {
  size_t t = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (t < text.size()) ++t;  // at the end of the part '?' matches nothing
      continue;
    }
    if (t >= text.size() || Fold(p) != Fold(text[t])) return false;
    ++t;
  }
  return t == text.size();
}

// Splits at the last '.', a leading one aside; "." and ".." have no
// extension.
void SplitName(const std::string& name, std::string* base, std::string* ext) {
  const size_t dot = name.find_last_of('.');
  if (name == "." || name == ".." || dot == std::string::npos || dot == 0) {
    *base = name;
    ext->clear();
    return;
  }
  *base = name.substr(0, dot);
  *ext = name.substr(dot + 1);
}

bool HasWildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Fills the entry with what a DOS search reports of it, or answers false
// when the mask hides it.  attr holds the entry's kind and read-only bit.
bool Report(const std::string& name, uint32_t attr, uint32_t mask, uint32_t time, uint32_t size,
            FoundEntry* entry) {
  if (name.size() > 1 && name[0] == '.' && name != "..") attr |= kDosHidden;
  const uint32_t special = kDosHidden | kDosSystem | kDosVolume | kDosDirectory;
  if ((attr & special & ~mask) != 0) return false;
  entry->name = name;
  entry->attr = attr;
  entry->time = time;
  entry->size = size;
  return true;
}

// The entry as a look at it shows it.  `looked`, when not null, is the
// lstat of the path just made: a name that is no link needs no second look.
// Without `with_time` the time is left 0 (a test whether a name exists
// needs no local time).
bool Describe(const std::string& path, const std::string& name, uint32_t mask, FoundEntry* entry,
              const struct stat* looked = nullptr, bool with_time = true) {
  struct stat st;
  uint32_t attr = 0;
  const bool known = looked != nullptr && !S_ISLNK(looked->st_mode);
  if (known) st = *looked;
  if (!known && stat(path.c_str(), &st) != 0) {
    if (looked != nullptr) {
      st = *looked;
    } else if (lstat(path.c_str(), &st) != 0) {
      return false;
    }
    attr |= kDosSystem;  // a link to nowhere
  } else if (S_ISDIR(st.st_mode)) {
    attr |= kDosDirectory;
  } else if (S_ISREG(st.st_mode)) {
    attr |= kDosArchive;
  } else {
    attr |= kDosSystem;
  }
  if ((st.st_mode & S_IWUSR) == 0 && !(attr & kDosDirectory)) attr |= kDosReadOnly;
  const uint32_t size =
      static_cast<uint32_t>(std::min<int64_t>(st.st_size, std::numeric_limits<uint32_t>::max()));
  return Report(name, attr, mask, with_time ? DosTimeOf(st.st_mtime) : 0, size, entry);
}

}  // namespace

bool MatchesDosPattern(const std::string& pattern, const std::string& name) {
  std::string pattern_base, pattern_ext, base, ext;
  const size_t dot = pattern.find_last_of('.');
  if (dot == std::string::npos) {
    pattern_base = pattern;
  } else {
    pattern_base = pattern.substr(0, dot);
    pattern_ext = pattern.substr(dot + 1);
  }
  SplitName(name, &base, &ext);
  return MatchPart(pattern_base, base) && MatchPart(pattern_ext, ext);
}

uint32_t DosTimeOf(int64_t unix_seconds) {
  const time_t t = static_cast<time_t>(unix_seconds);
  tm local{};
  if (localtime_r(&t, &local) == nullptr || local.tm_year < 80) {
    return (1u << 5 | 1u) << 16;  // 1980-01-01 00:00:00
  }
  if (local.tm_year > 207) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  const uint32_t date = static_cast<uint32_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 |
                                              local.tm_mday);
  const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  const uint32_t time =
      static_cast<uint32_t>(local.tm_hour << 11 | local.tm_min << 5 | second / 2);
  return date << 16 | time;
}

struct DirSearch::State {
  DIR* dir = nullptr;
  std::string directory;  // ends with '/' unless empty (current directory)
  std::string name_pattern;
  uint32_t mask = 0;
  bool names_and_kinds = false;

  ~State() { CloseDir(); }
  void CloseDir() {
    if (dir != nullptr) closedir(dir);
    dir = nullptr;
  }
};

DirSearch::DirSearch() : state_(std::make_unique<State>()) {}

DirSearch::~DirSearch() = default;

bool DirSearch::First(const std::string& pattern, uint32_t attr_mask, FoundEntry* entry) {
  State& s = *state_;
  s.CloseDir();
  const std::string p = ToPosix(pattern);
  const size_t slash = p.find_last_of('/');
  s.directory = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  s.name_pattern = slash == std::string::npos ? p : p.substr(slash + 1);
  s.mask = attr_mask & 0xFF;
  s.names_and_kinds = (attr_mask & kFindNamesAndKinds) != 0;
  if (s.name_pattern.empty()) return false;

  if (!HasWildcards(s.name_pattern)) {
    // One name: look it up instead of listing the directory.
    struct stat looked;
    bool seen = false;
    const std::string resolved = ResolvePathLooking(p, &looked, &seen);
    const size_t cut = resolved.find_last_of('/');
    const std::string name = cut == std::string::npos ? resolved : resolved.substr(cut + 1);
    return Describe(resolved, name, s.mask, entry, seen ? &looked : nullptr, !s.names_and_kinds);
  }
  if (!s.directory.empty()) s.directory = ResolvePath(s.directory);
  if (!s.directory.empty() && s.directory.back() != '/') s.directory += '/';
  s.dir = opendir(s.directory.empty() ? "." : s.directory.c_str());
  if (s.dir == nullptr) {
    NoteFailure(s.directory.empty() ? "." : s.directory, errno);
    return false;
  }
  return Next(entry);
}

bool DirSearch::Next(FoundEntry* entry) {
  State& s = *state_;
  if (s.dir == nullptr) return false;
  while (dirent* e = readdir(s.dir)) {
    const std::string name = e->d_name;
    if (!MatchesDosPattern(s.name_pattern, name)) continue;
    // A plain file or a directory as the listing tells it; anything else
    // (a link above all, which is listed as what it names) is looked at.
    const bool told = s.names_and_kinds && (e->d_type == DT_REG || e->d_type == DT_DIR);
    if (told ? Report(name, e->d_type == DT_DIR ? kDosDirectory : kDosArchive, s.mask, 0, 0, entry)
             : Describe(s.directory + name, name, s.mask, entry)) {
      return true;
    }
  }
  s.CloseDir();
  return false;
}

void DirSearch::Close() { state_->CloseDir(); }

}  // namespace varkit::platform
