/*
 * Ends the process through _Exit, which need not flush stdio, so stdout and stderr are flushed
 * first.
 */
#include "common/run_error.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace varkit {

void RunError(int code) {
  std::fflush(stdout);
  std::string line = "Runtime error " + std::to_string(code) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace varkit
