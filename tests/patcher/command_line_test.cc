// The program's output and exit codes for its arguments, byte for byte.
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "patcher/cp866.h"
#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::RunMendrel;
using testing_support::TempDir;

// Reads the expected output as raw bytes, so that line ends and CP866 letters count in a
// comparison.
std::string Golden(const std::string& name) {
  return ReadFileBytes(std::string(MENDREL_TESTDATA_DIR) + "/golden/" + name);
}

// The banner, the "Based on" line and the empty line that start every run.
std::string BannerLines() {
  // Each step moves end just past the next newline, so after three steps the cut holds three whole
  // lines, the last newline included. Taken from the golden usage text, the banner is written down
  // in one place.
  std::string usage = Golden("usage.txt");
  size_t end = 0;
  for (int i = 0; i < 3; ++i) end = usage.find('\n', end) + 1;
  return usage.substr(0, end);
}

// The C locale gets this line in CP866 bytes; the locale test below has the same words in readable
// UTF-8.
const std::string kNoModeCp866 =
    "\x8d\xa5 \xa7\xa0\xa4\xa0\xad \xe0\xa5\xa6\xa8\xac \xe0\xa0\xa1\xae\xe2\xeb!";
// Begins with the quote that closes the identifier, so a test puts the identifier right before it.
const std::string kUnrecognizedIdLetters =
    "': the format letter is J (JAM), S (Squish), or F, M or * (*.MSG)\n";

std::string UsageErrorLine(const std::string& reason) {
  return "mendrel: " + reason + " (see 'mendrel --help')\n";
}

TEST(CommandLineTest, NoArgumentsPrintsBannerAndUsageAndIsAUsageError) {
  auto r = RunMendrel({});
  EXPECT_EQ(r.out, Golden("usage.txt"));
  EXPECT_EQ(r.err, UsageErrorLine("no base identifier and no mode given"));
  EXPECT_EQ(r.exit_code, 2);
}

TEST(CommandLineTest, BasedOnLineEndsInColumn79) {
  std::string second = BannerLines().substr(BannerLines().find('\n') + 1);
  second = second.substr(0, second.find('\n'));
  EXPECT_EQ(second.size(), 79u);
  EXPECT_EQ(second.substr(0, 8), "Based on");
  EXPECT_NE(second.find("Varkit 0.1b23"), std::string::npos);
}

TEST(CommandLineTest, UsageForQuestionMarkOrEmptyFirstArgument) {
  // A mode after /? changes nothing: the request for help wins and the run succeeds.
  for (const auto& args : std::vector<std::vector<std::string>>{{"/?"}, {"/?", "/date"}}) {
    auto r = RunMendrel(args);
    EXPECT_EQ(r.out, Golden("usage.txt"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
  }
  // An empty base identifier is an unset variable, not a request for help.
  for (const auto& args : std::vector<std::vector<std::string>>{{""}, {"", "/subj"}}) {
    auto r = RunMendrel(args);
    EXPECT_EQ(r.out, Golden("usage.txt"));
    EXPECT_EQ(r.err, UsageErrorLine("the base identifier is empty"));
    EXPECT_EQ(r.exit_code, 2);
  }
}

// Broken command lines, as an unset variable in a cron job makes them, are
// refused with one line on standard error before anything is opened: run
// in a directory of robot's mail, none of it changes.
TEST(CommandLineTest, BrokenCommandLinesExitWith2AndWalkNothing) {
  TempDir dir;
  const std::string id = testing_support::SampleId("F", dir.path());
  testing_support::WriteSample(id);
  // The commands run inside the directory that holds 1.msg, so a lone F or * taken as the current
  // directory would find mail to change.
  const std::string cwd = dir.File("msg");
  // No JAM base exists under this name; the last check shows that none was made for it.
  const std::string jam = "J" + dir.File("netmail");
  const auto before = dir.Names();
  const std::string message_one = testing_support::ReadFileBytes(cwd + "/1.msg");
  // Three kinds of refusal, in order: a format letter alone, a missing or wrong mode, and one
  // operand too many. A second mode counts as an extra operand too. In the last case /Subj passes
  // as a mode in spite of its capital, so the complaint names x.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"F", "/date"}, UsageErrorLine("the base identifier 'F' is a format letter without a path")},
      {{"m", "/subj"}, UsageErrorLine("the base identifier 'm' is a format letter without a path")},
      {{"*", "/date"}, UsageErrorLine("the base identifier '*' is a format letter without a path")},
      {{"J", "/date"}, UsageErrorLine("the base identifier 'J' is a format letter without a path")},
      {{"S"}, UsageErrorLine("the base identifier 'S' is a format letter without a path")},
      {{id}, kNoModeCp866 + " No mode given; the modes are /date and /subj\n"},
      {{id, "/date2"}, kNoModeCp866 + " '/date2' is not a mode; the modes are /date and /subj\n"},
      {{id, "date"}, kNoModeCp866 + " 'date' is not a mode; the modes are /date and /subj\n"},
      {{id, ""}, kNoModeCp866 + " '' is not a mode; the modes are /date and /subj\n"},
      {{id, "/date", "/subj"}, UsageErrorLine("extra operand '/subj'")},
      {{id, "/date", "extra"}, UsageErrorLine("extra operand 'extra'")},
      {{jam, "/Subj", "x"}, UsageErrorLine("extra operand 'x'")},
  };
  for (const auto& c : cases) {
    // After -c and the command, sh takes the program as $0 and the directory as $1. The shift
    // drops the directory and leaves $0, so "$@" is exactly the case's own arguments, an empty one
    // included. exec puts the program in the shell's place, and its exit code comes back
    // unchanged.
    std::string command = "cd \"$1\" && shift && exec \"$0\" \"$@\"";
    std::vector<std::string> args = {"-c", command, MENDREL_BINARY, cwd};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = testing_support::RunProgram("/bin/sh", args, {"LC_ALL=C"});
    EXPECT_EQ(r.err, c.err) << c.args[0];
    // The banner is printed even for these refused command lines; a wrong option, tested further
    // down, leaves standard output empty.
    EXPECT_EQ(r.out, BannerLines());
    EXPECT_EQ(r.exit_code, 2);
  }
  EXPECT_EQ(dir.Names(), before);
  EXPECT_EQ(testing_support::ReadFileBytes(cwd + "/1.msg"), message_one);
  EXPECT_FALSE(std::filesystem::exists(dir.File("netmail.jhr")));
}

// A well-formed command line whose base cannot be opened exits with 1, not 2. The capitals in the
// modes are accepted, or the complaint would be about the mode.
TEST(CommandLineTest, UnrecognizedFormatLetterFailsToOpenNamingTheIdAndTheLetters) {
  for (const std::string mode : {"/date", "/SUBJ", "/Date"}) {
    auto r = RunMendrel({"X/tmp/mail", mode});
    EXPECT_EQ(r.out, BannerLines());
    EXPECT_EQ(r.err, "Unable to open messagebase: (open) unrecognized ID: 'X/tmp/mail" +
                         kUnrecognizedIdLetters);
    EXPECT_EQ(r.exit_code, 1);
  }
}

// Runs the program on a pseudo-terminal and returns what the terminal saw.
std::string RunOnTerminal(const char* locale) {
  int master = -1;
  // forkpty makes the terminal the child's standard input, output and error, so what the program
  // writes to either stream arrives at master.
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // Set after the fork, the locale changes for the child alone.
    setenv("LC_ALL", locale, 1);
    execl(MENDREL_BINARY, MENDREL_BINARY, "J/nonexistent/area", nullptr);
    // Reached when execl fails; _exit ends the child without running the test program's own exit
    // handlers or flushing its buffers a second time.
    _exit(127);
  }
  std::string seen;
  char buf[1024];
  // The loop ends on a read of 0 or on an error; Linux reports EIO once the child's side is
  // closed. Reading comes before waitpid, since a child blocked on a full terminal buffer would
  // not exit.
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) seen.append(buf, static_cast<size_t>(n));
  close(master);
  waitpid(pid, nullptr, 0);
  return seen;
}

TEST(CommandLineTest, RussianTextsFollowTheLocaleOnTerminalsAndPipes) {
  // The terminal turns each line end into CR LF.
  const std::string tail = " No mode given; the modes are /date and /subj\r\n";
  EXPECT_NE(RunOnTerminal("C.UTF-8").find("Не задан режим работы!" + tail), std::string::npos);
  EXPECT_NE(RunOnTerminal("C").find(kNoModeCp866 + tail), std::string::npos);
  // Here the locale is a whole environment entry, as RunProgram takes it; RunOnTerminal takes the
  // value alone.
  const struct {
    const char* locale;
    std::string no_mode;
  } cases[] = {{"LC_ALL=C.UTF-8", "Не задан режим работы!"}, {"LC_ALL=C", kNoModeCp866}};
  for (const auto& c : cases) {
    auto r = testing_support::RunProgram(MENDREL_BINARY, {"J/nonexistent/area"}, {c.locale});
    EXPECT_EQ(r.out, BannerLines()) << c.locale;
    EXPECT_EQ(r.err, c.no_mode + " No mode given; the modes are /date and /subj\n") << c.locale;
    // The usage text the same way, line for line.
    auto usage = testing_support::RunProgram(MENDREL_BINARY, {}, {c.locale});
    // The golden text is kept in CP866, so it stands as it is for the C locale and is converted
    // for the other.
    const std::string want = std::string(c.locale) == "LC_ALL=C"
                                 ? Golden("usage.txt")
                                 : mendrel::Cp866ToUtf8(Golden("usage.txt"));
    EXPECT_EQ(usage.out, want) << c.locale;
    // Error lines are the same bytes under either.
    auto missing =
        testing_support::RunProgram(MENDREL_BINARY, {"Jnowhere/area", "/date"}, {c.locale});
    EXPECT_EQ(missing.out, BannerLines()) << c.locale;
    EXPECT_EQ(missing.err,
              "Unable to open messagebase: (jam) absent JHR: nowhere/area.jhr: "
              "No such file or directory\n")
        << c.locale;
  }
}

TEST(CommandLineTest, HelpAndVersion) {
  for (const std::string option : {"-h", "--help"}) {
    // The option works alone and also between a base identifier and a mode. That base does not
    // exist, so exit code 0 shows that help comes before any opening.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{option}, {"J/nonexistent/area", option, "/date"}}) {
      auto r = RunMendrel(args);
      EXPECT_EQ(r.exit_code, 0);
      // rfind with position 0 asks whether the output begins with this text, so no banner may come
      // before it.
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
    EXPECT_EQ(r.out,
              "mendrel 1.0\n"
              "Copyright (C) 2026 the Mendrel developers\n"
              "License MIT: <https://opensource.org/licenses/MIT>\n"
              "This is free software: you are free to change and redistribute it.\n"
              "There is NO WARRANTY, to the extent permitted by law.\n"
              "Based on Varkit 0.1b23 (c) the Mendrel developers\n");
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST(CommandLineTest, AWrongOptionIsOneLineOnStandardErrorAndExitCode2) {
  TempDir dir;
  // In -nqx the letters n and q pass and x is the one named. 86401 is one above the limit for
  // --wait. Both --robot at the end and --robot= lack a name.
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"--bogus", "J" + dir.File("area"), "/date"}, "unknown option '--bogus'"},
      {{"J" + dir.File("area"), "/date", "-x"}, "unknown option '-x'"},
      {{"-nqx", "J" + dir.File("area"), "/date"}, "unknown option '-x'"},
      {{"--quiet=yes", "J" + dir.File("area"), "/date"}, "option '--quiet' takes no value"},
      {{"--wait=", "J" + dir.File("area"), "/date"},
       "option '--wait' takes a number of seconds up to 86400, not ''"},
      {{"--wait=1m", "J" + dir.File("area"), "/date"},
       "option '--wait' takes a number of seconds up to 86400, not '1m'"},
      {{"--wait=86401", "J" + dir.File("area"), "/date"},
       "option '--wait' takes a number of seconds up to 86400, not '86401'"},
      {{"-", "/date"}, "unknown option '-'"},
      {{"J" + dir.File("area"), "/date", "--robot"}, "option '--robot' needs a name"},
      {{"--robot=", "J" + dir.File("area"), "/date"}, "option '--robot' needs a name"},
      {{"--verbose=yes", "J" + dir.File("area"), "/date"}, "option '--verbose' takes no value"},
  };
  for (const auto& c : cases) {
    auto r = RunMendrel(c.args);
    EXPECT_EQ(r.err, UsageErrorLine(c.reason));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 2);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CommandLineTest, OptionsStandAnywhereAndDoubleDashEndsThem) {
  // X is no format letter, so each run ends at opening. Reaching this error shows that the options
  // were accepted and that both operands were found in their places.
  const std::string no_base =
      "Unable to open messagebase: (open) unrecognized ID: 'X/tmp/mail" + kUnrecognizedIdLetters;
  // --robot takes the next argument as its value; were areafix left as an operand, it would stand
  // first and be taken for the base identifier.
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"-v", "X/tmp/mail", "/date"},
                                             {"X/tmp/mail", "--verbose", "/date"},
                                             {"X/tmp/mail", "/date", "-nv"},
                                             {"--robot", "areafix", "X/tmp/mail", "/date"},
                                             {"--", "X/tmp/mail", "/date"}}) {
    auto r = RunMendrel(args);
    EXPECT_EQ(r.out, BannerLines()) << args[0];
    EXPECT_EQ(r.err, no_base) << args[0];
    EXPECT_EQ(r.exit_code, 1);
  }
  // After "--" an argument beginning with '-' is an operand.
  auto r = RunMendrel({"--", "-X/tmp/mail", "/date"});
  // Without "--" the leading '-' would make this an unknown option.
  EXPECT_EQ(r.err, "Unable to open messagebase: (open) unrecognized ID: '-X/tmp/mail" +
                       kUnrecognizedIdLetters);
  // Options alone leave the usage text as it is.
  auto options_alone = RunMendrel({"-v"});
  EXPECT_EQ(options_alone.out, Golden("usage.txt"));
  EXPECT_EQ(options_alone.exit_code, 2);
}

TEST(CommandLineTest, OutputThatCannotBeWrittenFailsTheRun) {
  // /dev/full refuses every write with ENOSPC, and this is the line that error gives.
  const std::string lost = "mendrel: standard output: No space left on device\n";
  // An args string that is not empty begins with a space because it is pasted right after "$0" in
  // the shell command. Lost output turns the success of /? and --help into 1 but leaves the 2 of a
  // usage error as it is. The run's own error comes first, the lost output after it.
  const struct {
    std::string args, err;
    int exit_code;
  } cases[] = {
      {"", UsageErrorLine("no base identifier and no mode given") + lost, 2},
      {" /?", lost, 1},
      {" --help", lost, 1},
      {" X/tmp/mail /date",
       "Unable to open messagebase: (open) unrecognized ID: 'X/tmp/mail" +
           kUnrecognizedIdLetters + lost,
       1},
  };
  for (const auto& c : cases) {
    auto r = testing_support::RunProgram(
        "/bin/sh", {"-c", "exec \"$0\"" + c.args + " >/dev/full", MENDREL_BINARY}, {"LC_ALL=C"});
    EXPECT_EQ(r.err, c.err) << c.args;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args;
  }
}

// What a run says goes to standard output, what went wrong to standard
// error, under either kind of locale; --quiet leaves standard output empty
// when all is well.
TEST(CommandLineTest, ReportOnStandardOutputErrorsOnStandardErrorAndQuiet) {
  for (const std::string locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
    SCOPED_TRACE(locale);
    TempDir dir;
    const std::string id = testing_support::SampleId("J", dir.path());
    testing_support::WriteSample(id);
    auto run = [&](const std::vector<std::string>& args) {
      return testing_support::RunProgram(MENDREL_BINARY, args, {locale});
    };
    auto normal = run({id, "/date"});
    // One of the sample's four messages is from the robot and gets a new date.
    EXPECT_EQ(normal.out, BannerLines() + "1/4 message(s) processed\nAll done\n");
    EXPECT_EQ(normal.err, "");
    EXPECT_EQ(normal.exit_code, 0);

    for (const std::string quiet : {"-q", "--quiet"}) {
      auto silent = run({quiet, id, "/subj"});
      EXPECT_EQ(silent.out, "");
      EXPECT_EQ(silent.err, "");
      EXPECT_EQ(silent.exit_code, 0);
    }
    // Asked for, the verbose lines are printed even so.
    auto verbose = run({"-qv", id, "/date"});
    // The output begins with the verbose line itself, so -q still holds back the banner.
    EXPECT_EQ(verbose.out.rfind(id + ": Message 1 from FileServer: written ", 0), 0u)
        << verbose.out;
    EXPECT_EQ(verbose.out.find("All done"), std::string::npos);

    const std::string missing = "J" + dir.File("nothing");
    const std::string error = "Unable to open messagebase: (jam) absent JHR: " +
                              dir.File("nothing.jhr") + ": No such file or directory\n";
    // The same failure without and with --quiet: the banner goes, the error line and the exit code
    // stay.
    auto failed = run({missing, "/date"});
    EXPECT_EQ(failed.out, BannerLines());
    EXPECT_EQ(failed.err, error);
    EXPECT_EQ(failed.exit_code, 1);
    auto failed_quietly = run({"--quiet", missing, "/date"});
    EXPECT_EQ(failed_quietly.out, "");
    EXPECT_EQ(failed_quietly.err, error);
    EXPECT_EQ(failed_quietly.exit_code, 1);
  }
}

}  // namespace
