#include "patcher/run.h"

#include <cstdio>
#include <cstdlib>

#include "patcher/console.h"
#include "patcher/text866.h"
#include "patcher/texts.h"
#include "platform/memory.h"

namespace mendrel {
namespace {

constexpr unsigned kBannerWidth = 71;  // so that the library's identification ends in column 79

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

void StopOnOpenFailure(RunState& state, bool opened) {
  if (!opened) {
    FatalStop(state, "Unable to open messagebase: " + varkit::ErrorText(varkit::LastOpenError()));
  }
}

}  // namespace

void FatalStop(RunState& state, const std::string& text) {
  WriteLine(text);
  CloseHandles(state);
  std::fflush(stdout);
  std::exit(kExitFailure);
}

int RunPatcher(int argc, char** argv) {
  WriteLine("Mendrel v1.0");
  WriteLine("Based on" + PadLeft(varkit::LibraryBanner(), kBannerWidth));
  WriteLine("");
  const int32_t start_free = platform::FreeMemory();

  const char* base_id = argc > 1 ? argv[1] : "";
  const char* mode_arg = argc > 2 ? argv[2] : "";
  if (base_id[0] == '\0' || std::string_view(base_id) == "/?") {
    WriteUsage();
    return kExitOk;
  }
  bool date_mode = false;
  {
    const std::string mode = LowerText866(mode_arg);
    if (mode != "/date" && mode != "/subj") {
      WriteLine(kNoModeText.view());
      return kExitFailure;
    }
    date_mode = mode == "/date";
  }

  int exit_code = kExitOk;
  {
    RunState state;
    StopOnOpenFailure(state, varkit::OpenBase(state.source, base_id));
    StopOnOpenFailure(state, varkit::OpenBase(state.target, base_id));
    state.source->SetBaseType(0);  // netmail
    state.source->Seek(0);
    if (date_mode) {
      RunDateWalk(state);
    } else {
      RunSubjectWalk(state);
    }
    if (const int32_t error = CloseHandles(state); error != 0) {
      // As a write that fails during the walk stops the run.
      WriteLine("Unable to write message: " + varkit::ErrorText(error));
      std::fflush(stdout);
      return kExitFailure;
    }
    WriteLine(std::to_string(state.matched) + "/" + std::to_string(state.processed) +
              " message(s) processed");
    if (state.failed) exit_code = kExitFailure;
  }

  const int32_t held = start_free - platform::FreeMemory();
  if (held != 0) {
    WriteLine("Something strange... Memory leak " + std::to_string(held) + " bytes");
  }
  WriteLine("All done");
  return exit_code;
}

}  // namespace mendrel
