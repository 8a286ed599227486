/*
 * Pins the name hash, the path rules, the on-disk layouts and the packed dates of Squish areas to
 * literal values. Structures are filled in memory, encoded and examined at fixed offsets; the area
 * header is also decoded and encoded again. The date test goes through a base that has no area
 * open, since setting and getting a date needs just the message in memory.
 */
#include "formats/squish/squish_files.h"

#include <gtest/gtest.h>

#include <cstring>

#include "formats/squish/squish_base.h"
#include "support/byte_fields.h"
#include "support/values.h"
#include "tests/formats/squish/squish_test_util.h"

namespace varkit {
namespace {

using testing_support::DateTime;
using testing_support::Get16;
using testing_support::Get32;

TEST(SquishHashTest, KnownNames) {
  struct Case {
    const char* name;
    uint32_t hash;
  } cases[] = {
      {"", 0},
      {"abc", 0x6783},
      {"ABC", 0x6783},
      {"fileserver", 0x2C9EDCE2},  // long enough for the top bits to fold back
      {"John Doe", 0x15F07055},    // as the peer library stored it
  };
  // Letters are folded to lower case, and each step shifts by four bits and adds the byte. For
  // "ABC" that is 0x61, then 0x610 + 0x62 = 0x672, then 0x6720 + 0x63 = 0x6783.
  for (const Case& c : cases) EXPECT_EQ(SquishHash(c.name), c.hash) << c.name;
  // Bytes from 0x80 up are not folded: Cyrillic upper and lower differ.
  EXPECT_NE(SquishHash("\x8f"), SquishHash("\xaf"));
  // The top bit is always clear.
  EXPECT_EQ(SquishHash(std::string(40, '\xff')) & 0x80000000u, 0u);
}

TEST(SquishFilesTest, BasePathAndBaseName) {
  EXPECT_EQ(SquishBasePath("MAIL"), "MAIL.");
  EXPECT_EQ(SquishBasePath("MAIL."), "MAIL.");
  EXPECT_EQ(SquishBasePath(""), ".");
  EXPECT_EQ(SquishBaseName("MAIL."), "MAIL");
  // The dot is taken off and the name cut to 79 characters, which leaves room for a zero in the
  // 80-byte field.
  EXPECT_EQ(SquishBaseName(SquishBasePath(std::string(100, 'x'))), std::string(79, 'x'));
}

// Every field lands at its documented offset, and decoding gives it back.
TEST(SquishFilesTest, LayoutsAtTheirOffsets) {
  SquishBaseHeader b;
  b.num_msg = 0x11223344;
  b.uid = 7;
  std::memcpy(b.base, "AREA", 4);
  b.begin_frame = 0x101;
  b.last_frame = 0x102;
  b.free_frame = 0x103;
  b.last_free_frame = 0x104;
  b.end_frame = 0x105;
  // The last reserved byte: the array starts at 132, and 132 + 123 = 255, the end of the header.
  b.rsvd2[123] = 0xEE;
  uint8_t raw[256];
  EncodeBaseHeader(b, raw);
  std::string s(reinterpret_cast<char*>(raw), sizeof raw);
  EXPECT_EQ(Get16(s, 0), 256);
  EXPECT_EQ(Get32(s, 4), 0x11223344u);
  EXPECT_EQ(Get32(s, 20), 7u);
  EXPECT_EQ(s.substr(24, 5), std::string("AREA\0", 5));
  EXPECT_EQ(Get32(s, 104), 0x101u);
  EXPECT_EQ(Get32(s, 116), 0x104u);
  EXPECT_EQ(Get32(s, 120), 0x105u);
  // This value and the next two are defaults of a new header; nothing above sets them.
  EXPECT_EQ(Get32(s, 124), 65535u);
  EXPECT_EQ(Get16(s, 128), 32767);
  EXPECT_EQ(Get16(s, 130), 28);
  EXPECT_EQ(static_cast<uint8_t>(s[255]), 0xEE);
  SquishBaseHeader back;
  DecodeBaseHeader(raw, back);
  uint8_t again[256];
  EncodeBaseHeader(back, again);
  // Compares the encoded bytes, so a field that decoding dropped would show here.
  EXPECT_EQ(std::memcmp(raw, again, 256), 0);

  SquishMessageHeader m;
  m.attr = 0x20001;
  std::memcpy(m.to, "To\0garbage", 10);
  m.dest = {2, 5020, 9029, 3};
  m.date_written = 0x60002E21;
  m.umsgid = 42;
  std::memcpy(m.ftsc_date, "01 Jan 03  12:00:00", 19);
  uint8_t mraw[238];
  EncodeMessageHeader(m, mraw);
  std::string ms(reinterpret_cast<char*>(mraw), sizeof mraw);
  EXPECT_EQ(Get32(ms, 0), 0x20001u);
  EXPECT_EQ(ms.substr(40, 10), std::string("To\0garbage", 10));  // kept after the zero
  // The address is four 16-bit words from 156 to 163; the first and the last are checked.
  EXPECT_EQ(Get16(ms, 156), 2);
  EXPECT_EQ(Get16(ms, 162), 3);
  EXPECT_EQ(ms.substr(164, 4), std::string("\x21\x2E\x00\x60", 4));
  EXPECT_EQ(Get32(ms, 214), 42u);
  EXPECT_EQ(ms.substr(218, 20), std::string("01 Jan 03  12:00:00\0", 20));

  SquishFrameHeader f;
  f.id = kSquishFrameId;
  f.clen = 5;
  f.frame_type = 1;
  uint8_t fraw[28];
  EncodeFrameHeader(f, fraw);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(fraw), 4), "\x53\x44\xAE\xAF");
  EXPECT_EQ(Get32(std::string(reinterpret_cast<char*>(fraw), 28), 20), 5u);
  EXPECT_EQ(fraw[24], 1);
}

// Stored bytes 21 2E 00 60: date word 0x2E21, time word 0x6000.
TEST(SquishFilesTest, PackedDatesHaveTheDateWordFirst) {
  SquishBase base;
  const MsgDateTime dt = DateTime(2003, 1, 1, 12);
  base.SetWrittenDateTime(dt);
  MsgDateTime back;
  back.Hundredths = 77;
  base.GetWrittenDateTime(back);
  EXPECT_EQ(back.Year, 2003);
  EXPECT_EQ(back.Month, 1);
  EXPECT_EQ(back.Day, 1);
  EXPECT_EQ(back.Hour, 12);
  EXPECT_EQ(back.Minute, 0);
  EXPECT_EQ(back.Hundredths, 77);  // not touched
  // The date word is (2003 - 1980) * 512 + 1 * 32 + 1 = 0x2E21 and the time word is 12 * 2048 =
  // 0x6000. Swapping the halves puts the date in the low half, which is stored first.
  EXPECT_EQ(SwapHalves(PackDosTime(dt)), 0x60002E21u);
}

}  // namespace
}  // namespace varkit
