// The one-pass making of the address lines against the kludge operations it
// stands in for: wherever it takes a text, the bytes must be the same.
#include "formats/jam/jam_address_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <varkit/address.h>
#include "formats/jam/jam_base.h"
#include "jam_test_support.h"
#include <varkit/stream_factories.h>

namespace varkit {
namespace {

using jam_test::RawMessage;
using jam_test::Subfield;

const std::string kFixtures = std::string(MENDREL_TESTDATA_DIR) + "/fixtures";

FtnAddress Address(int16_t zone, int16_t net, int16_t node, int16_t point) {
  FtnAddress a;
  a.zone = zone;
  a.net = net;
  a.node = node;
  a.point = point;
  return a;
}

std::string StreamText(Stream& s) {
  std::string out(static_cast<size_t>(s.GetSize()), '\0');
  s.Seek(0);
  s.Read(out.data(), static_cast<uint16_t>(out.size()));
  return out;
}

// The serial of a MSGID line comes from the clock where the text has none:
// two makings differ in it and in nothing else.
std::string MaskSerial(std::string text) {
  const size_t line = text.find("\x01" "MSGID: ");
  if (line == std::string::npos) return text;
  const size_t blank = text.find(' ', line + 8);
  const size_t end = std::min(text.find('\r', line), text.size());
  if (blank < end) text = text.substr(0, blank + 1) + "#" + text.substr(end);
  return text;
}

// What the kludge operations make of the text.
std::string Reference(const std::string& text, const FtnAddress& orig, const FtnAddress& dest,
                      bool netmail) {
  std::unique_ptr<Stream> stream = NewMemoryStream(0);
  stream->Write(text.data(), static_cast<uint16_t>(text.size()));
  StreamReaderBase base(stream.get());
  base.SetBaseFlag(BaseNetmail, netmail);
  if (orig.zone != 0) base.SetFromAddress(orig, false);
  if (dest.zone != 0) base.SetToAddress(dest);
  return StreamText(*stream);
}

class JamAddressLinesTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallStreamFactories(); }
  void TearDown() override {
    JamBase::use_one_pass_address_lines = true;
    EXPECT_TRUE(JamAreas().Empty());
  }
};

TEST_F(JamAddressLinesTest, SameTextAsTheKludgeOperationsWhereverTaken) {
  const std::string long_serial(300, 's');
  const std::vector<std::string> with_msgid = {
      "\x01" "MSGID: 2:5020/1 abcd1234\r\x01" "PID: x\r",
      // Kept by a tosser: the lines to be replaced stand in the block.
      "\x01" "INTL 2:5020/9 2:5020/1\r\x01" "MSGID: 2:5020/1.7 deadbeef\r\x01" "FMPT 7\r"
      "\x01" "TOPT 4\r\x01" "TZUTC: 0300\r",
      "\x01" "PID: x\r\x01" "MSGID: 9:9/9 1\r\x01" "MSGID: 8:8/8 2\r\x01" "INTL 1:1/1 2:2/2\r"
      "\x01" "INTL 3:3/3 4:4/4\r",
      "\x01" "MSGID: 2:5020/1 " + long_serial + "\r",
      // Names that begin lines without being the whole word; zone 0 parts.
      "\x01" "INTLX\r\x01" "FMPTjunk\r\x01" "MSGID:1:1/1\r\x01" "TOPT\r",
      "\x01" "MSGID: 0:0/0 0\r\x01" "INTL 0:0/0 0:0/0\r",
      // Line ends other than one CR in the block.
      "\x01" "PID: x\r\n\x01" "MSGID: 2:5020/1 1\r",
      "\x01" "MSGID: 2:5020/1 1\n",
      "\x01" "MSGID: 2:5020/1 1",
  };
  const std::vector<std::string> without_msgid = {
      "\x01" "PID: x\r",
      "\x01" "INTL 1:2/3 4:5/6\r\x01" "TOPT 9\r",
      "",
  };
  const std::vector<std::string> bodies = {
      "Hello\rWorld\r",
      "",
      "no final line end",
      "\rafter an empty line\r",
      "\nafter a line feed\r",
      "\x01" "CHRS: CP866 2\rkludge lines at the start of the body\r",
      "text\r\x01" "MSGID: 1:1/1 1\rmore\r",
      "text\r\x01" "INTL 1:1/1 1:1/2\r\x01" "TOPT 3\r",
      "x\x01" "FMPT 3\r",
      "a\r\nb\r\n",
      std::string(400, 'x') + "\r",
      std::string("with\0nul\r", 9),
  };
  const std::vector<std::string> trailers = {"", "SEEN-BY: 1/1\r\x01" "PATH: 1/1\r",
                                             "\x01" "Via 1:1/1\r"};
  const FtnAddress origs[] = {Address(0, 0, 0, 0), Address(2, 5020, 1, 0),
                              Address(2, 5020, 1, 7)};
  const FtnAddress dests[] = {Address(0, 0, 0, 0), Address(1, 2, 3, 0), Address(1, 2, 3, 4)};

  int taken = 0;
  int cases = 0;
  auto check = [&](const std::string& text, const FtnAddress& orig, bool all_dests) {
    for (const FtnAddress& dest : dests) {
      if (!all_dests && dest.point == 0) continue;
      for (bool netmail : {true, false}) {
        ++cases;
        StreamReaderBase lender(nullptr);
        lender.SetBaseFlag(BaseNetmail, netmail);
        std::string fast;
        if (!RebuildAddressLines(lender, text, orig, dest, fast)) continue;
        ++taken;
        const std::string slow = Reference(text, orig, dest, netmail);
        SCOPED_TRACE(::testing::PrintToString(text) + " orig " + FormatAddress4D(orig) +
                     " dest " + FormatAddress4D(dest) + (netmail ? " netmail" : " echomail"));
        EXPECT_EQ(MaskSerial(fast), MaskSerial(slow));
        if (text.find("\x01" "MSGID:") != std::string::npos) {
          EXPECT_EQ(fast, slow);
        }
      }
    }
  };
  for (const std::string& block : with_msgid) {
    for (const std::string& body : bodies) {
      for (const std::string& trailer : trailers) {
        for (const FtnAddress& orig : origs) check(block + body + trailer, orig, true);
      }
    }
  }
  // A new serial waits for the clock's next hundredth: fewer of these.
  for (const std::string& block : without_msgid) {
    for (const std::string& body : {bodies[0], bodies[5]}) {
      check(block + body + trailers[1], origs[2], false);
      check(block + body + trailers[1], origs[0], false);
    }
  }
  // Texts without any kludge line get the lines at their end.
  for (const std::string& body : {bodies[0], bodies[1], bodies[2], bodies[4], bodies[11],
                                  std::string(20000, '\0'), std::string("a\r\0", 3)}) {
    check(body, origs[0], true);
    check(body, origs[2], false);
  }
  // The common shapes must be the ones taken.
  EXPECT_GT(taken, cases / 2);
  StreamReaderBase lender(nullptr);
  lender.SetBaseFlag(BaseNetmail, true);
  std::string out;
  EXPECT_TRUE(RebuildAddressLines(lender, with_msgid[0] + bodies[0] + trailers[1], origs[2],
                                  dests[2], out));
  EXPECT_TRUE(RebuildAddressLines(lender, with_msgid[1] + bodies[5] + trailers[2], origs[1],
                                  dests[1], out));
}

// Whole messages through the base, read both ways: the areas of other
// software and messages whose subfields make unusual texts.
std::vector<std::string> Texts(const std::string& area) {
  std::vector<std::string> texts;
  JamBase base;
  EXPECT_TRUE(base.Open(area));
  base.SetBaseType(0);
  for (base.Seek(0); base.SeekFound(); base.SeekNext()) {
    for (bool header_only : {false, true}) {
      const bool opened = header_only ? base.OpenMessageHeader() : base.OpenMessage();
      texts.push_back(opened ? MaskSerial(StreamText(*base.GetTextStream())) : "(not read)");
    }
  }
  base.Close();
  return texts;
}

TEST_F(JamAddressLinesTest, MessagesReadTheSameBothWays) {
  testing_support::TempDir dir;
  testing_support::CopyTree(kFixtures + "/peer-smapi/jam/area", dir.File("smapi"));
  testing_support::CopyTree(kFixtures + "/peer-tossed/jam", dir.File("tossed"));
  const std::string addresses = Subfield(kJamOAddress, "2:5020/1.7") +
                                Subfield(kJamDAddress, "1:2/3.4");
  std::vector<RawMessage> odd = {
      {addresses + Subfield(kJamMsgId, "2:5020/1.7 1") + Subfield(kJamFtsKludge, "INTL 9:9/9 8:8/8") +
           Subfield(kJamSeenBy2D, "1/1"),
       "body without a final line end"},
      {addresses + Subfield(kJamMsgId, "2:5020/1 2") + Subfield(kJamFtsKludge, "CHRS: A\rB"),
       "body\r"},
      {addresses + Subfield(kJamFtsKludge, "TOPT 5") + Subfield(kJamPid, "p"), "\nbody\r"},
      {addresses + Subfield(kJamMsgId, std::string(300, 'm')), ""},
      {addresses + Subfield(kJamPid, std::string("a\0b", 3)) + Subfield(kJamMsgId, "1:1/1 3"),
       "\x01" "MSGID: 7:7/7 9\r"},
      {Subfield(kJamOAddress, "2:5020/1"), "no kludge subfields\r"},
  };
  jam_test::WriteArea(dir.File("odd"), jam_test::LayDown(odd));

  for (const char* area : {"smapi/netmail", "tossed/netmail", "odd"}) {
    SCOPED_TRACE(area);
    JamBase::use_one_pass_address_lines = true;
    const std::vector<std::string> fast = Texts(dir.File(area));
    JamBase::use_one_pass_address_lines = false;
    const std::vector<std::string> slow = Texts(dir.File(area));
    EXPECT_FALSE(fast.empty());
    EXPECT_EQ(fast, slow);
  }
}

// The text is made on first use, from the message and the base flags as they
// were when it was read: looking later, or from inside a write, gives the
// same text.
TEST_F(JamAddressLinesTest, TextMadeOnFirstUseIsTheTextOfTheReading) {
  testing_support::TempDir dir;
  RawMessage message = {Subfield(kJamOAddress, "2:5020/1.7") + Subfield(kJamDAddress, "1:2/3.4") +
                            Subfield(kJamMsgId, "2:5020/1.7 12345678"),
                        "body\r"};
  jam_test::WriteArea(dir.File("netmail"), jam_test::LayDown({message}));
  std::string first, later, rewritten;
  {
    JamBase base;
    ASSERT_TRUE(base.Open(dir.File("netmail")));
    base.SetBaseType(0);
    base.Seek(1);
    ASSERT_TRUE(base.OpenMessage());
    first = StreamText(*base.GetTextStream());
    ASSERT_TRUE(base.OpenMessage());
    base.SetBaseType(1);  // echomail would make no INTL line
    later = StreamText(*base.GetTextStream());
    base.SetBaseType(0);
    ASSERT_TRUE(base.OpenMessage());
    base.SetSubject("changed");  // stored anew: its text is read back inside the write
    ASSERT_TRUE(base.WriteMessage());
    ASSERT_TRUE(base.OpenMessage());
    rewritten = StreamText(*base.GetTextStream());
  }
  EXPECT_NE(first.find("\x01" "INTL 1:2/3 2:5020/1\r"), std::string::npos);
  EXPECT_EQ(later, first);
  EXPECT_EQ(rewritten, first);
}

}  // namespace
}  // namespace varkit
