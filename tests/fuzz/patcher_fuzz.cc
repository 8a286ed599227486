// The whole program, in process: both modes, one after the other, on a
// fuzzed base of each format, then a read of what they left.  The first
// byte picks the format (bits 0-1, mod 3) and the order of the modes (bit 2); the
// rest is laid out as fuzz_area.h says.
//
// The program ends a fatal stop with exit(1).  This target links with
// --wrap=exit, so that such an exit inside a run comes back here as an
// exception (destructors run, nothing leaks) instead of ending the fuzzer.
// Every other exit code (a run-time error) still ends the process.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_area.h"
#include "patcher/console.h"
#include "patcher/run.h"

namespace {

struct FatalStopExit {
  int code;
};

bool in_run = false;

void RunMode(const std::string& id, const char* mode) {
  std::string program = "mendrel";
  std::string base_id = id;
  std::string mode_arg = mode;
  char* argv[] = {program.data(), base_id.data(), mode_arg.data(), nullptr};
  in_run = true;
  try {
    mendrel::RunPatcher(3, argv);
  } catch (const FatalStopExit&) {
  }
  in_run = false;
}

}  // namespace

extern "C" [[noreturn]] void __real_exit(int code);
extern "C" [[noreturn]] void __wrap_exit(int code) {
  if (in_run && code == mendrel::kExitFailure) throw FatalStopExit{code};
  __real_exit(code);
}

// The program's error lines go where its standard output goes (away,
// unless FUZZ_KEEP_STDOUT): standard error is the fuzzer's own.
static void SendErrorLinesAway() {
  static bool done = false;
  if (done) return;
  done = true;
  if (std::getenv("FUZZ_KEEP_STDOUT") == nullptr) mendrel::SendErrorLinesTo(stdout);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  varkit::fuzz::FuzzSetup();
  SendErrorLinesAway();
  varkit::fuzz::FuzzInput in(data, size);
  const uint8_t pick = in.Byte();
  std::string id;
  switch ((pick & 3) % 3) {
    case 0: id = varkit::fuzz::LayOutJam(in); break;
    case 1: id = varkit::fuzz::LayOutSquish(in); break;
    default: id = varkit::fuzz::LayOutMsg(in); break;
  }
  const bool subj_first = (pick & 4) != 0;
  RunMode(id, subj_first ? "/subj" : "/date");
  RunMode(id, subj_first ? "/date" : "/subj");
  varkit::fuzz::ExerciseBase(id, varkit::fuzz::Steering{});
  return 0;
}
