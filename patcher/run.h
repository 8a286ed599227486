// The program's run: arguments, banner and usage, the two handles on the
// netmail base, the walk in one of the two modes, and the report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <varkit/base_id.h>
#include "patcher/exit_codes.h"
#include "patcher/text866.h"

namespace mendrel {

struct RunState {
  varkit::BaseHandle source;  // walked, read, changed and killed; typed as netmail
  varkit::BaseHandle target;  // receives the split messages; no type flags
  int32_t processed = 0;      // messages opened during the walk
  int32_t matched = 0;        // messages the mode changed
  bool failed = false;        // a non-fatal failure happened (the run ends with exit code 1)
  bool verbose = false;       // a line for every message acted on or skipped
  bool dry_run = false;       // the verbose lines say what would be done
  bool quiet = false;         // no banner, report line or "All done"
  int wait_seconds = 0;       // how long a locked area is tried again
  std::string base_id;        // as given: it starts every verbose line
  std::vector<int32_t> split;  // /subj: sources whose copies are written, to be deleted
  std::string robot = kRobotName;  // lower-cased code page 866 part of the robot's name
};

// Writes the text (code page 866) and the tail (the locale's character set:
// where and why the system refused, RefusalTail) as one error line, closes
// whatever handle is still open (so that formats which write pending data
// at Close leave their files whole) and ends the program with the exit code.
[[noreturn]] void FatalStop(RunState& state, const std::string& text, const std::string& tail,
                            int exit_code = kExitFailure);

// A verbose line: the base identifier as given, ": ", then the text (code
// page 866).
void WriteVerbose(const RunState& state, const std::string& text);

void RunDateWalk(RunState& state);
void RunSubjectWalk(RunState& state);

// The whole program; returns its exit code.
int RunPatcher(int argc, char** argv);

}  // namespace mendrel
