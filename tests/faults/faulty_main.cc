// The program with file streams that fail or kill the process at the write
// that MENDREL_FAULT names ("fail:N", "kill:N").  At the end it writes the
// number of writes it did to standard error ("writes: N"), so that a test
// knows how many points a run has.
#include <cstdio>
#include <cstdlib>

#include "faults/faulty_file_stream.h"
#include "patcher/console.h"
#include "patcher/run.h"

namespace {

// Also after a fatal stop, which ends the program with exit().
void ReportWrites() {
  std::fprintf(stderr, "writes: %lld\n", static_cast<long long>(faults::Plan().writes));
}

}  // namespace

int main(int argc, char** argv) {
  faults::InstallFromText(std::getenv("MENDREL_FAULT"));
  std::atexit(ReportWrites);
  mendrel::InitConsole();
  return mendrel::RunPatcher(argc, argv);
}
