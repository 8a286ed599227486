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
// With --threads K (K > 1, JAM and Squish) the same pieces are cut into K
// shares of whole pieces, one a thread, the calling thread taking the first:
// each thread reads its contiguous part of the index, then reads and writes
// back its contiguous part of the header file, through descriptors opened
// once and shared by all, as a walk in shares works over the files its main
// handle holds open.  The same reads and writes in all, so the floor of a
// walk on K threads.
//
//   mendrel-io-floor jam|squish <area path without extension> [--read-only] [--threads K]
//   mendrel-io-floor msg <directory> [--read-only]
//
// It writes the bytes it read, so the base is left as it was.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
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

// A file opened once for all threads, cut into shares of whole pieces.
struct SharedFile {
  std::string path;
  int fd = -1;
  off_t pieces = 0;  // of kPiece bytes, the last one maybe shorter
  bool write_back = false;
};

bool OpenShared(SharedFile& file) {
  file.fd = open(file.path.c_str(), file.write_back ? O_RDWR : O_RDONLY);
  struct stat st;
  if (file.fd < 0 || fstat(file.fd, &st) != 0) {
    std::perror(file.path.c_str());
    return false;
  }
  file.pieces = (st.st_size + static_cast<off_t>(kPiece) - 1) / static_cast<off_t>(kPiece);
  return true;
}

// Share `share` of `shares`: pieces [share·P/K, (share+1)·P/K).
bool PassShare(const SharedFile& file, int share, int shares, char* piece) {
  const off_t first = file.pieces * share / shares;
  const off_t end = file.pieces * (share + 1) / shares;
  for (off_t at = first * static_cast<off_t>(kPiece); at < end * static_cast<off_t>(kPiece);) {
    const ssize_t got = pread(file.fd, piece, kPiece, at);
    if (got <= 0) return got == 0;  // the file ended early: nothing more to do
    if (file.write_back && pwrite(file.fd, piece, static_cast<size_t>(got), at) != got) {
      return false;
    }
    at += got;
  }
  return true;
}

// The index and the header file in `threads` shares; false when the system
// refuses.
bool SharedPass(const std::string& index, const std::string& headers, bool write_back,
                int threads) {
  SharedFile files[2] = {{index, -1, 0, false}, {headers, -1, 0, write_back}};
  bool ok = OpenShared(files[0]) && OpenShared(files[1]);
  std::atomic<bool> refused{false};
  auto share = [&](int k) {
    std::vector<char> piece(kPiece);  // each thread its own buffer
    for (const SharedFile& file : files) {
      if (!PassShare(file, k, threads, piece.data())) {
        std::perror(file.path.c_str());
        refused = true;
        return;
      }
    }
  };
  if (ok) {
    std::vector<std::thread> others;
    others.reserve(static_cast<size_t>(threads - 1));
    for (int k = 1; k < threads; ++k) others.emplace_back(share, k);
    share(0);
    for (std::thread& other : others) other.join();
    ok = !refused;
  }
  for (const SharedFile& file : files) {
    if (file.fd >= 0) close(file.fd);
  }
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

int Usage() {
  std::fprintf(stderr,
               "usage: mendrel-io-floor jam|squish <area path> [--read-only] [--threads K]\n"
               "       mendrel-io-floor msg <directory> [--read-only]\n");
  return 2;
}

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const bool msg = std::strcmp(argv[1], "msg") == 0;
  const bool jam = std::strcmp(argv[1], "jam") == 0;
  if (!msg && !jam && std::strcmp(argv[1], "squish") != 0) return Usage();
  bool write_back = true;
  int threads = 1;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--read-only") == 0) {
      write_back = false;
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc && !msg) {
      char* end = nullptr;
      const long k = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || k < 1 || k > 256) return Usage();
      threads = static_cast<int>(k);
    } else {
      return Usage();
    }
  }
  if (msg) return MsgPass(argv[2], write_back) ? 0 : 1;
  const std::string area = argv[2];
  const std::string index = area + (jam ? ".jdx" : ".sqi");
  const std::string headers = area + (jam ? ".jhr" : ".sqd");
  // One thread keeps the single floor's own loop (read to the end of each
  // file), so that its figures compare with earlier runs.
  const bool ok = threads == 1 ? Pass(index, false) && Pass(headers, write_back)
                               : SharedPass(index, headers, write_back, threads);
  return ok ? 0 : 1;
}
