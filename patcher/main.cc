#include "patcher/console.h"
#include "patcher/run.h"
#include <varkit/stream_factories.h>

int main(int argc, char** argv) {
  varkit::InstallStreamFactories();
  mendrel::InitConsole();
  return mendrel::FinishOutput("mendrel", mendrel::RunPatcher(argc, argv));
}
