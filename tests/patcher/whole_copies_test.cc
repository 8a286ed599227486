// /subj copies every byte of its source: lines of any length in every
// format, JAM subjects and subfields of any length at any place, and a
// source that could not be read whole is never deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/jam/jam_files.h"
#include "formats/jam/jam_test_support.h"
#include "support/byte_fields.h"
#include "support/message_text.h"
#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"
#include <varkit/base_formats.h>
#include <varkit/stream_factories.h>

namespace {

using testing_support::ListBase;
using testing_support::Listing;
using testing_support::RunMendrel;
using testing_support::TempDir;

// A line of exactly `size` bytes: `head`, then filler words.
std::string LineOf(const std::string& head, size_t size, const std::string& word) {
  // Whole words are added until the line is long enough, so it can overshoot and is then cut: "A
  // body line of 300 bytes:" has 25 bytes, 46 times " words" makes 301, and the last byte goes. An
  // empty `word` with a short `head` would loop forever.
  std::string line = head;
  while (line.size() < size) line += word;
  return line.substr(0, size);
}

// The 299 bytes and the closing ">" make a line of 300.
const std::string kLongMsgId =
    LineOf("\x01MSGID: 2:5030/4 1a2b3c4d <", 299, "gateway.example.org.") + ">";
const std::string kLongBodyLine = LineOf("A body line of 300 bytes:", 300, " words");
// The cut at 400 falls inside the last address: 15 bytes and 39 words of 10 make 405, so the line
// ends in " 5030". The tests compare bytes only, so the broken address does no harm.
const std::string kLongSeenBy = LineOf("SEEN-BY: 5030/4", 400, " 5030/1234");

// One message to the robot with two requests, stored through the library
// with the given text and its own MSGID kept.
void WriteSource(const std::string& id, const std::string& text) {
  testing_support::SampleMessage m{"Anna", "FileServer", "a.zip b.zip", {2, 5030, 4, 0},
                                   {2, 5020, 1, 0}, text};
  // The test looks for the MSGID line of `text` in each copy, so the stored source has to carry
  // that very line.
  m.keep_serial = true;
  testing_support::WriteSample(id, {m});
}

// The whole texts of the messages with this subject.
std::vector<std::string> TextsWithSubject(const std::string& id, const std::string& subject) {
  varkit::InstallStreamFactories();
  std::vector<std::string> texts;
  varkit::BaseHandle base;
  // An area that does not open gives the same empty list as one without a match, so a check that
  // nothing is found proves little unless another check expects a message.
  if (!varkit::OpenBase(base, id)) return texts;
  base->SetBaseType(0);
  for (base->Seek(0); base->SeekFound(); base->SeekNext()) {
    // A message that does not open is passed over without a close; each one that opens is closed
    // below, whether its subject matched or not.
    if (!base->OpenMessage()) continue;
    if (base->GetSubject() == subject) texts.push_back(testing_support::TextOf(*base));
    base->CloseMessage();
  }
  varkit::CloseBase(base);
  return texts;
}

class WholeLinesTest : public ::testing::TestWithParam<const char*> {};

TEST_P(WholeLinesTest, EveryCopyHoldsLongLinesByteForByte) {
  TempDir dir;
  const std::string id = testing_support::SampleId(GetParam(), dir.path());
  // The long lines stand in three places: at the very start, in the body, and among the control
  // lines after the origin line.
  const std::string text = kLongMsgId + "\r\x01PID: editor\rHello\r" + kLongBodyLine +
                           "\rbye\r--- \r * Origin: a point (2:5030/4)\r" + kLongSeenBy +
                           "\r\x01PATH: 5030/4\r";
  WriteSource(id, text);
  ASSERT_EQ(TextsWithSubject(id, "a.zip b.zip").size(), 1u);

  const auto r = RunMendrel({id, "/subj"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  EXPECT_TRUE(TextsWithSubject(id, "a.zip b.zip").empty());
  for (const char* request : {"a.zip", "b.zip"}) {
    const std::vector<std::string> copies = TextsWithSubject(id, request);
    ASSERT_EQ(copies.size(), 1u) << request;
    // The MSGID line may open the text with no "\r" before it. With one put in front, each line
    // can be sought between two "\r", which fails if it was cut, wrapped or joined to another.
    const std::string copy = "\r" + copies[0];
    for (const std::string& line : {kLongMsgId, kLongBodyLine, kLongSeenBy}) {
      EXPECT_NE(copy.find("\r" + line + "\r"), std::string::npos)
          << line.substr(0, 20) << " in\n" << ::testing::PrintToString(copies[0]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, WholeLinesTest, ::testing::Values("F", "J", "S"));

// The areas crashmail tossed hold a source with a line of 300 bytes: each
// of its three copies holds it whole.
TEST(TossedAreaTest, CopiesHoldLongLinesWhole) {
  for (const char* letter : {"J", "F"}) {
    SCOPED_TRACE(letter);
    TempDir dir;
    // /subj changes the area it runs on, so it gets a copy and the fixture stays as it was.
    testing_support::CopyTree(std::string(MENDREL_TESTDATA_DIR) + "/fixtures/peer-tossed",
                              dir.File("tossed"));
    const std::string id = std::string(letter) + dir.File(*letter == 'J' ? "tossed/jam/netmail"
                                                                         : "tossed/msg/");
    // Read before the run, since splitting deletes the sources.
    const std::vector<std::string> sources =
        TextsWithSubject(id, "nodelist.zip pointlist.zip fileecho.lst");
    std::vector<std::string> long_lines;
    for (const std::string& text : sources) {
      for (size_t at = 0; at < text.size();) {
        // A last line without "\r" gives npos, which `min` turns into the end of the text; `at`
        // then lands past the end and the loop stops.
        const size_t end = std::min(text.find('\r', at), text.size());
        if (end - at > 255) long_lines.push_back(text.substr(at, end - at));
        at = end + 1;
      }
    }
    ASSERT_EQ(long_lines.size(), 1u);
    ASSERT_EQ(RunMendrel({id, "/subj"}).exit_code, 0);
    for (const char* request : {"nodelist.zip", "pointlist.zip", "fileecho.lst"}) {
      // An area can hold several messages with the same request as subject, so the copies with the
      // long line are counted, not all copies.
      size_t holding = 0;
      for (const std::string& copy : TextsWithSubject(id, request)) {
        if (("\r" + copy).find("\r" + long_lines[0] + "\r") != std::string::npos) ++holding;
      }
      EXPECT_EQ(holding, 1u) << request;
    }
  }
}

using varkit::jam_test::LayDown;
using varkit::jam_test::RawMessage;
using varkit::jam_test::Subfield;

// The subfields common to the JAM tests, as one string, so that a test can put others before or
// after them.
std::string Names(const std::string& subject) {
  return Subfield(varkit::kJamSenderName, "Anna") + Subfield(varkit::kJamOAddress, "2:5030/4.1") +
         Subfield(varkit::kJamReceiverName, "FileServer") +
         Subfield(varkit::kJamDAddress, "2:5020/1") + Subfield(varkit::kJamSubject, subject);
}

TEST(WholeJamSubjectTest, FourHundredRequestsGiveFourHundredCopies) {
  TempDir dir;
  std::vector<std::string> requests;
  std::string subject;
  for (int i = 0; i < 400; ++i) {
    // Numbers from 1000 to 1399 keep each request at 16 bytes; with 399 spaces the subject comes
    // to 6799 bytes.
    requests.push_back("request-" + std::to_string(1000 + i) + ".zip");
    subject += (i == 0 ? "" : " ") + requests.back();
  }
  ASSERT_GT(subject.size(), 6000u);
  RawMessage m;
  m.subfields = Names(subject) + Subfield(varkit::kJamMsgId, "2:5030/4.1 0000abcd");
  m.text = "Please.\r";
  varkit::jam_test::WriteArea(dir.File("netmail"), LayDown({m}));

  const auto r = RunMendrel({"J" + dir.File("netmail"), "/subj"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const Listing after = ListBase("J" + dir.File("netmail"));
  std::vector<std::string> subjects;
  for (const auto& seen : after.messages) {
    if (!seen.opened) continue;
    subjects.push_back(seen.subject);
    EXPECT_EQ(seen.orig, "2:5030/4.1");
    EXPECT_EQ(seen.dest, "2:5020/1");
  }
  // Comparing whole lists also checks the order of the copies and that the source is gone, since
  // its subject would be one entry too many.
  EXPECT_EQ(subjects, requests);
}

TEST(WholeJamSubjectTest, SubjectAfterALongSubfieldIsReadAndSplit) {
  TempDir dir;
  const std::string long_kludge = LineOf("X-LONG: ", 20000, "k");
  RawMessage m;
  // The long subfield goes first, so the names, addresses and subject are found only by a reader
  // that gets past its 20000 bytes.
  m.subfields = Subfield(varkit::kJamFtsKludge, long_kludge) + Names("a.zip b.zip");
  m.text = "Please.\r";
  varkit::jam_test::WriteArea(dir.File("netmail"), LayDown({m}));
  const std::string id = "J" + dir.File("netmail");

  const auto r = RunMendrel({id, "/subj"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const Listing after = ListBase(id);
  ASSERT_EQ(after.WithSubject("a.zip b.zip").size(), 0u);
  for (const char* request : {"a.zip", "b.zip"}) {
    const auto copies = after.WithSubject(request);
    ASSERT_EQ(copies.size(), 1u) << request;
    EXPECT_EQ(copies[0]->from, "Anna");
    EXPECT_EQ(copies[0]->orig, "2:5030/4.1");
    EXPECT_EQ(copies[0]->dest, "2:5020/1");
    const std::vector<std::string> texts = TextsWithSubject(id, request);
    ASSERT_EQ(texts.size(), 1u);
    // The subfield is stored without the control byte; in the text it is the first line, with
    // "\x01" in front and nothing lost.
    EXPECT_EQ(texts[0].rfind("\x01" + long_kludge + "\r", 0), 0u);
  }
}

// Subfields that reach past the end of the header file: what is there
// reads, but the source is not deleted, and the run says so.
TEST(WholeJamSubjectTest, ASourceReadOnlyInPartStays) {
  TempDir dir;
  RawMessage m;
  m.subfields = Names("a.zip b.zip") + Subfield(varkit::kJamPid, "editor");
  m.text = "Please.\r";
  varkit::jam_test::RawArea area = LayDown({m});
  // The PID was added last, so the cut spares the subject: both requests can still be read, and it
  // is the damage that stops the split.
  area.jhr = area.jhr.substr(0, area.jhr.size() - 3);  // the PID subfield is cut
  varkit::jam_test::WriteArea(dir.File("netmail"), area);
  const std::string id = "J" + dir.File("netmail");

  const auto r = RunMendrel({id, "/subj"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_NE(r.err.find("Unable to split message 1: "), std::string::npos) << r.err;
  const Listing after = ListBase(id);
  EXPECT_EQ(after.WithSubject("a.zip b.zip").size(), 1u);
  // The source still holds both requests, so a copy left beside it would be a duplicate.
  EXPECT_TRUE(after.WithSubject("a.zip").empty());
}

}  // namespace
