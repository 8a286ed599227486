// The command line: GNU-style options anywhere among the two operands (the
// base identifier and the mode).  An argument that begins with '-' is an
// option, as no base identifier begins with one; "--" ends the options.
#pragma once

#include <string>
#include <vector>

namespace mendrel {

// --wait without a value.
inline constexpr int kDefaultWaitSeconds = 60;
// The longest wait taken: a day.
inline constexpr int kMaxWaitSeconds = 86400;

struct Options {
  bool help = false;
  bool version = false;
  bool dry_run = false;
  bool verbose = false;
  bool quiet = false;
  int wait_seconds = 0;               // --wait: how long a locked area is tried again
  std::string robot;                  // as given; empty when not given
  std::vector<std::string> operands;  // everything that is no option, in order
};

// False with a one-line reason (no program name, no line end) when the
// command line is wrong.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

}  // namespace mendrel
