// The library's examples, built as a user's programs against the shared
// library: a copy into every format lists as its source does, and a posted
// netmail message carries its names, addresses and text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RunProgram;
using testing_support::TempDir;

// mendrel-list's listing without the message numbers, which each format
// gives as it does, and without the INTL, FMPT and TOPT lines, which *.MSG
// and Squish store as lines and JAM as the addresses the listing shows.
std::string ListingWithoutNumbers(const std::string& id, bool address_lines = false) {
  auto listed = RunProgram(MENDREL_LIST_BINARY, {id}, {"LC_ALL=C"});
  EXPECT_EQ(listed.exit_code, 0) << id << ": " << listed.err;
  std::string out;
  size_t start = 0;
  while (start < listed.out.size()) {
    size_t end = listed.out.find('\n', start);
    if (end == std::string::npos) end = listed.out.size();
    std::string line = listed.out.substr(start, end - start);
    if (line.rfind('#', 0) == 0) line.erase(0, line.find(' '));
    const bool address_line = line.rfind("    ^AINTL ", 0) == 0 ||
                              line.rfind("    ^AFMPT ", 0) == 0 || line.rfind("    ^ATOPT ", 0) == 0;
    if (address_lines || !address_line) out += line + "\n";
    start = end + 1;
  }
  return out;
}

struct Area {
  const char* letter;
  const char* sample;  // under samples/
  const char* target;  // a new area under the test's directory
};
const Area kAreas[] = {{"J", "jam/netmail", "jam/area"},
                       {"S", "squish/netmail", "squish/area"},
                       {"F", "msg", "msg"}};

TEST(ExamplesTest, CopyIntoEveryFormatListsAsTheSource) {
  for (const Area& from : kAreas) {
    for (const Area& into : kAreas) {
      TempDir dir;
      testing_support::CopyTree(std::string(MENDREL_SOURCE_DIR) + "/samples", dir.File("samples"));
      for (const char* sub : {"jam", "squish", "msg"}) std::filesystem::create_directory(dir.File(sub));
      const std::string source = from.letter + dir.File("samples/") + from.sample;
      const std::string target = into.letter + dir.File(into.target);
      auto copied = RunProgram(VARKIT_COPY_BINARY, {source, target});
      ASSERT_EQ(copied.exit_code, 0) << source << " -> " << target << ": " << copied.err;
      EXPECT_EQ(copied.out, "7 message(s) copied\n");
      EXPECT_EQ(ListingWithoutNumbers(target), ListingWithoutNumbers(source))
          << source << " -> " << target;
    }
  }
}

TEST(ExamplesTest, PostMakesTheAreaAndWritesANetmailMessage) {
  for (const Area& area : kAreas) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("jam"));
    std::filesystem::create_directories(dir.File("squish"));
    std::filesystem::create_directories(dir.File("msg"));
    const std::string id = area.letter + dir.File(area.target);
    for (const char* subject : {"first", "second"}) {
      auto posted = RunProgram("/bin/sh", {"-c", std::string("printf 'Hello.\\nBye.\\n' | ") +
                                                     VARKIT_POST_BINARY + " \"$0\" Ann 2:5020/1 " +
                                                     "'John Doe' 2:5020/2.4 " + subject,
                                           id});
      ASSERT_EQ(posted.exit_code, 0) << id << ": " << posted.err;
    }
    const std::string listing = ListingWithoutNumbers(id, true);
    EXPECT_NE(listing.find("  Ann (2:5020/1) -> John Doe (2:5020/2.4)\n"
                           "    subject: \"first\"\n"),
              std::string::npos)
        << listing;
    // JAM stores the addresses alone, the others as these lines.
    const bool lines = std::string(area.letter) != "J";
    EXPECT_EQ(listing.find("    ^AINTL 2:5020/2 2:5020/1\n    ^ATOPT 4\n") != std::string::npos,
              lines)
        << listing;
    EXPECT_NE(listing.find("    subject: \"second\"\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("(2 text lines)\n2 message(s)\n"), std::string::npos) << listing;
  }
}

}  // namespace
