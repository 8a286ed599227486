/*
 * Prepares file-size errors, stream factories and console before the run, then passes its exit
 * code through FinishOutput.
 */
#include "patcher/console.h"
#include "patcher/run.h"
#include "platform/resource_limits.h"
#include <varkit/stream_factories.h>

int main(int argc, char** argv) {
  varkit::platform::ReportFileSizeLimitAsError();
  varkit::InstallStreamFactories();
  mendrel::InitConsole();
  return mendrel::FinishOutput("mendrel", mendrel::RunPatcher(argc, argv));
}
