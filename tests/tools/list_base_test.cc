// mendrel-list: its help, its errors, and names in the locale's character
// set.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RunProgram;

TEST(ListBaseTest, HelpAndWrongCommandLines) {
  auto help = RunProgram(MENDREL_LIST_BINARY, {"--help"});
  EXPECT_EQ(help.out.rfind("Usage: mendrel-list BASE-ID\n", 0), 0u) << help.out;
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(RunProgram(MENDREL_LIST_BINARY, {}).exit_code, 2);
  auto wrong = RunProgram(MENDREL_LIST_BINARY, {"-x", "J/tmp/area"});
  EXPECT_EQ(wrong.err, "mendrel-list: unknown option '-x' (see 'mendrel-list --help')\n");
  EXPECT_EQ(wrong.exit_code, 2);
  auto missing = RunProgram(MENDREL_LIST_BINARY, {"J/nonexistent/area"});
  EXPECT_EQ(missing.err,
            "mendrel-list: (jam) absent JHR: /nonexistent/area.JHR: No such file or directory\n");
  EXPECT_EQ(missing.exit_code, 1);
}

TEST(ListBaseTest, NamesFollowTheLocale) {
  testing_support::TempDir dir;
  const std::string id = testing_support::SampleId("S", dir.path());
  std::vector<testing_support::SampleMessage> messages = {testing_support::Sample()[0]};
  messages[0].to = "\x88\xa2\xa0\xad";  // "Иван" in code page 866
  testing_support::WriteSample(id, messages);
  const struct {
    const char* locale;
    std::string name;
  } cases[] = {{"LC_ALL=C.UTF-8", "Иван"}, {"LC_ALL=C", "\x88\xa2\xa0\xad"}};
  for (const auto& c : cases) {
    auto r = RunProgram(MENDREL_LIST_BINARY, {id}, {c.locale});
    EXPECT_NE(r.out.find("FileServer (2:5020/1) -> " + c.name + " ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n1 message(s)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST(ListBaseTest, ListsWithoutChangingTheBaseOrNeedingWritePermission) {
  testing_support::TempDir dir;
  const std::string id = testing_support::SampleId("J", dir.path());
  testing_support::WriteSample(id);
  std::filesystem::remove(dir.File("netmail.jlr"));
  const std::vector<std::string> names = dir.Names();
  auto r = RunProgram(MENDREL_LIST_BINARY, {id});
  EXPECT_NE(r.out.find("\n4 message(s)\n"), std::string::npos) << r.out;
  EXPECT_EQ(dir.Names(), names);
  if (!testing_support::CanRunUnprivileged()) return;
  // *.MSG files the user may only read.
  const std::string msg_id = testing_support::SampleId("F", dir.path());
  testing_support::WriteSample(msg_id);
  chmod(dir.path().c_str(), 0755);
  for (int n = 1; n <= 4; ++n) chmod(dir.File("msg/" + std::to_string(n) + ".msg").c_str(), 0444);
  auto listed = testing_support::RunUnprivileged(MENDREL_LIST_BINARY, {msg_id});
  EXPECT_NE(listed.out.find("\n4 message(s)\n"), std::string::npos) << listed.out << listed.err;
  EXPECT_EQ(listed.exit_code, 0);
}

}  // namespace
