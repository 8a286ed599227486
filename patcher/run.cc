#include "patcher/run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <varkit/base_formats.h>
#include "patcher/console.h"
#include "patcher/cp866.h"
#include "patcher/help_text.h"
#include "patcher/options.h"
#include "patcher/text866.h"
#include "patcher/texts.h"
#include "patcher/walk.h"
#include <varkit/platform/failure.h>
#include "platform/memory.h"
#include <varkit/dry_run.h>

namespace mendrel {
namespace {

constexpr unsigned kBannerWidth = 71;  // so that the library's identification ends in column 79
constexpr char kProgramName[] = "Mendrel v1.0";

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

void OpenOrStop(RunState& state, varkit::BaseHandle& handle, const std::string& base_id) {
  WatchSystem();
  if (!varkit::OpenBase(handle, base_id)) {
    FatalStop(state, "Unable to open messagebase: " + varkit::ErrorText(varkit::LastOpenError()),
              RefusalTail());
  }
}

// A wrong command line: one line on standard error, exit code 2.
int UsageError(const std::string& reason) {
  std::fprintf(stderr, "mendrel: %s (see 'mendrel --help')\n", reason.c_str());
  return kExitUsage;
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
  OpenOrStop(state, state.target, base_id);
  state.source->SetBaseType(0);  // netmail
  WatchSystem();
  state.source->Seek(0);
  if (SystemRefused()) {
    WriteLine("Unable to read messagebase", RefusalTail());
    state.failed = true;
  }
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
    WriteLine("Unable to close messagebase", RefusalTail());
    state.failed = true;
  }
  WatchSystem();
  if (dry_run) varkit::ForgetDryRunChanges();
  WriteLine(std::to_string(state.matched) + "/" + std::to_string(state.processed) +
            " message(s) processed");
  if (dry_run) WriteLine("Dry run: no file was changed");
  return state.failed ? kExitFailure : kExitOk;
}

}  // namespace

// Nothing here needs cleaning up around exit: the in-process fuzz target
// turns exit into an exception, which would end the process at a frame
// with cleanups.
void FatalStop(RunState& state, const std::string& text, const std::string& tail) {
  WriteLine(text, tail);
  CloseHandles(state);
  std::exit(FinishOutput("mendrel", kExitFailure));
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
    WriteLine(kProgramName);
    WriteLine("Based on " + varkit::LibraryBanner());
    return kExitOk;
  }
  RunState state;
  if (!options.robot.empty() && !RobotPart(options.robot, state.robot)) {
    return UsageError("the robot's name '" + options.robot + "' has no code page 866 form");
  }
  state.verbose = options.verbose || options.dry_run;

  // Only the first two operands are read; further ones are ignored.
  options.operands.resize(std::max<size_t>(options.operands.size(), 2));
  const std::string& base_id = options.operands[0];
  const std::string mode = LowerText866(options.operands[1]);

  WriteLine(kProgramName);
  WriteLine("Based on" + PadLeft(varkit::LibraryBanner(), kBannerWidth));
  WriteLine("");
  // Everything the run keeps until the end is made by now.
  const int32_t start_free = varkit::platform::FreeMemory();

  if (base_id.empty() || base_id == "/?") {
    WriteUsage();
    return kExitOk;
  }
  if (mode != "/date" && mode != "/subj") {
    WriteLine(kNoModeText.view());
    return kExitFailure;
  }

  if (options.dry_run) varkit::InstallDryRun();
  const int exit_code = RunWalk(state, base_id, mode == "/date", options.dry_run);

  const int32_t held = start_free - varkit::platform::FreeMemory();
  if (held != 0) {
    WriteLine("Something strange... Memory leak " + std::to_string(held) + " bytes");
  }
  WriteLine("All done");
  return exit_code;
}

}  // namespace mendrel
