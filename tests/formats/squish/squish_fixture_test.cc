// The areas written by an independent message-base library: read back as
// that library lists them, and changed by both kinds of work the patcher
// does, after which the area is still sound.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "common/strings.h"
#include "formats/squish/squish_base.h"
#include "tests/formats/squish/squish_listing.h"
#include "tests/formats/squish/squish_test_util.h"

namespace varkit {
namespace {

using namespace squish_test;

std::string FixtureDir(const std::string& name) {
  return std::string(MENDREL_TESTDATA_DIR) + "/fixtures/peer-smapi/" + name;
}

// A copy of the fixture's area in t, named netmail.*.
void CopyArea(const std::string& name, const TempArea& t) {
  for (const char* ext : {"sqd", "sqi"}) {
    std::filesystem::copy_file(FixtureDir(name) + "/area/netmail." + ext,
                               t.file(std::string("netmail.") + ext));
  }
}

std::string DateText(const MsgDateTime& d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", d.Year, d.Month, d.Day, d.Hour,
                d.Minute, d.Second);
  return buf;
}

std::string Lower(std::string s) {
  for (char& c : s) c = LowerChar(c);
  return s;
}

class SquishFixtureTest : public testing::TestWithParam<const char*> {};

TEST_P(SquishFixtureTest, ReadsWhatThePeerListed) {
  TempArea t;
  CopyArea(GetParam(), t);
  EXPECT_AREA_SOUND(t.base());
  const std::vector<ListingEntry> listing =
      ReadListing(ReadBytes(FixtureDir(GetParam()) + "/expected.json"));
  ASSERT_FALSE(listing.empty());
  const std::string sqd = ReadBytes(t.sqd());
  SquishBase base;
  ASSERT_TRUE(base.Open(t.base()));
  EXPECT_EQ(base.GetCount(), static_cast<int32_t>(listing.size()));
  base.Seek(0);
  for (const ListingEntry& e : listing) {
    const std::string n = e.text.at("n");
    ASSERT_TRUE(base.SeekFound()) << n;
    EXPECT_EQ(std::to_string(base.Current()), e.text.at("uid")) << n;
    ASSERT_TRUE(base.OpenMessage()) << n;
    EXPECT_EQ(base.GetFrom(), e.text.at("from")) << n;
    EXPECT_EQ(base.GetTo(), e.text.at("to")) << n;
    EXPECT_EQ(base.GetSubject(), e.text.at("subj")) << n;
    FtnAddress from, to;
    base.GetFromAndToAddress(from, to);
    EXPECT_EQ(FormatAddress4D(from), e.text.at("orig")) << n;
    EXPECT_EQ(FormatAddress4D(to), e.text.at("dest")) << n;
    MsgDateTime written, arrived;
    base.GetWrittenDateTime(written);
    base.GetArrivedDateTime(arrived);
    EXPECT_EQ(DateText(written), e.text.at("date_written")) << n;
    if (e.text.at("date_arrived") != "null") {
      EXPECT_EQ(DateText(arrived), e.text.at("date_arrived")) << n;
    }
    char attr[16];
    const int32_t ofs = RecordAt(ReadBytes(t.sqi()), base.CurrentUid() / 12).ofs;
    std::snprintf(attr, sizeof attr, "0x%08x", MessageAt(sqd, ofs).attr);
    EXPECT_EQ(attr, e.text.at("attr")) << n;
    std::string text;
    for (const std::string& k : e.lists.at("kludges")) text += "\x01" + k + "\r";
    text += e.text.at("body");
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
  const std::string sqd0 = ReadBytes(t.sqd());
  const std::string sqi0 = ReadBytes(t.sqi());
  std::string expected = sqd0;
  MsgDateTime now;
  now.Year = 2026;
  now.Month = 12;
  now.Day = 22;
  now.Hour = 13;
  now.Minute = 51;
  now.Second = 20;
  int changed = 0;
  {
    SquishBase base;
    ASSERT_TRUE(base.Open(t.base()));
    for (base.Seek(0); base.SeekFound(); base.SeekNext()) {
      ASSERT_TRUE(base.OpenMessage());
      if (Lower(base.GetFrom()).find("fileserver") == std::string::npos) continue;
      base.SetWrittenDateTime(now);
      ASSERT_TRUE(base.WriteMessage());
      const size_t ofs = static_cast<size_t>(RecordAt(sqi0, base.CurrentUid() / 12).ofs) + 28;
      PutField32(expected, ofs + 164, SwapHalves(PackDosTime(now)));
      expected.replace(ofs + 218, 20, std::string("22 Dec 26  13:51:20\0", 20));
      ++changed;
    }
  }
  EXPECT_GT(changed, 3);
  EXPECT_TRUE(ReadBytes(t.sqd()) == expected);
  EXPECT_EQ(ReadBytes(t.sqi()), sqi0);
  EXPECT_AREA_SOUND(t.base());
}

// The subject mode's work through two handles on the one area: one walks,
// reads and deletes, the other writes one copy per request.
TEST_P(SquishFixtureTest, SplitThroughTwoHandles) {
  TempArea t;
  CopyArea(GetParam(), t);
  const std::vector<ListingEntry> listing =
      ReadListing(ReadBytes(FixtureDir(GetParam()) + "/expected.json"));
  int32_t expected_count = 0;
  std::vector<std::pair<std::string, std::string>> expected_new;  // subject, text
  {
    SquishBase source;
    SquishBase target;
    ASSERT_TRUE(source.Open(t.base()));
    ASSERT_TRUE(target.Open(t.base()));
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
      if (Lower(source.GetTo()).find("fileserver") == std::string::npos || requests.size() < 2) {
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
        expected_new.emplace_back(request, TextOf(target));
      }
      ASSERT_TRUE(source.KillMessage());
      expected_count += static_cast<int32_t>(requests.size()) - 1;
    }
    EXPECT_EQ(source.GetCount(), expected_count);
    EXPECT_EQ(target.GetCount(), expected_count);
  }
  EXPECT_FALSE(expected_new.empty());
  EXPECT_AREA_SOUND(t.base());
  EXPECT_TRUE(SquishAreas().Empty());
  // The copies follow the surviving originals, in the order written.
  SquishBase base;
  ASSERT_TRUE(base.Open(t.base()));
  EXPECT_EQ(base.GetCount(), expected_count);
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

INSTANTIATE_TEST_SUITE_P(Peer, SquishFixtureTest, testing::Values("squish", "squish-churn"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace varkit
