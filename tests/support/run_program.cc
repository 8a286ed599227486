/*
 * Runs other programs as child processes through fork and execve and reports how they ended.
 * RunProgram gathers both output streams through pipes, which Drain empties before the child is
 * waited for; RunKilledAfter discards the output and kills the child after a delay. Both lay the
 * given variables over the inherited environment, and the remaining runners go through RunProgram
 * with a chosen environment or user.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace testing_support {
namespace {

// Both pipes are polled together: reading one to its end first could hang, with the child blocked
// on writing to the other once that was full.
void Drain(int out_fd, int err_fd, ProgramResult& result) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_fds = 2;
  char buf[4096];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll passes over negative descriptors, so a finished pipe stays in the array without
        // waking the loop again.
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      }
    }
  }
}

// This process's environment with the entries given ("NAME=value") in
// place of inherited ones of the same name.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& env) {
  auto given = [&env](const std::string& entry) {
    // The name keeps its '=', so a given "TZ=UTC" replaces "TZ=..." but not "TZDIR=...".
    const std::string name = entry.substr(0, entry.find('=') + 1);
    for (const auto& e : env) {
      if (e.compare(0, name.size(), name) == 0) return true;
    }
    return false;
  };
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!given(*e)) env_strings.emplace_back(*e);
  }
  for (const auto& e : env) env_strings.push_back(e);
  return env_strings;
}

}  // namespace

ProgramResult RunProgram(const std::string& binary, const std::vector<std::string>& args,
                         const std::vector<std::string>& env) {
  ProgramResult result;
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;

  // envp and argv point into these strings, so the vectors must stay unchanged until execve.
  // Building them before the fork leaves the child little but system calls to make.
  std::vector<std::string> env_strings = EnvironmentWith(env);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_strings{binary};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    execve(binary.c_str(), argv.data(), envp.data());
    // Reached only when execve fails. _exit ends the child without running the parent's exit
    // handlers or flushing its copied stdio buffers.
    _exit(127);
  }
  // While the parent held a write end, Drain would never see the end of that pipe.
  close(out_pipe[1]);
  close(err_pipe[1]);
  Drain(out_pipe[0], err_pipe[0], result);
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is reported as a shell does it: SIGKILL, 9, gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool RunKilledAfter(const std::string& binary, const std::vector<std::string>& args,
                    long delay_us, const std::vector<std::string>& env) {
  std::vector<std::string> env_strings = EnvironmentWith(env);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings{binary};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // This must come before the kill, since a pid of -1 would send SIGKILL to every process the
  // caller may signal.
  if (pid < 0) return false;
  usleep(static_cast<useconds_t>(delay_us));
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  // False when the program ended by itself before the delay was over. Until waitpid its pid stays
  // reserved, so the kill cannot hit another process.
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

std::vector<std::string> FixedClockEnvironment(const std::string& fixed_clock) {
  // The entry built here replaces the inherited ASAN_OPTIONS, so the inherited options are joined
  // on after a colon.
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"LC_ALL=C", "TZ=UTC", "LD_PRELOAD=" + fixed_clock,
          // The clock is loaded before the sanitizer's run-time.
          std::string("ASAN_OPTIONS=verify_asan_link_order=0") +
              (asan != nullptr ? std::string(":") + asan : "")};
}

ProgramResult RunMendrel(const std::vector<std::string>& args) {
  return RunProgram(MENDREL_BINARY, args, {"LC_ALL=C"});
}

namespace {
constexpr char kSetpriv[] = "/usr/bin/setpriv";
constexpr char kNobody[] = "65534";
}  // namespace

bool CanRunUnprivileged() { return geteuid() != 0 || access(kSetpriv, X_OK) == 0; }

ProgramResult RunUnprivileged(const std::string& binary, const std::vector<std::string>& args) {
  if (geteuid() != 0) return RunProgram(binary, args, {"LC_ALL=C"});
  // Root hands over to setpriv, which changes user and group, drops the supplementary groups and
  // then executes the binary in its own place, so the exit code is the binary's.
  std::vector<std::string> command = {std::string("--reuid=") + kNobody,
                                      std::string("--regid=") + kNobody, "--clear-groups", binary};
  command.insert(command.end(), args.begin(), args.end());
  return RunProgram(kSetpriv, command, {"LC_ALL=C"});
}

ProgramResult RunMendrelUnprivileged(const std::vector<std::string>& args) {
  return RunUnprivileged(MENDREL_BINARY, args);
}

}  // namespace testing_support
