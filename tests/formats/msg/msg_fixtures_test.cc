// The *.MSG directories written by independent FidoNet software read as
// their writers listed them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <varkit/address.h>
#include <varkit/datetime.h>
#include "formats/msg/msg_base.h"
#include <varkit/stream_factories.h>
#include "support/fixture_json.h"
#include "support/temp_dir.h"
#include "support/values.h"

namespace varkit {
namespace {

using testing_support::DateTime;
using testing_support::IsoDateTime;
using testing_support::Json;
using testing_support::JsonParser;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

const std::string kFixtures = std::string(MENDREL_TESTDATA_DIR) + "/fixtures";

std::string Hex8(uint32_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08x", v);
  return text;
}

// The attribute word as the library's sixteen values show it; bit 0x0400
// of the word has no library value.
uint32_t AttributeWord(MessageBase& base) {
  uint32_t word = 0;
  for (uint32_t value = 1; value <= 0x8000; value <<= 1) {
    if (!base.GetAttribute(value)) continue;
    word |= value <= 0x0200 ? value : value << 1;
  }
  return word;
}

// The text split as both listings split it: the leading kludge lines
// (without their byte 1), then everything after them.
struct SplitText {
  std::vector<std::string> kludges;
  std::string rest;
};

SplitText Split(MessageBase& base) {
  SplitText split;
  base.SetTextPos(0);
  while (!base.EndOfText()) {
    const int32_t start = base.GetTextPos();
    const std::string line = base.GetString();
    if (line.empty() || line[0] != 1) {
      base.SetTextPos(start);
      break;
    }
    split.kludges.push_back(line.substr(1));
  }
  const int32_t start = base.GetTextPos();
  split.rest.resize(static_cast<size_t>(base.GetTextSize() - start));
  if (!split.rest.empty()) base.ReadText(split.rest.data(), static_cast<uint16_t>(split.rest.size()));
  return split;
}

std::vector<std::string> Strings(const Json& array) {
  std::vector<std::string> out;
  for (const Json& item : array.items) out.push_back(item.text);
  return out;
}

// That library shows control characters of names and subjects as blanks.
std::string ControlsAsBlanks(std::string s) {
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return s;
}

// Texts of that listing decoded from code page 866 are no byte strings and
// are not compared.
void ExpectBytes(const std::string& actual, const Json& listed) {
  if (listed.bytes) {
    EXPECT_EQ(actual, listed.text);
  }
}

class MsgFixtureTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallStreamFactories(); }
};

TEST_F(MsgFixtureTest, AreaWrittenByAnIndependentLibrary) {
  const std::string dir = kFixtures + "/peer-smapi/msg";
  const std::vector<Json> listing = JsonParser::ParseLines(ReadFileBytes(dir + "/expected.json"));
  ASSERT_EQ(listing.size(), 40u);

  MsgBase base;
  ASSERT_TRUE(base.Open(dir + "/area"));
  EXPECT_EQ(base.GetCount(), 40);
  base.Seek(0);
  for (const Json& m : listing) {
    const int32_t n = static_cast<int32_t>(m["n"].number);
    SCOPED_TRACE("message " + std::to_string(n));
    ASSERT_EQ(base.Current(), n);
    ASSERT_TRUE(base.OpenMessage());
    EXPECT_EQ(ControlsAsBlanks(base.GetFrom()), m["from"].text);
    EXPECT_EQ(ControlsAsBlanks(base.GetTo()), m["to"].text);
    EXPECT_EQ(ControlsAsBlanks(base.GetSubject()), m["subj"].text);
    FtnAddress from, to;
    base.GetFromAndToAddress(from, to);
    EXPECT_EQ(FormatAddress4D(from), m["orig"].text);
    EXPECT_EQ(FormatAddress4D(to), m["dest"].text);
    MsgDateTime written, arrived;
    base.GetWrittenDateTime(written);
    base.GetArrivedDateTime(arrived);
    EXPECT_EQ(IsoDateTime(written), m["date_written"].text);
    // A message stored without an arrived date (a zero stamp) is listed with
    // its written date there.
    EXPECT_EQ(IsoDateTime(arrived.Month == 0 ? written : arrived), m["date_arrived"].text);
    EXPECT_EQ(Hex8(AttributeWord(base)), m["attr"].text);
    const SplitText text = Split(base);
    EXPECT_EQ(text.kludges, Strings(m["kludges"]));
    EXPECT_EQ(text.rest, m["body"].text);
    EXPECT_TRUE(base.CloseMessage());
    base.SeekNext();
  }
  EXPECT_FALSE(base.SeekFound());
}

TEST_F(MsgFixtureTest, DirectoryTossedByAnIndependentTosser) {
  const std::string dir = kFixtures + "/peer-tossed";
  Json view;
  ASSERT_TRUE(JsonParser(ReadFileBytes(dir + "/peer-view-msg.json")).Parse(view));
  const Json& messages = view["messages"];
  ASSERT_EQ(messages.items.size(), 40u);

  MsgBase base;
  ASSERT_TRUE(base.Open(dir + "/msg"));
  EXPECT_EQ(base.GetCount(), 40);
  EXPECT_EQ(base.GetHighest(), 41);
  for (const Json& m : messages.items) {
    const int32_t n = static_cast<int32_t>(m["number"].number);
    SCOPED_TRACE("message " + std::to_string(n));
    base.SeekUid(n);
    ASSERT_TRUE(base.OpenMessage());
    const Json& header = m["header"];
    ExpectBytes(base.GetFrom(), header["from"]);
    ExpectBytes(base.GetTo(), header["to"]);
    ExpectBytes(base.GetSubject(), header["subject"]);
    FtnAddress from, to;
    base.GetFromAndToAddress(from, to);
    EXPECT_EQ(FormatAddress4D(from), m["orig"].text);
    EXPECT_EQ(FormatAddress4D(to), m["dest"].text);
    MsgDateTime written;
    base.GetWrittenDateTime(written);
    EXPECT_EQ(FormatFtsDate(written), header["date"].text);
    EXPECT_EQ(AttributeWord(base), static_cast<uint32_t>(header["attr"].number));
    EXPECT_EQ(base.GetRead(), header["times_read"].number != 0);

    // Kludge lines, Via lines and body lines, wherever they stand.
    std::vector<std::string> kludges, vias, body;
    base.SetTextPos(0);
    std::vector<char> buffer(KludgeBufferSize);
    while (!base.EndOfText()) {
      base.GetStringZ(buffer.data(), KludgeBufferSize);  // whole lines, also long ones
      const std::string line = buffer.data();
      if (line.rfind("\x01Via", 0) == 0) {
        vias.push_back(line.substr(1));
      } else if (!line.empty() && line[0] == 1) {
        kludges.push_back(line.substr(1));
      } else {
        body.push_back(line);
      }
    }
    EXPECT_EQ(kludges, Strings(m["kludges"]));
    EXPECT_EQ(vias, Strings(m["via_lines"]));
    bool body_is_bytes = true;
    for (const Json& line : m["body_lines"].items) body_is_bytes = body_is_bytes && line.bytes;
    if (body_is_bytes) {  // a listing decoded from code page 866 holds no bytes
      EXPECT_EQ(body, Strings(m["body_lines"]));
    }
    EXPECT_TRUE(base.CloseMessage());
  }
}

// Every file of both directories, with the garbage their writers left
// behind the zero bytes of the name fields: written back unchanged it keeps
// every byte; with a new written date only the date bytes differ.
TEST_F(MsgFixtureTest, RewritingKeepsEveryByteButTheDate) {
  for (const char* area : {"/peer-smapi/msg/area", "/peer-tossed/msg"}) {
    SCOPED_TRACE(area);
    TempDir copy;
    std::filesystem::copy(kFixtures + area, copy.path());
    ASSERT_EQ(copy.Names().size(), 40u);
    const MsgDateTime now = DateTime(2025, 7, 4);
    for (bool new_date : {false, true}) {
      MsgBase base;
      ASSERT_TRUE(base.Open(copy.path()));
      for (base.Seek(0); base.SeekFound(); base.SeekNext()) {
        ASSERT_TRUE(base.OpenMessage());
        if (new_date) base.SetWrittenDateTime(now);
        ASSERT_TRUE(base.WriteMessage());
        ASSERT_TRUE(base.CloseMessage());
      }
      for (const std::string& name : copy.Names()) {
        const std::string before = ReadFileBytes(kFixtures + area + "/" + name);
        const std::string after = ReadFileBytes(copy.File(name));
        ASSERT_EQ(after.size(), before.size()) << name;
        for (size_t i = 0; i < after.size(); ++i) {
          const bool date_byte = (i >= 144 && i < 164) || (i >= 176 && i < 180);
          if (!new_date || !date_byte) {
            ASSERT_EQ(after[i], before[i]) << name << " byte " << i;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace varkit
