/*
 * Runs searches through platform::DirSearch and copies each match into the scanner's own fields,
 * which keep their old values when nothing is found.
 */
#include <varkit/dir_scanner.h>

#include "platform/find.h"

namespace varkit {

// FindFirst hands the mask down unconverted, so both flags must be the same bit.
static_assert(kScanNamesAndKinds == platform::kFindNamesAndKinds);

struct DirScanner::SearchState {
  platform::DirSearch search;
  platform::FoundEntry entry;
};

DirScanner::DirScanner() : state_(std::make_unique<SearchState>()) {}

DirScanner::~DirScanner() = default;

bool DirScanner::FindFirst(const std::string& pattern, uint32_t attr_mask) {
  const bool found = state_->search.First(pattern, attr_mask, &state_->entry);
  if (found) {
    Name = state_->entry.name;
    Attr = state_->entry.attr;
    Time = state_->entry.time;
    Size = state_->entry.size;
  }
  return found;
}

// After a FindFirst without wildcards this returns false, since no directory was opened.
bool DirScanner::FindNext() {
  const bool found = state_->search.Next(&state_->entry);
  if (found) {
    Name = state_->entry.name;
    Attr = state_->entry.attr;
    Time = state_->entry.time;
    Size = state_->entry.size;
  }
  return found;
}

// DOS needs no closing of a search; the directory is let go with the scanner.
void DirScanner::FindClose() {}

}  // namespace varkit
