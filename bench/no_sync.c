/* Preloaded by bench/split_costs.sh: the syncs of a run become no-ops, so
   that the cost of making copies durable shows apart from the rest. */
#include <unistd.h>

int fsync(int fd) { (void)fd; return 0; }
int fdatasync(int fd) { (void)fd; return 0; }
int syncfs(int fd) { (void)fd; return 0; }
