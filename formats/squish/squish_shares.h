// Planning and opening shares of a Squish area (see <varkit/shares.h>).
//
// A share is a SquishBase with an area of its own (its own streams over the
// open, locked files of the handle it was made from, its own index block and
// size caches, a copy of the base header) that is registered nowhere but in
// the share.  It walks, reads and rewrites headers in place as any handle
// does; it adds, kills and moves nothing, and never writes the base header.
// The change mark is the main area's: set once, by the first share that
// needs it, and taken off only by the main handle's Close.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <varkit/shares.h>

namespace varkit {

class SquishBase;

std::vector<ShareRun> PlanSquishShares(SquishBase& base, int count, int32_t min_messages);
std::unique_ptr<MessageBase> OpenSquishShare(SquishBase& base);

// What of SquishBase the shares need (a friend of it).
class SquishShares {
 public:
  static std::vector<ShareRun> Plan(SquishBase& base, int count, int32_t min_messages);
  static std::unique_ptr<MessageBase> Open(SquishBase& base);
  // The change mark of the main area on disk, for the share's first change.
  static bool MarkChange(SquishBase& share);
  // Close of a share: its writes reach the files, and what it changed goes
  // to the main area.
  static bool Close(SquishBase& share);

 private:
  // Whether shares of the area open on base may be made now.
  static bool Shareable(SquishBase& base);
  // Whether the index is in the order shares need; the cut records' numbers
  // go into runs.
  static bool ReadCuts(SquishBase& base, int32_t records, std::vector<int32_t>& cut_records,
                       std::vector<ShareRun>& runs);
};

}  // namespace varkit
