// The program's run: arguments, banner and usage, the two handles on the
// netmail base, the walk in one of the two modes, and the report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <varkit/base_id.h>
#include "patcher/text866.h"

namespace mendrel {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct RunState {
  varkit::BaseHandle source;  // walked, read, changed and killed; typed as netmail
  varkit::BaseHandle target;  // receives the split messages; no type flags
  int32_t processed = 0;      // messages opened during the walk
  int32_t matched = 0;        // messages the mode changed
  bool failed = false;        // a non-fatal failure happened (the run ends with exit code 1)
  bool verbose = false;       // a line for every message acted on or skipped
  std::vector<int32_t> split;  // /subj: sources whose copies are written, to be deleted
  std::string robot = kRobotName;  // lower-cased code page 866 part of the robot's name
};

// Writes the text (code page 866) and the tail (the locale's character set:
// where and why the system refused, RefusalTail) as one line, closes
// whatever handle is still open (so that formats which write pending data
// at Close leave their files whole) and ends the program with exit code 1.
[[noreturn]] void FatalStop(RunState& state, const std::string& text, const std::string& tail);

void RunDateWalk(RunState& state);
void RunSubjectWalk(RunState& state);

// The whole program; returns its exit code.
int RunPatcher(int argc, char** argv);

}  // namespace mendrel
