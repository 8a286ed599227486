// --dry-run on a base of each format: every file keeps its bytes and its
// modification time, no file appears or goes, no write permission is
// needed, and the run names exactly the messages a real run then changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RunMendrel;
using testing_support::TempDir;

struct FileState {
  std::string bytes;
  int64_t mtime_ns = 0;
  bool operator==(const FileState&) const = default;
};

// Every file under the directory, with its modification time set far back
// first, so that any write shows even within the same second.
std::map<std::string, FileState> Snapshot(const std::string& dir, bool age = false) {
  std::map<std::string, FileState> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string path = e.path().string();
    if (age) {
      const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
      utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    struct stat st;
    stat(path.c_str(), &st);
    files[path] = {testing_support::ReadFileBytes(path),
                   int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
  }
  return files;
}

void Replace(std::string& line, const std::string& from, const std::string& to) {
  if (const size_t at = line.find(from); at != std::string::npos) line.replace(at, from.size(), to);
}

// The lines that say what is done to a message, each begun by the base
// identifier, without the new dates (a real run made a moment later stamps
// a later time), and the report.  A dry run's lines say what would be done;
// they are put as a real run's would be.
std::vector<std::string> ActionLines(const std::string& out, const std::string& id) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = out.substr(start, end - start);
    if (line.rfind(id + ": ", 0) != 0 &&
        line.find(" message(s) processed") == std::string::npos) {
      continue;
    }
    Replace(line, " would become ", " -> ");
    Replace(line, "\", would be split:", "\":");
    Replace(line, ": " + std::string("  would create message "), ":   message ");
    if (line.find("  would delete message ") != std::string::npos) {
      Replace(line, "  would delete message ", "  message ");
      line += " deleted";
    }
    lines.push_back(line.substr(0, line.find(" -> ")));
  }
  return lines;
}

// Every line a dry run gives for a message says "would".
bool SaysWould(const std::string& out, const std::string& id) {
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = out.substr(start, end - start);
    if (line.rfind(id + ": ", 0) == 0 && line.find(" would ") == std::string::npos) return false;
  }
  return true;
}

class DryRunTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DryRunTest, ChangesNothingAndNamesWhatARealRunChanges) {
  TempDir dir;
  // Files made in the directory take its permissions: readable by all.
  chmod(dir.path().c_str(), 0755);
  const std::string id = testing_support::SampleId(GetParam(), dir.path());
  testing_support::WriteSample(id);
  // A JAM area without its lastread file: a real run makes one.
  std::filesystem::remove(dir.File("netmail.jlr"));
  const auto before = Snapshot(dir.path(), true);

  for (const char* mode : {"/subj", "/date"}) {
    auto dry = RunMendrel({"--dry-run", id, mode});
    EXPECT_EQ(dry.exit_code, 0) << dry.out;
    EXPECT_NE(dry.out.find("Dry run: no file was changed\nAll done\n"), std::string::npos)
        << dry.out;
    EXPECT_EQ(dry.err, "");
    EXPECT_TRUE(SaysWould(dry.out, id)) << dry.out;
    EXPECT_TRUE(Snapshot(dir.path()) == before) << mode;

    if (testing_support::CanRunUnprivileged()) {
      chmod(dir.path().c_str(), 0755);
      if (std::string(GetParam()) == "F") chmod(dir.File("msg").c_str(), 0755);
      auto unprivileged = testing_support::RunMendrelUnprivileged({"-n", id, mode});
      EXPECT_EQ(unprivileged.exit_code, 0) << unprivileged.out;
      EXPECT_EQ(ActionLines(unprivileged.out, id), ActionLines(dry.out, id));
      EXPECT_TRUE(Snapshot(dir.path()) == before) << mode;
    }
  }

  // A real run, one mode after the other, does what the dry runs said.
  auto dry_subj = RunMendrel({"-n", id, "/subj"});
  auto subj = RunMendrel({"-v", id, "/subj"});
  EXPECT_EQ(subj.exit_code, 0) << subj.out;
  EXPECT_FALSE(ActionLines(subj.out, id).empty());
  EXPECT_EQ(ActionLines(subj.out, id), ActionLines(dry_subj.out, id));
  EXPECT_EQ(subj.out.find(" would "), std::string::npos) << subj.out;
  auto dry_date = RunMendrel({"-n", id, "/date"});
  auto date = RunMendrel({"-v", id, "/date"});
  EXPECT_FALSE(ActionLines(date.out, id).empty());
  EXPECT_EQ(ActionLines(date.out, id), ActionLines(dry_date.out, id));
  EXPECT_FALSE(Snapshot(dir.path()) == before);
}

INSTANTIATE_TEST_SUITE_P(Formats, DryRunTest, ::testing::Values("F", "J", "S"));

}  // namespace
