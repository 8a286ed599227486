// Numbers that another user cannot foresee, for the names a writer picks for
// its temporary files in a directory others may write: a name known in
// advance can be taken, or planted as a link, before the writer gets to it.
#pragma once

#include <cstdint>

namespace varkit::platform {

// From the system's random source; where that fails, mixed from the clock,
// the process and a counter (still never the same twice in a process).
uint64_t UnpredictableNumber();

}  // namespace varkit::platform
