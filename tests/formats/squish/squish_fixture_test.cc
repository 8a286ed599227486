// The areas written by an independent message-base library: read back as
// that library lists them, and changed by both kinds of work the patcher
// does, after which the area is still sound.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <varkit/strings.h>
#include "formats/squish/squish_base.h"
#include "support/byte_fields.h"
#include "support/fixture_json.h"
#include "support/message_text.h"
#include "support/robot_name.h"
#include "support/temp_dir.h"
#include "support/values.h"
#include "tests/formats/squish/squish_test_util.h"

namespace varkit {
namespace {

using namespace squish_test;
using testing_support::DateTime;
using testing_support::IsoDateTime;
using testing_support::IsRobot;
using testing_support::Json;
using testing_support::JsonParser;
using testing_support::Put32;
using testing_support::ReadFileBytes;
using testing_support::TextOf;

// The parameter names a stored fixture area. Each test works on a temporary copy, so the fixture
// itself stays as it was.
class SquishFixtureTest : public testing::TestWithParam<const char*> {};

// Walks the area and the peer's listing in step, so a missing message, an extra one or a changed
// order fails as surely as a wrong field.
TEST_P(SquishFixtureTest, ReadsWhatThePeerListed) {
  TempArea t;
  CopyArea(GetParam(), t);
  EXPECT_AREA_SOUND(t.base());
  const std::vector<Json> listing =
      JsonParser::ParseLines(ReadFileBytes(FixtureDir(GetParam()) + "/expected.json"));
  ASSERT_FALSE(listing.empty());
  const std::string sqd = ReadFileBytes(t.sqd());
  SquishBase base;
  ASSERT_TRUE(base.Open(t.base()));
  EXPECT_EQ(base.GetCount(), static_cast<int32_t>(listing.size()));
  base.Seek(0);
  for (const Json& e : listing) {
    const int32_t n = static_cast<int32_t>(e["n"].number);
    ASSERT_TRUE(base.SeekFound()) << n;
    EXPECT_EQ(base.Current(), static_cast<int32_t>(e["uid"].number)) << n;
    ASSERT_TRUE(base.OpenMessage()) << n;
    EXPECT_EQ(base.GetFrom(), e["from"].text) << n;
    EXPECT_EQ(base.GetTo(), e["to"].text) << n;
    EXPECT_EQ(base.GetSubject(), e["subj"].text) << n;
    FtnAddress from, to;
    base.GetFromAndToAddress(from, to);
    EXPECT_EQ(FormatAddress4D(from), e["orig"].text) << n;
    EXPECT_EQ(FormatAddress4D(to), e["dest"].text) << n;
    MsgDateTime written, arrived;
    base.GetWrittenDateTime(written);
    base.GetArrivedDateTime(arrived);
    EXPECT_EQ(IsoDateTime(written), e["date_written"].text) << n;
    // The listing holds null where it gives no arrival date; there is nothing to compare then.
    if (e["date_arrived"].kind != Json::kNull) {
      EXPECT_EQ(IsoDateTime(arrived), e["date_arrived"].text) << n;
    }
    char attr[16];
    // The raw attribute word is read from the file: CurrentUid is a byte offset, so dividing by 12
    // gives the index record, and its ofs leads to the message in the data file.
    const int32_t ofs = RecordAt(ReadFileBytes(t.sqi()), base.CurrentUid() / 12).ofs;
    std::snprintf(attr, sizeof attr, "0x%08x", MessageAt(sqd, ofs).attr);
    EXPECT_EQ(attr, e["attr"].text) << n;
    std::string text;
    // The listing keeps control lines apart from the body. In the stored text each starts with
    // byte 1 and ends with a carriage return, and all of them come before the body.
    for (const Json& k : e["kludges"].items) text += "\x01" + k.text + "\r";
    text += e["body"].text;
    EXPECT_EQ(TextOf(base), text) << n;
    base.SeekNext();
  }
  EXPECT_FALSE(base.SeekFound());
}

// The date mode's work: open, set the written date, write.  Only the
// date_written field and the ftsc_date text of those messages change.
TEST_P(SquishFixtureTest, NewWrittenDateChangesOnlyTheDateBytes) {
  TempArea t;
  CopyArea(GetParam(), t);
  const std::string sqd0 = ReadFileBytes(t.sqd());
  const std::string sqi0 = ReadFileBytes(t.sqi());
  // The expected file is the original with the date bytes patched in, so a write that disturbs
  // anything else, the area header included, fails the comparison.
  std::string expected = sqd0;
  // Packed time counts seconds in steps of two, so the 20 here is stored without loss.
  const MsgDateTime now = DateTime(2026, 12, 22, 13, 51, 20);
  int changed = 0;
  {
    SquishBase base;
    ASSERT_TRUE(base.Open(t.base()));
    for (base.Seek(0); base.SeekFound(); base.SeekNext()) {
      ASSERT_TRUE(base.OpenMessage());
      if (!IsRobot(base.GetFrom())) continue;
      base.SetWrittenDateTime(now);
      ASSERT_TRUE(base.WriteMessage());
      // The record points at the frame, and the message header starts 28 bytes later, behind the
      // frame header. The old index still serves because this kind of write moves no frame.
      const size_t ofs = static_cast<size_t>(RecordAt(sqi0, base.CurrentUid() / 12).ofs) + 28;
      Put32(expected, ofs + 164, SwapHalves(PackDosTime(now)));
      // The explicit length of 20 keeps the zero after the 19 characters.
      expected.replace(ofs + 218, 20, std::string("22 Dec 26  13:51:20\0", 20));
      ++changed;
    }
  }
  // Without this, an area with no matching sender would pass having tested nothing.
  EXPECT_GT(changed, 3);
  EXPECT_TRUE(ReadFileBytes(t.sqd()) == expected);
  EXPECT_EQ(ReadFileBytes(t.sqi()), sqi0);
  EXPECT_AREA_SOUND(t.base());
}

// The subject mode's work through two handles on the one area: one walks,
// reads and deletes, the other writes one copy per request.
TEST_P(SquishFixtureTest, SplitThroughTwoHandles) {
  TempArea t;
  CopyArea(GetParam(), t);
  int32_t expected_count = 0;
  std::vector<std::pair<std::string, std::string>> expected_new;  // subject, text
  {
    SquishBase source;
    SquishBase target;
    ASSERT_TRUE(source.Open(t.base()));
    ASSERT_TRUE(target.Open(t.base()));
    // Taken before any copy is written, so a higher UMSGID marks a message as a copy.
    const int32_t highest = source.GetHighest();
    expected_count = source.GetCount();
    for (source.Seek(0); source.SeekFound(); source.SeekNext()) {
      ASSERT_TRUE(source.OpenMessage());
      // The walk meets the copies too (they are appended); one request each.
      if (source.Current() > highest) {
        EXPECT_EQ(source.GetSubject().find(' '), std::string::npos);
      }
      std::vector<std::string> requests;
      for (uint8_t w = 1;; ++w) {
        std::string word = ExtractWord(w, source.GetSubject(), Delimiters(" "));
        if (word.empty()) break;
        requests.push_back(word);
      }
      // This also ends the walk: a copy has a single request and is passed over. If one request
      // were enough, each copy would produce another and the loop would not finish.
      if (!IsRobot(source.GetTo()) || requests.size() < 2) {
        continue;
      }
      const std::string text = TextOf(source);
      for (const std::string& request : requests) {
        ASSERT_TRUE(target.CreateMessage());
        ReplaceText(target, text);
        target.SetFrom(source.GetFrom());
        target.SetTo(source.GetTo());
        target.SetSubject(request);
        FtnAddress from, to;
        source.GetFromAndToAddress(from, to);
        target.SetFromAndToAddress(from, to, false);
        ASSERT_TRUE(target.WriteMessage());
        // Notes the text the target holds after the write, which is what the area is compared with
        // later.
        expected_new.emplace_back(request, TextOf(target));
      }
      // The original goes after all its copies are stored, so a failed write leaves the request in
      // the area.
      ASSERT_TRUE(source.KillMessage());
      // Three requests add three messages and remove one, a gain of two.
      expected_count += static_cast<int32_t>(requests.size()) - 1;
    }
    EXPECT_EQ(source.GetCount(), expected_count);
    // Both handles must agree, although one did the deleting and the other the writing.
    EXPECT_EQ(target.GetCount(), expected_count);
  }
  EXPECT_FALSE(expected_new.empty());
  EXPECT_AREA_SOUND(t.base());
  EXPECT_TRUE(SquishAreas().Empty());
  // The copies follow the surviving originals, in the order written.
  SquishBase base;
  ASSERT_TRUE(base.Open(t.base()));
  EXPECT_EQ(base.GetCount(), expected_count);
  // The copies take up the end of the index. With 10 messages of which 4 are new, the first copy
  // is record 6, at byte 72.
  const int32_t first_new = expected_count - static_cast<int32_t>(expected_new.size());
  base.SeekUid(first_new * 12);
  for (const auto& [subject, text] : expected_new) {
    ASSERT_TRUE(base.SeekFound());
    ASSERT_TRUE(base.OpenMessage());
    EXPECT_EQ(base.GetSubject(), subject);
    EXPECT_EQ(TextOf(base), text);
    base.SeekNext();
  }
  EXPECT_FALSE(base.SeekFound());
}

// Runs every test above once for each of the two areas.
INSTANTIATE_TEST_SUITE_P(Peer, SquishFixtureTest, testing::Values("squish", "squish-churn"),
                         FixtureTestName);

}  // namespace
}  // namespace varkit
