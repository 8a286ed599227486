// Areas written by independent FidoNet software read as their own listings
// say, and both modes' walks run on copies of them through two handles.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "formats/jam/jam_base.h"
#include "jam_test_support.h"
#include <varkit/stream_factories.h>
#include "support/byte_fields.h"
#include "support/fixture_json.h"
#include "support/message_text.h"
#include "support/robot_name.h"
#include "support/temp_dir.h"
#include "support/values.h"

namespace varkit {
namespace {

using testing_support::DateTime;
using testing_support::Get32;
using testing_support::IsoDateTime;
using testing_support::IsRobot;
using testing_support::Json;
using testing_support::JsonParser;
using testing_support::Put32;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TextOf;

const std::string kFixtures = std::string(MENDREL_TESTDATA_DIR) + "/fixtures";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\r', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool IsTrailer(const std::string& line) {
  return line.rfind("SEEN-BY: ", 0) == 0 || line.rfind("\x01PATH: ", 0) == 0 ||
         line.rfind("\x01Via ", 0) == 0;
}

// The message text split as the listings show it: kludge lines without their
// 0x01 (sorted), body lines in order, trailing lines (sorted).  Address
// kludges made on reading stand after the body when the message has no other
// kludge line, so kludges are taken from anywhere.
struct Parts {
  std::vector<std::string> kludges, body, trailers;
};

Parts Split(const std::vector<std::string>& lines) {
  Parts parts;
  for (const std::string& line : lines) {
    if (IsTrailer(line)) {
      parts.trailers.push_back(line);
    } else if (!line.empty() && line[0] == 1) {
      parts.kludges.push_back(line.substr(1));
    } else {
      parts.body.push_back(line);
    }
  }
  std::sort(parts.kludges.begin(), parts.kludges.end());
  std::sort(parts.trailers.begin(), parts.trailers.end());
  return parts;
}

class JamFixturesTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallStreamFactories(); }
  void TearDown() override { EXPECT_TRUE(JamAreas().Empty()); }
  TempDir dir_;
};

// The area of a peer-smapi fixture reads as that library's listing says:
// the walk meets its messages in order under the numbers it gives them
// (`uid`, BaseMsgNum + index position: with gaps where deleted slots are).
void ExpectReadsAsListing(const std::string& fixture, const std::string& copy, size_t count,
                          int32_t highest) {
  const std::string dir = kFixtures + fixture;
  const std::vector<Json> expected = JsonParser::ParseLines(ReadFileBytes(dir + "/expected.json"));
  ASSERT_EQ(expected.size(), count);
  Json given;
  ASSERT_TRUE(JsonParser(ReadFileBytes(dir + "/messages.json")).Parse(given));
  // A copy: opening makes the lastread file that area lacks.
  std::filesystem::copy(dir + "/area", copy);
  const std::string jhr = ReadFileBytes(copy + "/netmail.jhr");
  const std::string jdx = ReadFileBytes(copy + "/netmail.jdx");
  JamBase base;
  ASSERT_TRUE(base.Open(copy + "/netmail"));
  base.SetBaseType(0);
  ASSERT_EQ(base.GetCount(), static_cast<int32_t>(count));
  EXPECT_EQ(base.GetHighest(), highest);
  size_t n = 0;
  for (base.Seek(0); base.SeekFound(); base.SeekNext(), ++n) {
    ASSERT_LT(n, expected.size());
    const Json& e = expected[n];
    SCOPED_TRACE("message " + std::to_string(n + 1));
    EXPECT_EQ(base.Current(), static_cast<int32_t>(e["uid"].number));
    // Its header says the same number.
    const uint32_t position = static_cast<uint32_t>(base.Current()) - Get32(jhr, 20);
    EXPECT_EQ(Get32(jhr, Get32(jdx, position * 8 + 4) + 48), static_cast<uint32_t>(base.Current()));
    ASSERT_TRUE(base.OpenMessage());
    EXPECT_EQ(base.GetFrom(), e["from"].text);
    EXPECT_EQ(base.GetTo(), e["to"].text);
    EXPECT_EQ(base.GetSubject(), e["subj"].text);
    FtnAddress from, to;
    base.GetFromAndToAddress(from, to);
    EXPECT_EQ(FormatAddress4D(from), e["orig"].text);
    EXPECT_EQ(FormatAddress4D(to), e["dest"].text);
    MsgDateTime dt;
    base.GetWrittenDateTime(dt);
    EXPECT_EQ(IsoDateTime(dt), e["date_written"].text);
    // Where the message had no arrived date, that library stored its own
    // clock and listed it a second apart: compare only given dates.  The
    // messages as given are in the order of their uids.
    const Json& as_given = given["messages"][static_cast<size_t>(e["uid"].number) - 1];
    if (as_given["date_arrived"].kind == Json::kString) {
      base.GetArrivedDateTime(dt);
      EXPECT_EQ(IsoDateTime(dt), e["date_arrived"].text);
    }
    // `attr` of the listing is that library's own numbering, not JAM bits.
    Parts ours = Split(Lines(TextOf(base)));
    Parts theirs = Split(Lines(e["body"].text));
    bool has_msgid = false;
    for (const Json& k : e["kludges"].items) {
      has_msgid |= k.text.rfind("MSGID: ", 0) == 0;
      // That library lists the time-zone subfield as "TZUTC x"; it travels
      // here as its own line, so that copies store it as that subfield again.
      if (k.text.rfind("TZUTC: ", 0) == 0) {
        theirs.kludges.push_back("TZUTCINFO: " + k.text.substr(7));
        continue;
      }
      // That library shows the flags subfield as "FLAGS x"; this one, like
      // the format's own description, as "FLAGS: x".
      if (k.text.rfind("FLAGS ", 0) == 0) {
        theirs.kludges.push_back("FLAGS: " + k.text.substr(6));
        continue;
      }
      theirs.kludges.push_back(k.text);
    }
    std::sort(theirs.kludges.begin(), theirs.kludges.end());
    if (!has_msgid) {
      // Reading makes a MSGID line where the message has none.
      std::erase_if(ours.kludges, [](const std::string& k) { return k.rfind("MSGID: ", 0) == 0; });
    }
    EXPECT_EQ(ours.kludges, theirs.kludges);
    EXPECT_EQ(ours.body, theirs.body);
    EXPECT_EQ(ours.trailers, theirs.trailers);
  }
  EXPECT_EQ(n, count);
}

TEST_F(JamFixturesTest, PeerLibraryAreaReadsAsItsListing) {
  ExpectReadsAsListing("/peer-smapi/jam", dir_.File("area"), 40, 41);
}

// Written by the same library with messages deleted as every other JAM
// software deletes them: 44 records, 8 of them deleted slots.
TEST_F(JamFixturesTest, PeerLibraryAreaWithDeletedSlotsReadsAsItsListing) {
  ExpectReadsAsListing("/peer-smapi/jam-churn", dir_.File("area"), 36, 45);
}

struct WalkResult {
  int processed = 0;
  int matched = 0;
};

// The patcher's subject split, through two handles on one area: the first
// walks, reads and kills, the second creates.
WalkResult SplitWalk(const std::string& area) {
  WalkResult r;
  JamBase source;
  JamBase target;
  EXPECT_TRUE(source.Open(area));
  EXPECT_TRUE(target.Open(area));
  source.SetBaseType(0);
  for (source.Seek(0); source.SeekFound(); source.SeekNext()) {
    if (!source.OpenMessage()) continue;
    ++r.processed;
    std::string subject = source.GetSubject();
    subject.erase(subject.find_last_not_of(' ') + 1);
    subject.erase(0, std::min(subject.size(), subject.find_first_not_of(' ')));
    if (!IsRobot(source.GetTo()) || subject.find(' ') == std::string::npos) {
      source.CloseMessage();
      continue;
    }
    ++r.matched;
    std::vector<std::string> requests;
    for (size_t at = 0; at < subject.size();) {
      const size_t start = subject.find_first_not_of(' ', at);
      if (start == std::string::npos) break;
      const size_t end = std::min(subject.find(' ', start), subject.size());
      requests.push_back(subject.substr(start, end - start));
      at = end;
    }
    for (const std::string& request : requests) {
      EXPECT_TRUE(target.CreateMessage());
      source.SetTextPos(0);
      while (!source.EndOfText()) target.PutString(source.GetString());
      target.SetFrom(source.GetFrom());
      target.SetTo(source.GetTo());
      target.SetSubject(request);
      FtnAddress from, to;
      source.GetFromAndToAddress(from, to);
      target.SetFromAndToAddress(from, to, false);
      MsgDateTime dt;
      source.GetWrittenDateTime(dt);
      target.SetWrittenDateTime(dt);
      source.GetArrivedDateTime(dt);
      target.SetArrivedDateTime(dt);
      for (uint32_t mask = 1; mask <= 0x8000; mask <<= 1) {
        target.SetAttribute(mask, source.GetAttribute(mask));
      }
      EXPECT_TRUE(target.WriteMessage());
      target.CloseMessage();
    }
    source.CloseMessage();
    source.KillMessage();
  }
  return r;
}

// The area left behind is whole and numbered as other JAM software numbers
// it: `records` index records, of which `live` are not deleted slots (and
// ActiveMsgs counts those), each live one at a header inside the file whose
// MessageNumber is BaseMsgNum + its position and which has no deleted bit.
void ExpectWholeArea(const std::string& base, uint32_t records, uint32_t live) {
  const std::string jhr = ReadFileBytes(base + ".jhr");
  const std::string jdx = ReadFileBytes(base + ".jdx");
  EXPECT_EQ(Get32(jhr, 12), live);
  ASSERT_EQ(jdx.size(), records * 8u);
  uint32_t seen = 0;
  for (uint32_t i = 0; i < records; ++i) {
    const uint32_t offset = Get32(jdx, i * 8 + 4);
    if (offset == kJamNone) {
      EXPECT_EQ(Get32(jdx, i * 8), kJamNone) << i;
      continue;
    }
    ++seen;
    ASSERT_LE(offset + 76u, jhr.size()) << i;
    EXPECT_EQ(jhr.substr(offset, 4), std::string("JAM\0", 4)) << i;
    EXPECT_EQ(Get32(jhr, offset + 48), Get32(jhr, 20) + i) << i;
    const uint32_t attribute = Get32(jhr, offset + 52);
    EXPECT_EQ(attribute & kJamMsgDeleted, 0u) << i;
    // Also the messages made through the handle without a type of its own.
    EXPECT_EQ(attribute & (kJamMsgTypeNet | kJamMsgTypeEcho | kJamMsgTypeLocal), kJamMsgTypeNet)
        << i;
  }
  EXPECT_EQ(seen, live);
}

TEST_F(JamFixturesTest, SubjectSplitOnBothPeerAreas) {
  struct Case {
    const char* area;
    const char* manifest;
  } cases[] = {{"/peer-smapi/jam/area", "/peer-smapi/jam/manifest.json"},
               {"/peer-tossed/jam", "/peer-tossed/manifest.json"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area);
    const std::string copy = dir_.File(std::to_string(&c - cases));
    std::filesystem::copy(kFixtures + c.area, copy);
    Json manifest;
    ASSERT_TRUE(JsonParser(ReadFileBytes(kFixtures + c.manifest)).Parse(manifest));
    int splits = 0;
    int requests = 0;
    std::multiset<std::string> wanted;
    for (const Json& m : manifest["messages"].items) {
      const Json& expect = m.Has("expect") ? m["expect"] : m;
      const bool split = expect.Has("split_by_subj") ? expect["split_by_subj"].boolean
                                                     : expect["subj_mode_target"].boolean;
      if (!split) continue;
      ++splits;
      for (const Json& r : expect["requests"].items) {
        ++requests;
        if (r.bytes) wanted.insert(r.text);
      }
    }
    ASSERT_GT(splits, 0);

    const WalkResult r = SplitWalk(copy + "/netmail");
    EXPECT_EQ(r.matched, splits);
    // The walk reaches the new messages too: each holds one request.
    EXPECT_EQ(r.processed, 40 + requests);
    const uint32_t count = static_cast<uint32_t>(40 - splits + requests);
    ExpectWholeArea(copy + "/netmail", static_cast<uint32_t>(40 + requests), count);

    JamBase base;
    ASSERT_TRUE(base.Open(copy + "/netmail"));
    std::multiset<std::string> subjects;
    int read = 0;
    for (base.Seek(0); base.SeekFound(); base.SeekNext()) {
      ASSERT_TRUE(base.OpenMessage());
      ++read;
      subjects.insert(base.GetSubject());
    }
    EXPECT_EQ(read, static_cast<int>(count));
    for (const std::string& w : wanted) {
      EXPECT_GE(subjects.count(w), wanted.count(w)) << w;
    }
  }
}

TEST_F(JamFixturesTest, DateModeChangesOnlyWrittenDatesAndTheCounter) {
  int k = 0;
  for (const char* area :
       {"/peer-smapi/jam/area", "/peer-smapi/jam-churn/area", "/peer-tossed/jam"}) {
    SCOPED_TRACE(area);
    const std::string copy = dir_.File(std::to_string(k++));
    std::filesystem::copy(kFixtures + area, copy);
    const std::string base_path = copy + "/netmail";
    const std::string jhr = ReadFileBytes(base_path + ".jhr");
    const std::string jdx = ReadFileBytes(base_path + ".jdx");
    const std::string jdt = ReadFileBytes(base_path + ".jdt");
    const MsgDateTime when = DateTime(2030, 1, 2);
    std::string expected = jhr;
    int matched = 0;
    {
      JamBase source;
      JamBase target;
      ASSERT_TRUE(source.Open(base_path));
      ASSERT_TRUE(target.Open(base_path));
      source.SetBaseType(0);
      for (source.Seek(0); source.SeekFound(); source.SeekNext()) {
        ASSERT_TRUE(source.OpenMessage());
        if (IsRobot(source.GetFrom())) {
          ++matched;
          source.SetWrittenDateTime(when);
          ASSERT_TRUE(source.WriteMessage());
          const uint32_t offset = Get32(jdx, (source.Current() - Get32(jhr, 20)) * 8 + 4);
          Put32(expected, offset + 36, DateTimeToUnix(when));
        }
        source.CloseMessage();
      }
    }
    ASSERT_GT(matched, 0);
    Put32(expected, 8, Get32(jhr, 8) + matched);
    EXPECT_TRUE(ReadFileBytes(base_path + ".jhr") == expected);
    EXPECT_TRUE(ReadFileBytes(base_path + ".jdx") == jdx);
    EXPECT_TRUE(ReadFileBytes(base_path + ".jdt") == jdt);
  }
}

}  // namespace
}  // namespace varkit
