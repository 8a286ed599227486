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

// Runs `binary args...` with the given extra environment entries
// ("NAME=value") and an empty standard input.
ProgramResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                         const std::vector<std::string>& env = {});

ProgramResult RunMendrel(const std::vector<std::string>& args);

// Starts `binary args...` (output discarded), kills it with SIGKILL after
// delay_us microseconds unless it has ended by then, and waits for it.
// True when the kill came first.
bool RunKilledAfter(const std::string& binary, const std::vector<std::string>& args,
                    long delay_us);

}  // namespace testing_support
