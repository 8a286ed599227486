// The input and output `/date` cannot do without on a JAM or Squish area,
// and nothing else: read the index, read the file that holds the headers
// front to back in 128 KB pieces, and (unless --read-only) write every piece
// back where it came from, as the gathered header rewrites do when two
// messages in ten are rewritten (a rewritten header in every piece).  No
// message is looked at.  On a *.MSG directory: list it, read the 190-byte
// header of every *.msg file and write back the header of each message from
// the robot (the only test made: the sender's name).  Files not written are
// opened read-only, as /date opens the messages it does not change.
// bench/run.sh times it beside mendrel and `cat`.
//
//   mendrel-io-floor jam|squish <area path without extension> [--read-only]
//   mendrel-io-floor msg <directory> [--read-only]
//
// It writes the bytes it read, so the base is left as it was.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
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

constexpr size_t kMsgHeader = 190;
constexpr char kRobot[] = "FileServer";  // the sender of mendrel-bench-make's answers

bool HasMsgSuffix(const char* name) {
  const size_t length = std::strlen(name);
  return length > 4 && strcasecmp(name + length - 4, ".msg") == 0;
}

// One header read per message file, one header write per robot's message.
bool MsgPass(const std::string& directory, bool write_back) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    std::perror(directory.c_str());
    return false;
  }
  const int dir_fd = dirfd(dir);
  char header[kMsgHeader];
  bool ok = true;
  while (const dirent* entry = readdir(dir)) {
    if (!HasMsgSuffix(entry->d_name)) continue;
    const int fd = openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) {
      ok = false;
    }
    if (fd >= 0) close(fd);
    if (!ok) break;
    if (!write_back || std::strncmp(header, kRobot, sizeof kRobot) != 0) continue;
    const int out = openat(dir_fd, entry->d_name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    ok = out >= 0 && pwrite(out, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    if (out >= 0) close(out);
    if (!ok) break;
  }
  if (!ok) std::perror(directory.c_str());
  closedir(dir);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const bool msg = argc >= 3 && std::strcmp(argv[1], "msg") == 0;
  if (argc < 3 ||
      (!msg && std::strcmp(argv[1], "jam") != 0 && std::strcmp(argv[1], "squish") != 0)) {
    std::fprintf(stderr, "usage: mendrel-io-floor jam|squish|msg <area path> [--read-only]\n");
    return 2;
  }
  const bool jam = std::strcmp(argv[1], "jam") == 0;
  const bool write_back = !(argc > 3 && std::strcmp(argv[3], "--read-only") == 0);
  if (msg) return MsgPass(argv[2], write_back) ? 0 : 1;
  const std::string area = argv[2];
  const bool ok = Pass(area + (jam ? ".jdx" : ".sqi"), false) &&
                  Pass(area + (jam ? ".jhr" : ".sqd"), write_back);
  return ok ? 0 : 1;
}
