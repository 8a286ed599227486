// Writes cut short, at the level of the system: the program built with
// cut_writes.cc lands only a prefix of its n-th write to a file and then
// kills itself with SIGKILL, as a stop in the middle of a write leaves the
// file.  MENDREL_FAULT names the write and where it is cut:
//
//   cut:N:page:P  the prefix ends at a multiple of P bytes of the file
//                 inside the write (one of them, chosen by N), as a kill
//                 lands a write page by page; a write that crosses no such
//                 boundary lands whole before the kill
//   cut:N:byte    the prefix ends at a byte inside the write chosen by N,
//                 as a full disk or a file-size limit cuts one
//
// Every pwrite of the process counts, gathered write-outs included; the
// count of a whole run is written at its end ("system writes: N").
#pragma once

#include <cstdint>

#include "faults/shared_count.h"

namespace faults {

enum class CutKind { kNone, kPage, kByte };

struct CutPlan {
  CutKind kind = CutKind::kNone;
  int64_t at = 0;       // the write that is cut, from 1
  int64_t page = 4096;  // for kPage
  SharedCount writes = 0;  // system writes so far, of every thread
};

CutPlan& Cut();

// "cut:N:page:P" or "cut:N:byte"; false (and no plan) for anything else.
bool InstallCutFromText(const char* text);

// The bytes of a write of `count` bytes at `offset` that land when it is
// the cut one.
int64_t LandedPrefix(const CutPlan& plan, int64_t offset, int64_t count);

}  // namespace faults
