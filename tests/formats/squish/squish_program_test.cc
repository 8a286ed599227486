// The built program on copies of the fixture areas: /date changes only the
// written date and its text of the robot's messages, /subj leaves a sound
// area with one message per request.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/coding.h"
#include <varkit/strings.h>
#include "formats/squish/squish_base.h"
#include "support/fixture_json.h"
#include "support/robot_name.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tests/formats/squish/squish_test_util.h"

namespace varkit {
namespace {

using namespace squish_test;
using testing_support::IsRobot;
using testing_support::Json;
using testing_support::JsonParser;
using testing_support::ReadFileBytes;

// Runs the program as a separate process on a temporary copy of a fixture area, then judges it by
// the files it leaves. The parameter names the fixture to copy. The date test compares bytes
// before and after the run, while the subject test works out the expected message count from the
// fixture's listing and reopens the area to check it.
class SquishProgramTest : public testing::TestWithParam<const char*> {};

TEST_P(SquishProgramTest, DateModeChangesOnlyTheDates) {
  TempArea t;
  CopyArea(GetParam(), t);
  const std::string sqd0 = ReadFileBytes(t.sqd());
  const std::string sqi0 = ReadFileBytes(t.sqi());
  const auto result = testing_support::RunMendrel({"S" + t.base(), "/date"});
  ASSERT_EQ(result.exit_code, 0) << result.out;
  const std::string sqd = ReadFileBytes(t.sqd());
  ASSERT_EQ(sqd.size(), sqd0.size());
  EXPECT_EQ(ReadFileBytes(t.sqi()), sqi0);
  std::string masked = sqd;  // sqd with the allowed changes undone
  int redated = 0;
  // Index records are 12 bytes each. The old index serves both data files because it was just
  // shown to be unchanged.
  for (size_t k = 0; k < sqi0.size() / 12; ++k) {
    const int32_t ofs = RecordAt(sqi0, k).ofs;
    const SquishMessageHeader before = MessageAt(sqd0, ofs);
    const SquishMessageHeader after = MessageAt(sqd, ofs);
    if (!IsRobot(DecodeFixedText(before.from, sizeof before.from))) continue;
    ++redated;
    // The binary date has its halves swapped before unpacking. The text must be that same date
    // formatted, with its closing zero filling the 20-byte field, so the two forms cannot drift
    // apart.
    MsgDateTime written;
    UnpackDosTime(SwapHalves(after.date_written), written);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.ftsc_date), 20),
              FormatFtsDate(written) + std::string(1, '\0'));
    // Skips the 28-byte frame header. Within the message header the binary date takes bytes 164 to
    // 167 and the date text 218 to 237, its last 20 bytes.
    const size_t at = static_cast<size_t>(ofs) + 28;
    masked.replace(at + 164, 4, sqd0.substr(at + 164, 4));
    masked.replace(at + 218, 20, sqd0.substr(at + 218, 20));
  }
  // Without this, a fixture with no robot messages would pass with nothing checked.
  EXPECT_GT(redated, 3);
  EXPECT_TRUE(masked == sqd0) << "bytes other than the dates changed";
  EXPECT_AREA_SOUND(t.base());
}

TEST_P(SquishProgramTest, SubjectModeLeavesASoundArea) {
  TempArea t;
  CopyArea(GetParam(), t);
  int32_t expected = 0;
  const std::string listing = ReadFileBytes(FixtureDir(GetParam()) + "/expected.json");
  for (const Json& e : JsonParser::ParseLines(listing)) {
    int32_t words = 0;
    for (uint8_t w = 1; !ExtractWord(w, e["subj"].text, Delimiters(" ")).empty(); ++w) ++words;
    // A three-word subject to the robot counts as 3; a subject of one word or none, or another
    // recipient, counts as 1.
    expected += IsRobot(e["to"].text) && words >= 2 ? words : 1;
  }
  const auto result = testing_support::RunMendrel({"S" + t.base(), "/subj"});
  ASSERT_EQ(result.exit_code, 0) << result.out;
  EXPECT_AREA_SOUND(t.base());
  InstallStreamFactories();
  SquishBase base;
  ASSERT_TRUE(base.Open(t.base()));
  EXPECT_EQ(base.GetCount(), expected);
  // A second run finds nothing more to split.
  base.Close();
  // Taken after the handle above is closed, so a difference can come only from the second run.
  const std::string sqd = ReadFileBytes(t.sqd());
  ASSERT_EQ(testing_support::RunMendrel({"S" + t.base(), "/subj"}).exit_code, 0);
  EXPECT_TRUE(ReadFileBytes(t.sqd()) == sqd);
}

INSTANTIATE_TEST_SUITE_P(Peer, SquishProgramTest, testing::Values("squish", "squish-churn"),
                         FixtureTestName);

}  // namespace
}  // namespace varkit
