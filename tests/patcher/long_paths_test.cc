// Paths of any length Linux takes: both modes on a base of each format under
// a directory whose path is far beyond DOS lengths give what they give under
// a short path, and create no file outside the base's own names; a path the
// system refuses fails the open (exit code 1) or the create, and nothing is
// made, not even a directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <varkit/base_id.h>
#include <varkit/error_codes.h>
#include <varkit/stream_factories.h>
#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunMendrel;
using testing_support::TempDir;

// Every entry under root, as a path relative to it.
std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    names.insert(e.path().lexically_relative(root).string());
  }
  return names;
}

std::string Report(const std::string& out) {
  const size_t at = out.find(" message(s) processed");
  if (at == std::string::npos) return out;
  const size_t start = out.rfind('\n', at) + 1;
  return out.substr(start, at - start);
}

// What a listing says of the messages, the written dates aside (the /date
// run sets them to the time of the run).
std::vector<std::string> Contents(const testing_support::Listing& listing) {
  std::vector<std::string> contents;
  for (const auto& m : listing.messages) {
    contents.push_back(std::to_string(m.opened) + "|" + m.from + "|" + m.to + "|" + m.subject +
                       "|" + m.orig + "|" + m.dest + "|" + m.body);
  }
  return contents;
}

struct Outcome {
  std::vector<std::string> reports;  // of /subj, then /date
  std::vector<int> exit_codes;
  std::vector<std::string> contents;
  std::set<std::string> tree;  // under the directory the base was made in
};

Outcome RunBothModes(const std::string& letter, const std::string& dir) {
  const std::string id = testing_support::SampleId(letter, dir);
  testing_support::WriteSample(id);
  Outcome outcome;
  for (const char* mode : {"/subj", "/date"}) {
    const auto result = RunMendrel({id, mode});
    outcome.reports.push_back(Report(result.out));
    outcome.exit_codes.push_back(result.exit_code);
  }
  outcome.contents = Contents(testing_support::ListBase(id));
  outcome.tree = Tree(dir);
  return outcome;
}

class LongPathsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { varkit::InstallStreamFactories(); }
  std::string Letter() const { return GetParam(); }

  // The same run under a short path and under long, which must agree.
  void ExpectSameAsUnderAShortPath(const std::string& long_tail) {
    TempDir short_root, long_root;
    const Outcome expected = RunBothModes(Letter(), short_root.path());
    ASSERT_EQ(expected.exit_codes, (std::vector<int>{0, 0}));
    ASSERT_EQ(expected.reports[0].substr(0, 2), "1/") << expected.reports[0];
    ASSERT_EQ(expected.contents.size(), 5u);  // 4 - 1 source + 2 copies

    const std::string dir = long_root.path() + long_tail;
    fs::create_directories(dir);
    const Outcome got = RunBothModes(Letter(), dir);
    EXPECT_EQ(got.exit_codes, expected.exit_codes);
    EXPECT_EQ(got.reports, expected.reports);
    EXPECT_EQ(got.contents, expected.contents);
    // The same files, under the same names, and nothing anywhere else: the
    // whole tree is the directories of the path and what the base holds.
    EXPECT_EQ(got.tree, expected.tree);
    std::set<std::string> outside = Tree(long_root.path());
    for (const std::string& name : got.tree) outside.erase((fs::path(long_tail.substr(1)) / name).string());
    std::set<std::string> chain;
    for (fs::path p = fs::path(long_tail.substr(1)); !p.empty(); p = p.parent_path()) {
      chain.insert(p.string());
    }
    EXPECT_EQ(outside, chain);
  }
};

TEST_P(LongPathsTest, DirectoryPathOf200Characters) {
  // "/aaa…/bbb…/ccc…" under a /tmp directory of 13: 200 characters in all.
  std::string tail = "/" + std::string(60, 'a') + "/" + std::string(60, 'b') + "/";
  tail += std::string(200 - 13 - tail.size(), 'c');
  ASSERT_EQ(13 + tail.size(), 200u);
  ExpectSameAsUnderAShortPath(tail);
}

TEST_P(LongPathsTest, ComponentOf255Characters) {
  ExpectSameAsUnderAShortPath("/" + std::string(255, 'L') + "/area");
}

// A path longer than PATH_MAX: the format's open error, exit code 1, and
// nothing made.  The existing part of the path is kept as it was.
TEST_P(LongPathsTest, PathBeyondPathMaxFailsTheOpenAndMakesNothing) {
  TempDir root;
  std::string dir = root.path() + "/" + std::string(200, 'x');
  fs::create_directories(dir);
  const std::set<std::string> before = Tree(root.path());
  while (dir.size() < 4200) dir += "/" + std::string(250, 'y');
  const std::string id = testing_support::SampleId(Letter(), dir);
  const int32_t open_error = Letter() == "F"   ? varkit::kErrMsgWrongPath
                             : Letter() == "J" ? varkit::kErrJamOpenJhr
                                               : varkit::kErrSqOpenSqd;
  for (const char* mode : {"/subj", "/date"}) {
    const auto result = RunMendrel({id, mode});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    EXPECT_NE(result.err.find("Unable to open messagebase: " + varkit::ErrorText(open_error)),
              std::string::npos)
        << result.err;
    EXPECT_EQ(Tree(root.path()), before);
  }
  // Through the library: Open and Create refuse, and make nothing.
  varkit::BaseHandle base;
  EXPECT_FALSE(varkit::OpenBase(base, id));
  EXPECT_EQ(varkit::LastOpenError(), open_error);
  ASSERT_TRUE(varkit::NewBase(base, id));
  EXPECT_FALSE(base->Create(id.substr(1)));
  EXPECT_EQ(base->GetError(), Letter() == "F"   ? varkit::kErrMsgWrongPath
                              : Letter() == "J" ? varkit::kErrJamCreateJhr
                                                : varkit::kErrSqCreateSqd);
  EXPECT_FALSE(base->CreateMessage());
  varkit::DisposeBase(base);
  EXPECT_EQ(Tree(root.path()), before);
}

// A file name one character over NAME_MAX is refused as well, never cut to
// one that fits.
TEST_P(LongPathsTest, NameOverNameMaxIsRefusedNotCut) {
  TempDir root;
  // JAM and Squish names add a 4-character extension to the base name;
  // a *.MSG directory of 256 characters is one component too long itself.
  const std::string name = Letter() == "F" ? std::string(256, 'n') : std::string(252, 'n');
  const std::string path = root.path() + "/" + name;
  varkit::BaseHandle base;
  ASSERT_TRUE(varkit::NewBase(base, Letter() + path));
  EXPECT_FALSE(base->Create(path));
  EXPECT_FALSE(base->Open(path));
  varkit::DisposeBase(base);
  EXPECT_EQ(Tree(root.path()), std::set<std::string>());
  // One character shorter fits.
  const std::string fits = path.substr(0, path.size() - 1);
  ASSERT_TRUE(varkit::NewBase(base, Letter() + fits));
  EXPECT_TRUE(base->Create(fits));
  varkit::CloseBase(base);
  EXPECT_FALSE(Tree(root.path()).empty());
  for (const std::string& entry : Tree(root.path())) {
    EXPECT_EQ(entry.substr(0, name.size() - 1), name.substr(1)) << entry;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, LongPathsTest, ::testing::Values("F", "J", "S"));

}  // namespace
