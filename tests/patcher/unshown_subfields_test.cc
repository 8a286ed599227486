// JAM subfields of kinds the library shows nowhere reach every copy /subj
// makes, byte for byte and in their order, and only JAM copies: a copy
// into another format or a listing never shows them.
#include <gtest/gtest.h>
#include <varkit/base_formats.h>
#include <varkit/stream_factories.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/jam/jam_files.h"
#include "formats/jam/jam_test_support.h"
#include "support/byte_fields.h"
#include "support/message_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using testing_support::Get32;
using testing_support::ReadFileBytes;
using testing_support::RunMendrel;
using testing_support::RunProgram;
using testing_support::TempDir;
using varkit::jam_test::LayDown;
using varkit::jam_test::RawMessage;
using varkit::jam_test::Subfield;

// Kinds no reader of this library shows, and the enclosed-file list of a
// message without the attach bit.
bool Unshown(uint16_t id) {
  return id == 9 || id == 10 || id == 12 || id == 13 || id == 1000 || id == 0xFFFF;
}

// Every byte value, and then some: the data of a long subfield.
std::string AllBytes(size_t size) {
  std::string s;
  for (size_t i = 0; s.size() < size; ++i) s += static_cast<char>(i * 7 % 256);
  return s;
}

const std::string kUnshown = Subfield(10, std::string("\0\r\n\x8d\xff\0", 6)) + Subfield(1000, "") +
                             Subfield(12, AllBytes(70000)) + Subfield(13, "gate\rway\n", 7) +
                             Subfield(9, "attach.txt") + Subfield(0xFFFF, "MARK-last");

// A message to the robot with three requests, the unshown subfields of
// kUnshown standing between its own, in kUnshown's order.
RawMessage Source(const std::string& unshown_tail = "") {
  std::vector<std::string> unshown;
  for (size_t at = 0; at < kUnshown.size();) {
    const size_t size = 8 + Get32(kUnshown, at + 4);
    unshown.push_back(kUnshown.substr(at, size));
    at += size;
  }
  RawMessage m;
  m.subfields = Subfield(varkit::kJamSenderName, "Anna") + unshown[0] +
                Subfield(varkit::kJamOAddress, "2:5030/4.1") + unshown[1] +
                Subfield(varkit::kJamReceiverName, "FileServer") +
                Subfield(varkit::kJamDAddress, "2:5020/1") + unshown[2] +
                Subfield(varkit::kJamSubject, "a.zip b.zip c.zip") + unshown[3] +
                Subfield(varkit::kJamMsgId, "2:5030/4.1 0000abcd") + unshown[4] +
                Subfield(varkit::kJamPid, "editor 1") + unshown[5] + unshown_tail;
  m.text = "Please send.\r";
  return m;
}

struct Stored {
  std::string subject;
  std::string unshown;  // the unshown subfields, laid out as stored
};

// Each live message of a JAM area as its header file stores it.
std::vector<Stored> StoredMessages(const std::string& base) {
  std::vector<Stored> out;
  for (const auto& subfields : varkit::jam_test::LiveSubfields(base)) {
    Stored s;
    for (const auto& [id, bytes] : subfields) {
      if (id == varkit::kJamSubject) s.subject = bytes.substr(8);
      if (Unshown(id)) s.unshown += bytes;
    }
    out.push_back(s);
  }
  return out;
}

// The whole text of the first message, as the library reads it.
std::string TextOfFirst(const std::string& id) {
  varkit::InstallStreamFactories();
  varkit::BaseHandle base;
  if (!varkit::OpenBase(base, id)) return "(not opened)";
  base->SetBaseType(0);
  base->Seek(0);
  std::string text = base->OpenMessage() ? testing_support::TextOf(*base) : "(no message)";
  varkit::CloseBase(base);
  return text;
}

TEST(UnshownSubfieldsTest, EveryCopyOfTheSplitHoldsThemByteForByteInOrder) {
  TempDir dir;
  const std::string base = dir.File("netmail");
  varkit::jam_test::WriteArea(base, LayDown({Source()}));
  const std::string text = TextOfFirst("J" + base);
  ASSERT_EQ(StoredMessages(base)[0].unshown, kUnshown);

  const auto r = RunMendrel({"J" + base, "/subj"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<Stored> after = StoredMessages(base);
  std::vector<std::string> subjects;
  for (const Stored& s : after) {
    subjects.push_back(s.subject);
    EXPECT_EQ(s.unshown, kUnshown) << s.subject;
  }
  EXPECT_EQ(subjects, (std::vector<std::string>{"a.zip", "b.zip", "c.zip"}));
  // Nothing of them shows in the text, where the copies' texts are the
  // source's.
  EXPECT_EQ(TextOfFirst("J" + base), text);
  // A listing reads as before the split, the subject aside.
  const auto listed = RunProgram(MENDREL_LIST_BINARY, {"J" + base});
  EXPECT_EQ(listed.out.find("MARK-last"), std::string::npos);
  EXPECT_EQ(listed.out.find("attach.txt"), std::string::npos);
}

// The library's copy example: a JAM copy holds them; a *.MSG or Squish copy
// holds none of their bytes, and the example names the message.
TEST(UnshownSubfieldsTest, OnlyACopyIntoJamGetsThem) {
  struct Target {
    const char* letter;
    const char* path;
    bool keeps;
  };
  for (const Target& t : {Target{"J", "copy/area", true}, Target{"S", "copy/area", false},
                          Target{"F", "copy/", false}}) {
    SCOPED_TRACE(t.letter);
    TempDir dir;
    std::filesystem::create_directory(dir.File("copy"));
    varkit::jam_test::WriteArea(dir.File("netmail"), LayDown({Source()}));
    const auto r =
        RunProgram(VARKIT_COPY_BINARY, {"J" + dir.File("netmail"), t.letter + dir.File(t.path)});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "1 message(s) copied\n");
    EXPECT_EQ(r.err.rfind("varkit-copy: message 1: ", 0) == 0, !t.keeps) << r.err;
    if (t.keeps) {
      const std::vector<Stored> copies = StoredMessages(dir.File(t.path));
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_EQ(copies[0].unshown, kUnshown);
      continue;
    }
    for (const auto& file : std::filesystem::directory_iterator(dir.File("copy"))) {
      const std::string bytes = ReadFileBytes(file.path());
      EXPECT_EQ(bytes.find("MARK-last"), std::string::npos) << file.path();
      EXPECT_EQ(bytes.find(AllBytes(70000).substr(1000, 64)), std::string::npos) << file.path();
    }
  }
}

// An unshown subfield whose length runs past the subfields of its header
// (into the next message's bytes) is read in part: the source stays whole
// and unsplit, as any subfield cut so.
TEST(UnshownSubfieldsTest, ADamagedOneKeepsTheSourceUnsplit) {
  TempDir dir;
  const std::string base = dir.File("netmail");
  RawMessage next;
  next.subfields = Subfield(varkit::kJamSenderName, "Bob") + Subfield(varkit::kJamSubject, "x");
  std::string damaged = Subfield(1000, "cut");
  testing_support::Put32(damaged, 4, 5000);
  varkit::jam_test::WriteArea(base, LayDown({Source(damaged), next}));
  const std::string jhr = ReadFileBytes(base + ".jhr");

  const auto r = RunMendrel({"J" + base, "/subj"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.err.find("Unable to split message 1: "), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(base + ".jhr"), jhr);
}

}  // namespace
