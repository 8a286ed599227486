// Run-time errors: the program ends at once with the error's number as exit
// code.  Reaching an abstract operation is error 217, a programming error,
// never a reaction to data.
#pragma once

namespace varkit {

inline constexpr int kRunErrorAbstract = 217;

// Writes "Runtime error <code>" to standard error and ends the process with
// exit code <code>, without running destructors or flushing buffered output
// of other streams.
[[noreturn]] void RunError(int code);

}  // namespace varkit
