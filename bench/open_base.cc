// mendrel-bench-open: opens a base for writing and closes it again, so that
// whatever its open mends (a Squish area after a stopped run) is measured
// alone, without a mode's changes.
//
//   mendrel-bench-open <base id>
#include <cstdio>

#include <varkit/base_formats.h>
#include <varkit/base_id.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mendrel-bench-open <base id>\n");
    return 2;
  }
  varkit::BaseHandle base;
  if (!varkit::OpenBase(base, argv[1])) {
    std::fprintf(stderr, "mendrel-bench-open: cannot open %s\n", argv[1]);
    return 1;
  }
  return varkit::CloseBase(base) ? 0 : 1;
}
