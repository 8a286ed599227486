// DOS find-first/find-next over a directory: the entries whose names match
// a wildcard pattern and whose attributes a DOS search with the given mask
// would report.
//
// Attributes as DOS would show them: 0x10 for a directory ("." and ".."
// included), 0x02 for a name that starts with '.' (other than "." and ".."),
// 0x04 for what is neither a regular file nor a directory (devices, pipes,
// sockets, dangling links), 0x01 for a file its owner may not write, 0x20
// for every regular file.  A search reports plain files always and an entry
// with hidden, system, volume or directory bits only when the mask holds
// each of them; 0x01 and 0x20 in the mask add nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace varkit::platform {

inline constexpr uint32_t kDosReadOnly = 0x01;
inline constexpr uint32_t kDosHidden = 0x02;
inline constexpr uint32_t kDosSystem = 0x04;
inline constexpr uint32_t kDosVolume = 0x08;
inline constexpr uint32_t kDosDirectory = 0x10;
inline constexpr uint32_t kDosArchive = 0x20;
// In a search's mask, beside the DOS bits: names and kinds only, taken from
// the listing where it tells them (time, size and read-only left out).
inline constexpr uint32_t kFindNamesAndKinds = 0x100;

// DOS wildcard match of one name, without regard to case.  Name and pattern
// are compared as DOS compares a base name and an extension (split at the
// last '.'): '?' matches any one character or the end of its part, '*'
// matches the rest of its part.  "*.*" matches every name, also one without
// a dot; a pattern without a dot matches only names without an extension.
bool MatchesDosPattern(const std::string& pattern, const std::string& name);

// The DOS packed date and time (time word low, date word high) of a Unix
// time, in local time; clamped to the years 1980-2107 that the form holds.
uint32_t DosTimeOf(int64_t unix_seconds);

struct FoundEntry {
  std::string name;  // name and extension, no directory
  uint32_t attr = 0;
  uint32_t time = 0;  // DOS packed
  uint32_t size = 0;
};

class DirSearch {
 public:
  DirSearch();
  ~DirSearch();
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  // The pattern is a path whose last component may hold wildcards; its
  // directory is found without regard to case (ResolvePath).
  bool First(const std::string& pattern, uint32_t attr_mask, FoundEntry* entry);
  bool Next(FoundEntry* entry);
  void Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace varkit::platform
