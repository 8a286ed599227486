// The repair at Open of a Squish area (squish_repair.cc): how much it notes
// while it checks the records.
#pragma once

#include <cstddef>

namespace varkit {

// The index records and frame links the repair writes are noted while it
// checks the records, up to this many of each; where more are needed it
// goes through the records once more to write them.  For tests; the limit
// holds for the whole process.
inline constexpr size_t kSquishRepairNotedChanges = 32768;
void SetSquishRepairNotedLimit(size_t changes);
size_t SquishRepairNotedLimit();

}  // namespace varkit
