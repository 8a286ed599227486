/*
 * Stands in for the system's pwrite: both entry points lead to one function that counts the call
 * on a shared plan and, at the planned number, passes on only a prefix and kills the process.
 * Other calls go through whole. The plan must be in place before the write it names, which is
 * found by the running count alone.
 */
#include "faults/cut_writes.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace faults {

CutPlan& Cut() {
  static CutPlan plan;
  return plan;
}

bool InstallCutFromText(const char* text) {
  const std::string t = text != nullptr ? text : "";
  if (t.rfind("cut:", 0) != 0) return false;
  CutPlan plan;
  char* rest = nullptr;
  plan.at = std::strtoll(t.c_str() + 4, &rest, 10);
  const std::string how = rest != nullptr ? rest : "";
  // For "cut:3:page:256" strtoll stops at ":page:256", so the size starts 6 characters on. It is
  // raised to at least 1 because LandedPrefix divides by it.
  if (how.rfind(":page:", 0) == 0) {
    plan.kind = CutKind::kPage;
    plan.page = std::max<int64_t>(1, std::atoll(how.c_str() + 6));
  } else if (how == ":byte") {
    plan.kind = CutKind::kByte;
  } else {
    return false;
  }
  Cut() = plan;
  return true;
}

int64_t LandedPrefix(const CutPlan& plan, int64_t offset, int64_t count) {
  if (count <= 1) return 0;
  // A spread of the write's number over its bytes or boundaries.
  const uint64_t pick = static_cast<uint64_t>(plan.at) * 2654435761u;
  if (plan.kind == CutKind::kByte)
    return 1 + static_cast<int64_t>(pick % static_cast<uint64_t>(count - 1));
  const int64_t first = (offset / plan.page + 1) * plan.page;
  if (first >= offset + count) return count;
  // With pages of 256, 600 bytes at offset 100 cross 256 and 512, so boundaries is 2. Write 1 has
  // an odd pick and ends at 512: 412 bytes land.
  const int64_t boundaries = (offset + count - 1 - first) / plan.page + 1;
  return first + static_cast<int64_t>(pick % static_cast<uint64_t>(boundaries)) * plan.page -
         offset;
}

}  // namespace faults

namespace {

using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);

PwriteFn RealPwrite() {
  // RTLD_NEXT skips the pwrite defined below; calling that one from here would recurse without
  // end.
  static PwriteFn real = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, "pwrite"));
  return real;
}

ssize_t CuttingPwrite(int fd, const void* buffer, size_t count, off_t offset) {
  faults::CutPlan& plan = faults::Cut();
  const int64_t write = ++plan.writes;
  if (plan.kind != faults::CutKind::kNone && write == plan.at) {
    const int64_t landed = faults::LandedPrefix(plan, offset, static_cast<int64_t>(count));
    if (landed > 0) RealPwrite()(fd, buffer, static_cast<size_t>(landed), offset);
    kill(getpid(), SIGKILL);
    _exit(137);  // not reached
  }
  return RealPwrite()(fd, buffer, count, offset);
}

}  // namespace

// Every write of the library to a file goes through pwrite (platform/file.cc).
extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  return CuttingPwrite(fd, buffer, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  return CuttingPwrite(fd, buffer, count, offset);
}
