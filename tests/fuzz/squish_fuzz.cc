// A fuzzed Squish base: open, walk, read every field, rewrite, grow, add and
// kill messages, then open what is left.  The input starts with the
// steering bytes, then the files (see fuzz_area.h).
#include <cstdint>

#include "fuzz_area.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  varkit::fuzz::FuzzSetup();
  varkit::fuzz::FuzzInput in(data, size);
  const varkit::fuzz::Steering steer = varkit::fuzz::TakeSteering(in);
  varkit::fuzz::ExerciseBase(varkit::fuzz::LayOutSquish(in), steer);
  return 0;
}
