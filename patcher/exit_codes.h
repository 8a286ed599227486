// The exit codes of mendrel and mendrel-list, which scripts and schedulers
// act on.
#pragma once

namespace mendrel {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// The area is locked by another process: nothing was done, and a later run
// may succeed.  EX_TEMPFAIL of <sysexits.h>, which mail software reads as
// "try again later".
inline constexpr int kExitBusy = 75;

}  // namespace mendrel
