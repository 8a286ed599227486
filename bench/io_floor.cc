// The input and output `/date` cannot do without on a JAM or Squish area,
// and nothing else: read the index, read the file that holds the headers
// front to back in 128 KB pieces, and (unless --read-only) write every piece
// back where it came from, as the gathered header rewrites do when two
// messages in ten are rewritten (a rewritten header in every piece).  No
// message is looked at.  bench/run.sh --io-floor times it against `cat`.
//
//   mendrel-io-floor jam|squish <area path without extension> [--read-only]
//
// It writes the bytes it read, so the area is left as it was.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kPiece = 131072;  // the file streams' largest read-ahead

// Reads the file front to back, writing each piece back when asked; false
// when the system refuses.
bool Pass(const std::string& path, bool write_back) {
  const int fd = open(path.c_str(), write_back ? O_RDWR : O_RDONLY);
  if (fd < 0) {
    std::perror(path.c_str());
    return false;
  }
  std::vector<char> piece(kPiece);
  bool ok = true;
  for (off_t at = 0;;) {
    const ssize_t got = pread(fd, piece.data(), piece.size(), at);
    if (got < 0) ok = false;
    if (got <= 0) break;
    if (write_back && pwrite(fd, piece.data(), static_cast<size_t>(got), at) != got) {
      ok = false;
      break;
    }
    at += got;
  }
  if (!ok) std::perror(path.c_str());
  close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "jam") != 0 && std::strcmp(argv[1], "squish") != 0)) {
    std::fprintf(stderr, "usage: mendrel-io-floor jam|squish <area path> [--read-only]\n");
    return 2;
  }
  const bool jam = std::strcmp(argv[1], "jam") == 0;
  const bool write_back = !(argc > 3 && std::strcmp(argv[3], "--read-only") == 0);
  const std::string area = argv[2];
  const bool ok = Pass(area + (jam ? ".jdx" : ".sqi"), false) &&
                  Pass(area + (jam ? ".jhr" : ".sqd"), write_back);
  return ok ? 0 : 1;
}
