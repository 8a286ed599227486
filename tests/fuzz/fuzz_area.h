// What the format targets share: a scratch directory per process, laying a
// fuzz input out as the files of a base, and the library sequence that opens
// a base, walks it, reads every field of every message, rewrites, adds and
// kills messages, then opens the result again.
#pragma once

#include <string>

#include "fuzz_input.h"

namespace varkit::fuzz {

// The operation bytes that steer ExerciseBase; taken from the input's start.
struct Steering {
  uint8_t rewrite = 0;   // bit per walk step (mod 8): rewrite that message
  uint8_t kill = 0;      // bit per walk step (mod 8): kill that message
  uint8_t grow = 0;      // lines added to a rewritten message (x 16)
  uint8_t create = 0;    // new messages added after the walk (mod 4)
  uint8_t header = 0;    // bit 0: UpdateHeader instead of WriteMessage
  uint8_t seek = 0;      // a number to seek to before the walk
  uint8_t spare1 = 0;
  uint8_t spare2 = 0;
};
Steering TakeSteering(FuzzInput& in);

// An empty directory of this process's own (made once, emptied each call).
const std::string& FreshScratchDir();
void WriteFile(const std::string& path, const std::string& bytes);

// Lays the rest of the input out as a base in the scratch directory and
// returns its identifier.
//   JAM:    u32 length + .jdx, u32 length + .jhr, the rest is .jdt
//   Squish: u32 length + .sqi, the rest is .sqd
//   *.MSG:  up to 4 times: u16 number, u16 length, file bytes
std::string LayOutJam(FuzzInput& in);
std::string LayOutSquish(FuzzInput& in);
std::string LayOutMsg(FuzzInput& in);

void ExerciseBase(const std::string& id, const Steering& steer);

// Installs the stream factories once and sends standard output away.
void FuzzSetup();

}  // namespace varkit::fuzz
