#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "formats/squish/squish_base.h"
#include <varkit/error_codes.h>
#include "support/byte_fields.h"
#include "support/message_text.h"
#include "support/temp_dir.h"
#include "tests/formats/squish/squish_test_util.h"

namespace varkit {
namespace {

using namespace squish_test;
using testing_support::Put32;
using testing_support::ReadFileBytes;
using testing_support::TextOf;
using testing_support::WriteFileBytes;

// An area of one message whose frame is made by hand: control bytes and
// text as given, lengths as the format says unless `tweak` changes them.
void WriteOneFrameArea(const TempArea& t, const std::string& control, const std::string& text,
                       const std::function<void(SquishFrameHeader&)>& tweak = nullptr) {
  SquishFrameHeader f;
  f.id = kSquishFrameId;
  f.clen = static_cast<int32_t>(control.size());
  f.msg_length = 238 + f.clen + static_cast<int32_t>(text.size()) + 1;
  f.frame_length = f.msg_length;
  if (tweak) tweak(f);
  SquishMessageHeader m;
  std::memcpy(m.to, "Rcpt", 4);
  m.orig = {2, 5030, 2904, 0};
  m.dest = {2, 5020, 9029, 7};
  m.umsgid = 1;
  std::string body(28 + 238, '\0');
  EncodeFrameHeader(f, reinterpret_cast<uint8_t*>(&body[0]));
  EncodeMessageHeader(m, reinterpret_cast<uint8_t*>(&body[28]));
  body += control + text + std::string(1, '\0');
  SquishBaseHeader h;
  h.num_msg = h.high_msg = 1;
  h.uid = 2;
  h.begin_frame = h.last_frame = 256;
  h.end_frame = 256 + static_cast<int32_t>(body.size());
  std::string sqd(256, '\0');
  EncodeBaseHeader(h, reinterpret_cast<uint8_t*>(&sqd[0]));
  WriteFileBytes(t.sqd(), sqd + body);
  std::string sqi(12, '\0');
  EncodeIndexRecord({256, 1, SquishHash("Rcpt")}, reinterpret_cast<uint8_t*>(&sqi[0]));
  WriteFileBytes(t.sqi(), sqi);
}

TEST(SquishReadTest, ControlInformationToKludgeLines) {
  struct Case {
    const char* name;
    std::string control;
    std::string expected;  // text stream before the message text
  } cases[] = {
      {"two kludges", std::string("\x01" "A\x01" "B\0", 5), "\x01" "A\r\x01" "B\r"},
      {"clen 0", "", ""},
      {"clen 1", std::string(1, '\0'), ""},
      {"bytes ahead of the first 0x01", "X\x01Y", "X\r\x01Y\r"},
      {"zero bytes vanish", std::string("\x01" "A\0\0B\0", 6), "\x01" "AB\r"},
      {"lone 0x01 kept", std::string("\x01\x01" "C\0", 4), "\x01\r\x01" "C\r"},
  };
  for (const Case& c : cases) {
    TempArea t;
    WriteOneFrameArea(t, c.control, "Body\r");
    SquishBase base;
    ASSERT_TRUE(base.Open(t.base()));
    base.Seek(0);
    ASSERT_TRUE(base.OpenMessage()) << c.name;
    EXPECT_EQ(TextOf(base), c.expected + "Body\r") << c.name;
    ASSERT_TRUE(base.OpenMessageHeader()) << c.name;
    EXPECT_EQ(TextOf(base), c.expected) << c.name;
  }
}

// Long control information is read in pieces and scanned several bytes at a
// time: kludges of every length put their 0x01 at every offset of a word
// and across the ends of the pieces; bytes 0x02 and above 0x7F are text.
TEST(SquishReadTest, LongControlInformationKeepsEveryLine) {
  std::string control;
  std::string expected;
  for (int length = 0; control.size() < 5000; length = (length + 7) % 61) {
    std::string kludge = "K";
    for (int i = 0; i < length; ++i) kludge += static_cast<char>("\x02\x7F\x80\xFF" "ab"[i % 6]);
    control += "\x01" + kludge;
    if (length % 3 == 0) control += std::string(1, '\0');  // vanishes
    expected += "\x01" + kludge + "\r";
  }
  control += std::string(1, '\0');
  TempArea t;
  WriteOneFrameArea(t, control, "Body\r");
  SquishBase base;
  ASSERT_TRUE(base.Open(t.base()));
  base.Seek(0);
  ASSERT_TRUE(base.OpenMessage());
  EXPECT_TRUE(TextOf(base) == expected + "Body\r");
  // Unchanged, it is stored back as the message header alone.
  const std::string before = ReadFileBytes(t.sqd());
  ASSERT_TRUE(base.WriteMessage());
  const std::string after = ReadFileBytes(t.sqd());
  ASSERT_EQ(after.size(), before.size());
  constexpr size_t kHeaderEnd = 256 + 28 + 238;
  EXPECT_TRUE(after.compare(0, 256 + 28, before, 0, 256 + 28) == 0);
  EXPECT_TRUE(after.compare(kHeaderEnd, std::string::npos, before, kHeaderEnd) == 0);
}

// A clen beyond what the format allows is damage even when all its bytes
// are in the file; none of them is taken for text (read as 16 bits, 65541
// would be 5).
TEST(SquishReadTest, ClenBeyondTheLimitInsideTheFile) {
  for (int32_t clen : {65536 + 5, 70000}) {
    TempArea t;
    WriteOneFrameArea(t, std::string(clen - 1, 'x') + std::string(1, '\0'), "Body\r");
    SquishBase base;
    ASSERT_TRUE(base.Open(t.base()));
    base.Seek(0);
    EXPECT_FALSE(base.OpenMessage()) << clen;
    EXPECT_EQ(base.GetError(), kErrSqGrungedFrame) << clen;
    EXPECT_EQ(base.GetTextStream(), nullptr) << clen;
  }
}

// Reading and rewriting a message with clen 1 adds no empty line.
TEST(SquishReadTest, RewriteOfEmptyControlAddsNothing) {
  TempArea t;
  WriteOneFrameArea(t, std::string(1, '\0'), "Body\r");
  SquishBase base;
  ASSERT_TRUE(base.Open(t.base()));
  base.Seek(0);
  ASSERT_TRUE(base.OpenMessage());
  ReplaceText(base, "Body\rmore\r");
  ASSERT_TRUE(base.WriteMessage());
  ASSERT_TRUE(base.OpenMessage());
  EXPECT_EQ(TextOf(base), "Body\rmore\r");
}

// The sender is the field up to its first zero, or the whole field: names
// on either side of what a string holds without memory of its own.
TEST(SquishReadTest, TheSenderEndsAtItsFirstZeroOrTheFieldsEnd) {
  const std::string x36(36, 'x');
  struct Case {
    std::string field;  // 36 bytes
    std::string from;
  } cases[] = {
      {std::string(36, '\0'), ""},
      {"A" + std::string(35, '\0'), "A"},
      {x36.substr(0, 15) + std::string(21, '\0'), x36.substr(0, 15)},
      {x36.substr(0, 16) + std::string(20, '\0'), x36.substr(0, 16)},
      {x36.substr(0, 17) + std::string(19, '\0'), x36.substr(0, 17)},
      {x36.substr(0, 35) + std::string(1, '\0'), x36.substr(0, 35)},
      {x36, x36},
      {std::string("Name\0garbage after it", 22) + std::string(14, 'y'), "Name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.size());
    TempArea t;
    WriteOneFrameArea(t, "", "text\r");
    std::string sqd = ReadFileBytes(t.sqd());
    sqd.replace(256 + kSquishFrameHeaderSize + kSquishMessageFromOffset, 36, c.field);
    WriteFileBytes(t.sqd(), sqd);
    SquishBase base;
    ASSERT_TRUE(base.Open(t.base()));
    base.Seek(0);
    ASSERT_TRUE(base.OpenMessage());
    EXPECT_EQ(base.GetFrom(), c.from);
  }
}

TEST(SquishReadTest, TextLengthFromMsgLength) {
  struct Case {
    const char* name;
    int32_t msg_length_delta;  // against 238 + clen + text + 1
    std::string expected;
  } cases[] = {
      {"as written", 0, "Body\r"},
      {"no terminating zero counted", -1, "Body"},
      {"only header and control", -6, ""},
      {"less than that", -20, ""},
  };
  for (const Case& c : cases) {
    TempArea t;
    WriteOneFrameArea(t, std::string(1, '\0'), "Body\r",
                      [&](SquishFrameHeader& f) { f.msg_length += c.msg_length_delta; });
    SquishBase base;
    ASSERT_TRUE(base.Open(t.base()));
    base.Seek(0);
    ASSERT_TRUE(base.OpenMessage()) << c.name;
    EXPECT_EQ(TextOf(base), c.expected) << c.name;
  }
}

bool FrameIsMessage(const TempArea& t) {
  const SquishFrameHeader f = FrameAt(ReadFileBytes(t.sqd()), 256);
  return f.id == kSquishFrameId && f.frame_type == kSquishFrameMessage;
}

TEST(SquishReadTest, DamagedFramesFailWithTheirCode) {
  struct Case {
    const char* name;
    std::function<void(SquishFrameHeader&)> tweak;
    int32_t code;
  } cases[] = {
      {"wrong signature", [](SquishFrameHeader& f) { f.id = 0x12345678; }, kErrSqGrungedFrame},
      {"free frame", [](SquishFrameHeader& f) { f.frame_type = 1; }, kErrSqGrungedFrame},
      {"unknown type", [](SquishFrameHeader& f) { f.frame_type = 7; }, kErrSqGrungedFrame},
      {"clen negative", [](SquishFrameHeader& f) { f.clen = -1; }, kErrSqGrungedFrame},
      {"clen 65520", [](SquishFrameHeader& f) { f.clen = 65520; }, kErrSqGrungedFrame},
      {"clen past the file", [](SquishFrameHeader& f) { f.clen = 60000; }, kErrSqGrungedFrame},
      {"msg_length past the file", [](SquishFrameHeader& f) { f.msg_length = 0x7FFFFF00; },
       kErrSqGrungedFrame},
      {"msg_length negative", [](SquishFrameHeader& f) { f.msg_length = -5; }, kErrSqGrungedFrame},
  };
  for (const Case& c : cases) {
    TempArea t;
    WriteOneFrameArea(t, std::string(1, '\0'), "Body\r", c.tweak);
    const std::string sqd = ReadFileBytes(t.sqd());
    SquishBase base;
    ASSERT_TRUE(base.Open(t.base()));
    base.Seek(0);
    EXPECT_FALSE(base.OpenMessage()) << c.name;
    EXPECT_EQ(base.GetError(), c.code) << c.name;
    EXPECT_EQ(base.GetTextStream(), nullptr) << c.name;
    EXPECT_FALSE(base.OpenMessageHeader()) << c.name;
    // What is no message frame is not put on the free chain either.  (A
    // message frame with bad lengths can be deleted: its capacity is sound.)
    if (c.tweak == nullptr || FrameIsMessage(t)) continue;
    EXPECT_FALSE(base.KillMessage()) << c.name;
    base.Close();
    EXPECT_EQ(ReadFileBytes(t.sqd()), sqd) << c.name;
  }
}

TEST(SquishReadTest, FrameOffsetsOutsideTheFile) {
  for (int32_t ofs : {100, 1 << 20, -40}) {
    TempArea t;
    WriteOneFrameArea(t, std::string(1, '\0'), "Body\r");
    std::string sqi = ReadFileBytes(t.sqi());
    Put32(sqi, 0, static_cast<uint32_t>(ofs));
    WriteFileBytes(t.sqi(), sqi);
    // The chain agrees, or Open would take the record back to the frame.
    std::string sqd = ReadFileBytes(t.sqd());
    Put32(sqd, 104, static_cast<uint32_t>(ofs));
    Put32(sqd, 108, static_cast<uint32_t>(ofs));
    WriteFileBytes(t.sqd(), sqd);
    SquishBase base;
    ASSERT_TRUE(base.Open(t.base()));
    base.Seek(0);
    EXPECT_FALSE(base.OpenMessage()) << ofs;
    EXPECT_EQ(base.GetError(), kErrSqData) << ofs;
    EXPECT_EQ(base.GetTextStream(), nullptr);
    EXPECT_FALSE(base.KillMessage()) << ofs;
  }
}

// A data file that ends inside the frame: in its frame header a failed
// read, anywhere after it a damaged frame.
TEST(SquishReadTest, AFrameCutShortByTheFileEnd) {
  const struct {
    int32_t length;  // of the data file
    int32_t code;
  } cases[] = {{256 + 10, kErrSqData}, {256 + 28 + 100, kErrSqGrungedFrame},
               {256 + 28 + 238, kErrSqGrungedFrame}, {256 + 28 + 238 + 3, kErrSqGrungedFrame}};
  for (const auto& c : cases) {
    TempArea t;
    WriteOneFrameArea(t, "\x01PID: p", "Body\r");
    WriteFileBytes(t.sqd(), ReadFileBytes(t.sqd()).substr(0, static_cast<size_t>(c.length)));
    SquishBase base;
    ASSERT_TRUE(base.Open(t.base()));
    base.Seek(0);
    EXPECT_FALSE(base.OpenMessage()) << c.length;
    EXPECT_EQ(base.GetError(), c.code) << c.length;
    EXPECT_EQ(base.GetTextStream(), nullptr) << c.length;
  }
}

// Addresses start from orig and dest; kludge lines override what they carry.
TEST(SquishReadTest, AddressesFromHeaderThenKludges) {
  TempArea t;
  WriteOneFrameArea(t, "\x01" "FMPT 3", "Body\r");
  SquishBase base;
  ASSERT_TRUE(base.Open(t.base()));
  base.Seek(0);
  ASSERT_TRUE(base.OpenMessage());
  FtnAddress from, to;
  base.GetFromAndToAddress(from, to);
  EXPECT_EQ(FormatAddress4D(from), "2:5030/2904.3");
  EXPECT_EQ(FormatAddress4D(to), "2:5020/9029.7");
  base.GetToAddress(to);
  EXPECT_EQ(FormatAddress4D(to), "2:5020/9029.7");
  // A rewrite keeps them instead of storing 0:0/0.0.
  ReplaceText(base, "\x01" "FMPT 3\rBody\rmore\r");
  ASSERT_TRUE(base.WriteMessage());
  const std::string sqd = ReadFileBytes(t.sqd());
  const SquishMessageHeader m = MessageAt(sqd, BaseHeaderOf(sqd).begin_frame);
  EXPECT_EQ(FormatAddress4D(m.orig), "2:5030/2904.3");
  EXPECT_EQ(FormatAddress4D(m.dest), "2:5020/9029.7");
}

}  // namespace
}  // namespace varkit
