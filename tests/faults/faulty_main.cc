// The program with file streams that fail or kill the process at the write
// that MENDREL_FAULT names ("fail:N", "kill:N"; faulty_file_stream.h), or
// with a system write cut short ("cut:..."; cut_writes.h).  At the end it
// writes the number of writes it did to standard error ("writes: N",
// "system writes: N"; of the main thread and of the busiest other one:
// "main writes: N", "worker system writes: N"...), so that a test knows
// how many points a run has.
#include <cstdio>
#include <cstdlib>

#include "faults/cut_writes.h"
#include "faults/faulty_file_stream.h"
#include "patcher/console.h"
#include "patcher/run.h"

namespace {

// Also after a fatal stop, which ends the program with exit().
void ReportWrites() {
  // Of one thread: the main one, and the most of any other.
  for (const auto& [what, counts] : {std::pair<const char*, const faults::ThreadCounts*>{
                                         "writes", &faults::Plan().threads},
                                     {"system writes", &faults::Cut().threads}}) {
    std::fprintf(stderr, "main %s: %lld\nworker %s: %lld\n", what,
                 static_cast<long long>(counts->main), what,
                 static_cast<long long>(counts->worker));
  }
  std::fprintf(stderr, "head system writes: %lld\n", static_cast<long long>(faults::Cut().heads));
  // Last, where the tests of one thread look.
  std::fprintf(stderr, "writes: %lld\n", static_cast<long long>(faults::Plan().writes));
  std::fprintf(stderr, "system writes: %lld\n", static_cast<long long>(faults::Cut().writes));
}

}  // namespace

int main(int argc, char** argv) {
  faults::InstallCutFromText(std::getenv("MENDREL_FAULT"));
  faults::InstallFromText(std::getenv("MENDREL_FAULT"));
  std::atexit(ReportWrites);
  mendrel::InitConsole();
  return mendrel::RunPatcher(argc, argv);
}
