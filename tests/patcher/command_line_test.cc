// The program's output and exit codes for its arguments, byte for byte.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "patcher/cp866.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::RunMendrel;
using testing_support::TempDir;

std::string Golden(const std::string& name) {
  return ReadFileBytes(std::string(MENDREL_TESTDATA_DIR) + "/golden/" + name);
}

// The banner, the "Based on" line and the empty line that start every run.
std::string BannerLines() {
  std::string usage = Golden("usage.txt");
  size_t end = 0;
  for (int i = 0; i < 3; ++i) end = usage.find('\n', end) + 1;
  return usage.substr(0, end);
}

TEST(CommandLineTest, NoArgumentsPrintsBannerAndUsage) {
  auto r = RunMendrel({});
  EXPECT_EQ(r.out, Golden("usage.txt"));
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
}

TEST(CommandLineTest, BasedOnLineEndsInColumn79) {
  std::string second = BannerLines().substr(BannerLines().find('\n') + 1);
  second = second.substr(0, second.find('\n'));
  EXPECT_EQ(second.size(), 79u);
  EXPECT_EQ(second.substr(0, 8), "Based on");
  EXPECT_NE(second.find("Varkit 0.1b23"), std::string::npos);
}

TEST(CommandLineTest, UsageForQuestionMarkOrEmptyFirstArgument) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"/?"}, {"/?", "/date"}, {""}, {"", "/subj"}}) {
    auto r = RunMendrel(args);
    EXPECT_EQ(r.out, Golden("usage.txt"));
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST(CommandLineTest, MissingOrUnknownModeIsRefusedWithoutTouchingThePath) {
  TempDir dir;
  const std::string area = dir.File("area");
  const std::string no_mode = BannerLines() + "\x8d\xa5 \xa7\xa0\xa4\xa0\xad \xe0\xa5\xa6\xa8\xac "
                                              "\xe0\xa0\xa1\xae\xe2\xeb!\n";
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"J" + area}, {"J" + area, "/date2"}, {"J" + area, "/dates"}, {"F" + area, "date"}}) {
    auto r = RunMendrel(args);
    EXPECT_EQ(r.out, no_mode);
    EXPECT_EQ(r.exit_code, 1);
  }
  EXPECT_FALSE(std::filesystem::exists(area));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CommandLineTest, UnrecognizedFormatLetterFailsToOpen) {
  for (const std::string mode : {"/date", "/SUBJ", "/Date"}) {
    auto r = RunMendrel({"X/tmp/mail", mode});
    EXPECT_EQ(r.out, BannerLines() + "Unable to open messagebase: (open) unrecognized ID\n");
    EXPECT_EQ(r.exit_code, 1);
  }
}

// Runs the program on a pseudo-terminal and returns what the terminal saw.
std::string RunOnTerminal(const char* locale) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    setenv("LC_ALL", locale, 1);
    execl(MENDREL_BINARY, MENDREL_BINARY, "J/nonexistent/area", nullptr);
    _exit(127);
  }
  std::string seen;
  char buf[1024];
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) seen.append(buf, static_cast<size_t>(n));
  close(master);
  waitpid(pid, nullptr, 0);
  return seen;
}

const std::string kNoModeCp866 =
    "\x8d\xa5 \xa7\xa0\xa4\xa0\xad \xe0\xa5\xa6\xa8\xac \xe0\xa0\xa1\xae\xe2\xeb!";

TEST(CommandLineTest, RussianTextsFollowTheLocaleOnTerminalsAndPipes) {
  // The terminal turns each line end into CR LF.
  EXPECT_NE(RunOnTerminal("C.UTF-8").find("Не задан режим работы!\r\n"), std::string::npos);
  EXPECT_NE(RunOnTerminal("C").find(kNoModeCp866 + "\r\n"), std::string::npos);
  const struct {
    const char* locale;
    std::string no_mode;
  } cases[] = {{"LC_ALL=C.UTF-8", "Не задан режим работы!"}, {"LC_ALL=C", kNoModeCp866}};
  for (const auto& c : cases) {
    auto r = testing_support::RunProgram(MENDREL_BINARY, {"J/nonexistent/area"}, {c.locale});
    EXPECT_EQ(r.out, BannerLines() + c.no_mode + "\n") << c.locale;
    // The usage text the same way, line for line.
    auto usage = testing_support::RunProgram(MENDREL_BINARY, {}, {c.locale});
    const std::string want = std::string(c.locale) == "LC_ALL=C"
                                 ? Golden("usage.txt")
                                 : mendrel::Cp866ToUtf8(Golden("usage.txt"));
    EXPECT_EQ(usage.out, want) << c.locale;
    // Error lines are the same bytes under either.
    auto missing =
        testing_support::RunProgram(MENDREL_BINARY, {"Jnowhere/area", "/date"}, {c.locale});
    EXPECT_EQ(missing.out, BannerLines() +
                               "Unable to open messagebase: (jam) absent JHR: nowhere/area.JHR: "
                               "No such file or directory\n")
        << c.locale;
  }
}

TEST(CommandLineTest, HelpAndVersion) {
  for (const std::string option : {"-h", "--help"}) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{option}, {"J/nonexistent/area", option, "/date"}}) {
      auto r = RunMendrel(args);
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(r.out.rfind("Usage: mendrel [OPTION]... BASE-ID MODE\n", 0), 0u) << r.out;
      for (const char* part : {"--dry-run", "--verbose", "--robot=NAME", "--version", "/date",
                               "/subj", "Exit status:", "mendrel --dry-run J/var/spool/"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
      }
      EXPECT_EQ(r.err, "");
    }
  }
  for (const std::string option : {"-V", "--version"}) {
    auto r = RunMendrel({option});
    EXPECT_EQ(r.out, "Mendrel v1.0\nBased on Varkit 0.1b23 (c) the Mendrel developers\n");
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST(CommandLineTest, AWrongOptionIsOneLineOnStandardErrorAndExitCode2) {
  TempDir dir;
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"--bogus", "J" + dir.File("area"), "/date"}, "unknown option '--bogus'"},
      {{"J" + dir.File("area"), "/date", "-x"}, "unknown option '-x'"},
      {{"-nq", "J" + dir.File("area"), "/date"}, "unknown option '-q'"},
      {{"-", "/date"}, "unknown option '-'"},
      {{"J" + dir.File("area"), "/date", "--robot"}, "option '--robot' needs a name"},
      {{"--robot=", "J" + dir.File("area"), "/date"}, "option '--robot' needs a name"},
      {{"--verbose=yes", "J" + dir.File("area"), "/date"}, "option '--verbose' takes no value"},
  };
  for (const auto& c : cases) {
    auto r = RunMendrel(c.args);
    EXPECT_EQ(r.err, "mendrel: " + c.reason + " (see 'mendrel --help')\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 2);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CommandLineTest, OptionsStandAnywhereAndDoubleDashEndsThem) {
  const std::string no_base = "Unable to open messagebase: (open) unrecognized ID\n";
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"-v", "X/tmp/mail", "/date"},
                                             {"X/tmp/mail", "--verbose", "/date"},
                                             {"X/tmp/mail", "/date", "-nv"},
                                             {"--robot", "areafix", "X/tmp/mail", "/date"},
                                             {"--", "X/tmp/mail", "/date"}}) {
    auto r = RunMendrel(args);
    EXPECT_EQ(r.out, BannerLines() + no_base) << args[0];
    EXPECT_EQ(r.exit_code, 1);
  }
  // After "--" an argument beginning with '-' is an operand.
  auto r = RunMendrel({"--", "-X/tmp/mail", "/date"});
  EXPECT_EQ(r.out, BannerLines() + no_base);
  // Options alone leave the usage text as it is.
  EXPECT_EQ(RunMendrel({"-v"}).out, Golden("usage.txt"));
}

TEST(CommandLineTest, OutputThatCannotBeWrittenFailsTheRun) {
  for (const std::string args : {"", " /?", " X/tmp/mail /date", " --help"}) {
    auto r = testing_support::RunProgram(
        "/bin/sh", {"-c", "exec \"$0\"" + args + " >/dev/full", MENDREL_BINARY}, {"LC_ALL=C"});
    EXPECT_EQ(r.err, "mendrel: standard output: No space left on device\n") << args;
    EXPECT_EQ(r.exit_code, 1) << args;
  }
}

}  // namespace
