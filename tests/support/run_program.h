// Runs the built mendrel binary and collects what it wrote.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
  int exit_code = -1;
};

// Runs `binary args...` with the given environment entries ("NAME=value",
// replacing inherited ones of the same name) and an empty standard input.
ProgramResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {});

// The environment entries of a run whose wall clock stands still (the
// library `fixed_clock` preloaded), under the C locale and UTC: its dates
// compare with another such run's.
std::vector<std::string> FixedClockEnvironment(const std::string& fixed_clock);

// Under the C locale, whose output is the code page 866 bytes.
ProgramResult RunMendrel(const std::vector<std::string>& args);

// Starts `binary args...` (output discarded), kills it with SIGKILL after
// delay_us microseconds unless it has ended by then, and waits for it.
// True when the kill came first.  `env` as for RunProgram.
bool RunKilledAfter(const std::string& binary, const std::vector<std::string>& args,
                    long delay_us, const std::vector<std::string>& env = {});

// Whether the program can be run as a user whom file modes refuse: any
// user but root, or root through setpriv as nobody.
bool CanRunUnprivileged();
// RunMendrel as that user (the caller makes the files it names reachable,
// and refuses what it should refuse by their modes).
ProgramResult RunMendrelUnprivileged(const std::vector<std::string>& args);
// Any program the same way, under the C locale.
ProgramResult RunUnprivileged(const std::string& binary, const std::vector<std::string>& args);

}  // namespace testing_support
