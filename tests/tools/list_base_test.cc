// mendrel-list: its help, its errors, and names in the locale's character
// set.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/jam/jam_files.h"
#include "formats/jam/jam_test_support.h"
#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RunProgram;

TEST(ListBaseTest, HelpVersionAndWrongCommandLines) {
  auto help = RunProgram(MENDREL_LIST_BINARY, {"--help"});
  // rfind from position 0 can match only at the very start, so this is a prefix check: the rest of
  // the help may change without breaking the test.
  EXPECT_EQ(help.out.rfind("Usage: mendrel-list BASE-ID\n", 0), 0u) << help.out;
  EXPECT_EQ(help.exit_code, 0);
  for (const char* option : {"-V", "--version"}) {
    auto version = RunProgram(MENDREL_LIST_BINARY, {option});
    EXPECT_EQ(version.out.rfind("mendrel-list 1.0\nCopyright (C) 2026 the Mendrel developers\n"
                                "License MIT: <https://opensource.org/licenses/MIT>\n",
                                0),
              0u)
        << version.out;
    EXPECT_EQ(version.exit_code, 0);
  }
  // Two of the wrong command lines below name a base in this directory, so finding it still empty
  // afterwards shows that they were refused before a file was made.
  testing_support::TempDir dir;
  // The first two rows differ: one passes no argument, the other a single empty one. The last row
  // puts an unknown option before a well-formed identifier, and the option decides.
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } usage_errors[] = {
      {{}, "no base identifier given"},
      {{""}, "the base identifier is empty"},
      {{"F"}, "the base identifier 'F' is a format letter without a path"},
      {{"j"}, "the base identifier 'j' is a format letter without a path"},
      {{"J" + dir.File("area"), "extra"}, "extra operand 'extra'"},
      {{"-x", "J" + dir.File("area")}, "unknown option '-x'"},
  };
  for (const auto& c : usage_errors) {
    auto r = RunProgram(MENDREL_LIST_BINARY, c.args);
    // The whole of standard error is compared, so a second line of diagnostics would fail the test
    // as surely as a wrong reason.
    EXPECT_EQ(r.err, "mendrel-list: " + c.reason + " (see 'mendrel-list --help')\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.exit_code, 2);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // This command line is well formed and fails only when the base is opened, hence status 1 and
  // not 2. The unknown letter X below is also turned down by the open and ends the same way.
  auto missing = RunProgram(MENDREL_LIST_BINARY, {"J/nonexistent/area"});
  EXPECT_EQ(missing.err,
            "mendrel-list: (jam) absent JHR: /nonexistent/area.jhr: No such file or directory\n");
  EXPECT_EQ(missing.exit_code, 1);
  auto unknown = RunProgram(MENDREL_LIST_BINARY, {"X/tmp/area"});
  EXPECT_EQ(unknown.err,
            "mendrel-list: (open) unrecognized ID: 'X/tmp/area': the format letter is J (JAM), S "
            "(Squish), or F, M or * (*.MSG)\n");
  EXPECT_EQ(unknown.exit_code, 1);
}

// One stored name is listed under two locales: C.UTF-8 must give it converted to UTF-8, C the same
// four bytes that were stored.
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
    // The sender's address {2, 5020, 1, 0} shows as 2:5020/1 because point 0 is left out. The " ("
    // after the name pins its end, so stray bytes behind it would not match.
    EXPECT_NE(r.out.find("FileServer (2:5020/1) -> " + c.name + " ("), std::string::npos) << r.out;
    // The leading newline ties the number to the start of its line; without it "11 message(s)"
    // would match too.
    EXPECT_NE(r.out.find("\n1 message(s)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 0);
  }
}

TEST(ListBaseTest, ListsWithoutChangingTheBaseOrNeedingWritePermission) {
  testing_support::TempDir dir;
  const std::string id = testing_support::SampleId("J", dir.path());
  testing_support::WriteSample(id);
  // Opening a JAM base makes a missing lastread file. With it gone the listing has something to
  // create, and the comparison of names below would notice.
  std::filesystem::remove(dir.File("netmail.jlr"));
  const std::vector<std::string> names = dir.Names();
  auto r = RunProgram(MENDREL_LIST_BINARY, {id});
  EXPECT_NE(r.out.find("\n4 message(s)\n"), std::string::npos) << r.out;
  EXPECT_EQ(dir.Names(), names);
  // Root is not held back by file modes, so the rest proves something only when the tool can run
  // as another user.
  if (!testing_support::CanRunUnprivileged()) return;
  // Files the user may only read, in a directory it may not write.
  for (const char* letter : {"F", "J", "S"}) {
    testing_support::TempDir base_dir;
    const std::string base_id = testing_support::SampleId(letter, base_dir.path());
    testing_support::WriteSample(base_id);
    // Recursive because the F base keeps its messages in the subdirectory msg. Directories keep
    // their execute bit, without which the files in them could not be reached.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base_dir.path())) {
      chmod(entry.path().c_str(), entry.is_directory() ? 0555 : 0444);
    }
    // mkdtemp makes the directory with mode 0700; 0555 takes away the owner's write permission and
    // also lets the other user in.
    chmod(base_dir.path().c_str(), 0555);
    auto listed = testing_support::RunUnprivileged(MENDREL_LIST_BINARY, {base_id});
    EXPECT_NE(listed.out.find("\n4 message(s)\n"), std::string::npos)
        << letter << listed.out << listed.err;
    EXPECT_EQ(listed.exit_code, 0);
    // Removing an entry needs write permission on its directory, so the directories get theirs
    // back before base_dir goes out of scope. The files can stay at 0444, since their own modes do
    // not matter for that.
    chmod(base_dir.path().c_str(), 0755);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base_dir.path())) {
      if (entry.is_directory()) chmod(entry.path().c_str(), 0755);
    }
  }
}


// A listing shows what is stored: a JAM message without a MSGID subfield
// lists without a MSGID line (the same on every listing), one with a MSGID
// that names another address lists it as stored, and the addresses are
// those of the address subfields.
TEST(ListBaseTest, ShowsWhatIsStoredAndMakesNothingUp) {
  using varkit::jam_test::Subfield;
  testing_support::TempDir dir;
  // Sender address, recipient, subject and text are the same for each message; only the sender's
  // name and the extra subfields vary, so a difference in the listing comes from these.
  auto message = [](const std::string& from, const std::string& extra) {
    varkit::jam_test::RawMessage m;
    m.subfields = Subfield(varkit::kJamSenderName, from) +
                  Subfield(varkit::kJamOAddress, "2:5030/4.1") +
                  Subfield(varkit::kJamReceiverName, "Sysop") +
                  Subfield(varkit::kJamDAddress, "1:280/5") +
                  Subfield(varkit::kJamSubject, "hello") + extra;
    m.text = "Hello.\r";
    return m;
  };
  varkit::jam_test::WriteArea(
      dir.File("netmail"),
      varkit::jam_test::LayDown({message("Anna", Subfield(varkit::kJamPid, "editor 1")),
                                 message("Bob", Subfield(varkit::kJamMsgId, "2:9999/9 abcdef01")),
                                 message("Carl", "")}));
  const std::string id = "J" + dir.File("netmail");
  const auto first = RunProgram(MENDREL_LIST_BINARY, {id});
  const auto second = RunProgram(MENDREL_LIST_BINARY, {id});
  EXPECT_EQ(first.exit_code, 0);
  // A MSGID made up while reading would carry a new serial in each run, and the two outputs would
  // differ.
  EXPECT_EQ(first.out, second.out);
  // Bob's MSGID names 2:9999/9 while his header line shows 2:5030/4.1: neither value is corrected
  // by the other. Kludge lines stay out of the text count, so "Hello.\r" gives 1 in each message.
  const std::string expected =
      "#1  Anna (2:5030/4.1) -> Sysop (1:280/5)\n"
      "    subject: \"hello\"\n"
      "    written: 2001-09-09 01:46:40\n"
      "    ^APID: editor 1\n"
      "    (1 text lines)\n"
      "#2  Bob (2:5030/4.1) -> Sysop (1:280/5)\n"
      "    subject: \"hello\"\n"
      "    written: 2001-09-09 01:46:40\n"
      "    ^AMSGID: 2:9999/9 abcdef01\n"
      "    (1 text lines)\n"
      "#3  Carl (2:5030/4.1) -> Sysop (1:280/5)\n"
      "    subject: \"hello\"\n"
      "    written: 2001-09-09 01:46:40\n"
      "    (1 text lines)\n"
      "3 message(s)\n";
  EXPECT_EQ(first.out, expected);
}

}  // namespace
