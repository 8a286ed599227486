// Walks the entries of a directory that match a DOS wildcard pattern and
// attribute mask, as a DOS find-first/find-next search would report them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <varkit/export.h>

VARKIT_PUBLIC_BEGIN
namespace varkit {

// DOS attribute bits.
inline constexpr uint32_t kAttrReadOnly = 0x01;
inline constexpr uint32_t kAttrHidden = 0x02;
inline constexpr uint32_t kAttrSystem = 0x04;
inline constexpr uint32_t kAttrVolume = 0x08;
inline constexpr uint32_t kAttrDirectory = 0x10;
inline constexpr uint32_t kAttrArchive = 0x20;
// Beside the attribute bits in a search's mask: only names and kinds
// (directory, plain file, other) are wanted.  Where the directory listing
// tells an entry's kind, the entry is not looked at one by one: its Time
// and Size are then 0 and its read-only bit is clear.
inline constexpr uint32_t kScanNamesAndKinds = 0x100;

class DirScanner {
 public:
  DirScanner();
  virtual ~DirScanner();
  DirScanner(const DirScanner&) = delete;
  DirScanner& operator=(const DirScanner&) = delete;

  // The first entry matching the pattern and mask; false when none.
  virtual bool FindFirst(const std::string& pattern, uint32_t attr_mask);
  // The next matching entry; false when none is left.
  virtual bool FindNext();
  // Ends the search.
  virtual void FindClose();

  std::string Name;   // name and extension of the entry found last
  uint32_t Attr = 0;  // DOS attribute byte
  uint32_t Time = 0;  // DOS packed time, time word low
  uint32_t Size = 0;

 private:
  struct SearchState;
  std::unique_ptr<SearchState> state_;
};

}  // namespace varkit
VARKIT_PUBLIC_END
