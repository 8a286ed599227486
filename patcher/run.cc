#include "patcher/run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <varkit/base_formats.h>
#include <varkit/error_codes.h>
#include "patcher/base_id_check.h"
#include "patcher/console.h"
#include "patcher/cp866.h"
#include "patcher/help_text.h"
#include "patcher/options.h"
#include "patcher/text866.h"
#include "patcher/texts.h"
#include "patcher/version_text.h"
#include "patcher/walk.h"
#include <varkit/platform/failure.h>
#include "platform/memory.h"
#include <varkit/dry_run.h>

namespace mendrel {
namespace {

constexpr unsigned kBannerWidth = 71;  // so that the library's identification ends in column 79
constexpr char kProgramName[] = "Mendrel v1.0";
// How often a locked area is tried again while --wait lasts.
constexpr std::chrono::milliseconds kLockRetryInterval{100};

// --version, in the GNU form.
void WriteVersion() {
  std::printf("mendrel %s\n%s", kVersion, kCopyrightAndLicence);
  WriteLine("Based on " + varkit::LibraryBanner());
}

void WriteUsage() {
  for (const auto& line : kUsageLines) WriteLine(line.view());
}

// Closing a base writes what it still holds back (counters, rewritten
// headers gathered for one write): the error of a close that could not, or 0.
int32_t CloseStoring(varkit::BaseHandle& handle) {
  if (handle == nullptr) return 0;
  handle->SetError(0);
  handle->Close();
  const int32_t error = handle->GetError();
  varkit::DisposeBase(handle);
  return error;
}

int32_t CloseHandles(RunState& state) {
  const int32_t source_error = CloseStoring(state.source);
  const int32_t target_error = CloseStoring(state.target);
  return source_error != 0 ? source_error : target_error;
}

// Opens the base; an area locked by another process is tried again while
// --wait lasts.  A failure stops the run, with the busy exit code for a
// lock.
void OpenOrStop(RunState& state, varkit::BaseHandle& handle, const std::string& base_id) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(state.wait_seconds);
  for (;;) {
    WatchSystem();
    if (varkit::OpenBase(handle, base_id)) return;
    const Clock::time_point now = Clock::now();
    if (!RefusedByLock() || now >= deadline) break;
    std::this_thread::sleep_for(std::min<Clock::duration>(kLockRetryInterval, deadline - now));
  }
  const int32_t error = varkit::LastOpenError();
  const std::string tail =
      error == varkit::kErrOpenUnrecognizedId ? UnrecognizedIdTail(base_id) : RefusalTail();
  FatalStop(state, "Unable to open messagebase: " + varkit::ErrorText(error), tail,
            RefusedByLock() ? kExitBusy : kExitFailure);
}

// A wrong command line: one line on standard error, exit code 2.
int UsageError(const std::string& reason) {
  WriteErrorLine({}, "mendrel: " + reason + " (see 'mendrel --help')");
  return kExitUsage;
}

// A missing or unknown mode: the run's own text, then what was given and
// what would do.
int NoModeError(const std::string& given) {
  WriteErrorLine(kNoModeText.view(), given + "; the modes are /date and /subj");
  return kExitUsage;
}

// What the run says when all is well: silent with --quiet.
void Report(const RunState& state, const std::string& text) {
  if (!state.quiet) WriteLine(text);
}

// The robot's name as the base stores names: code page 866, lower case.
bool RobotPart(const std::string& given, std::string& robot) {
  std::string cp866 = given;
  if (ConsoleIsUtf8() && !Utf8ToCp866(given, cp866)) return false;
  robot = LowerText866(cp866);
  return true;
}

// Both handles, the walk, closing, the report line; the exit code.
int RunWalk(RunState& state, const std::string& base_id, bool date_mode, bool dry_run) {
  OpenOrStop(state, state.source, base_id);
  // Only /subj writes new messages, through a handle of their own; /date
  // rewrites the source's messages in place.
  if (!date_mode) OpenOrStop(state, state.target, base_id);
  state.source->SetBaseType(0);  // netmail
  WatchSystem();
  state.source->Seek(0);
  if (SystemRefused()) ReportBaseUnreadable(state);
  if (date_mode) {
    RunDateWalk(state);
  } else {
    RunSubjectWalk(state);
  }
  // Closing writes what the formats keep back (base headers, counters).
  WatchSystem();
  if (const int32_t error = CloseHandles(state); error != 0) {
    // What a format kept back until Close could not be written: the run
    // stops as it does at a write that fails during the walk.
    FatalStop(state, "Unable to write message: " + varkit::ErrorText(error), RefusalTail());
  }
  if (SystemRefused()) {
    WriteErrorLine("Unable to close messagebase", RefusalTail());
    state.failed = true;
  }
  WatchSystem();
  if (dry_run) varkit::ForgetDryRunChanges();
  Report(state, std::to_string(state.matched) + "/" + std::to_string(state.processed) +
                    " message(s) processed");
  if (dry_run) Report(state, "Dry run: no file was changed");
  return state.failed ? kExitFailure : kExitOk;
}

}  // namespace

// Nothing here needs cleaning up around exit: the in-process fuzz target
// turns exit into an exception, which would end the process at a frame
// with cleanups.
void FatalStop(RunState& state, const std::string& text, const std::string& tail,
               int exit_code) {
  WriteErrorLine(text, tail);
  CloseHandles(state);
  std::exit(FinishOutput("mendrel", exit_code));
}

void WriteVerbose(const RunState& state, const std::string& text) {
  WriteLabelledLine(state.base_id + ": ", text);
}

int RunPatcher(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, error)) return UsageError(error);
  if (options.help) {
    std::fputs(kHelpText, stdout);
    return kExitOk;
  }
  if (options.version) {
    WriteVersion();
    return kExitOk;
  }
  RunState state;
  if (!options.robot.empty() && !RobotPart(options.robot, state.robot)) {
    return UsageError("the robot's name '" + options.robot + "' has no code page 866 form");
  }
  state.verbose = options.verbose || options.dry_run;
  state.dry_run = options.dry_run;
  state.quiet = options.quiet;
  state.wait_seconds = options.wait_seconds;
  if (!options.operands.empty()) state.base_id = options.operands[0];

  Report(state, kProgramName);
  Report(state, "Based on" + PadLeft(varkit::LibraryBanner(), kBannerWidth));
  Report(state, "");
  // Everything the run keeps until the end is made by now.
  const int32_t start_free = varkit::platform::FreeMemory();

  // The operands are checked before anything is opened: a broken command
  // line (an unset variable in a cron job) never works on a base the user
  // did not name.
  const std::vector<std::string>& operands = options.operands;
  if (!operands.empty() && operands[0] == "/?") {
    WriteUsage();
    return kExitOk;
  }
  if (operands.empty() || operands[0].empty()) {
    WriteUsage();
    return UsageError(operands.empty() ? "no base identifier and no mode given"
                                       : "the base identifier is empty");
  }
  if (NamesNoPath(state.base_id)) {
    return UsageError("the base identifier '" + state.base_id +
                      "' is a format letter without a path");
  }
  if (operands.size() < 2) return NoModeError(" No mode given");
  const std::string mode = LowerText866(operands[1]);
  if (mode != "/date" && mode != "/subj") {
    return NoModeError(" '" + Printable(operands[1]) + "' is not a mode");
  }
  if (operands.size() > 2) return UsageError("extra operand '" + operands[2] + "'");

  if (options.dry_run) varkit::InstallDryRun();
  const int exit_code = RunWalk(state, state.base_id, mode == "/date", options.dry_run);

  const int32_t held = start_free - varkit::platform::FreeMemory();
  if (held != 0) {
    WriteErrorLine("Something strange... Memory leak " + std::to_string(held) + " bytes");
  }
  Report(state, "All done");
  return exit_code;
}

}  // namespace mendrel
