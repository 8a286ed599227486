/*
 * Checks the byte-level side of JAM on strings in memory, without opening an area: the text
 * checksum, the two header layouts, the subfield reader and writer, and the bounds test for
 * locations. Headers are encoded and decoded again, so a field lost or moved on either way shows
 * up as a byte difference. Subfield lays out the bytes both for the reader's input and for the
 * writer's expected output, which holds the two to one layout.
 */
#include "formats/jam/jam_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jam_test_support.h"
#include "support/byte_fields.h"

namespace varkit {
namespace {

using jam_test::Subfield;
using testing_support::Get32;

TEST(JamCrcTest, KnownValuesAndCaseFolding) {
  // The empty text yields the start value, as nothing inverts the result at the end: 0xCADBBE3D is
  // the complement of the usual CRC-32 of "abc", 0x352441C2.
  struct Case {
    std::string text;
    uint32_t crc;
  } cases[] = {
      {"", 0xFFFFFFFF},
      {"abc", 0xCADBBE3D},
      {"ABC", 0xCADBBE3D},
      {"aBc", 0xCADBBE3D},
  };
  for (const Case& c : cases) EXPECT_EQ(JamCrc(c.text), c.crc) << c.text;
  // Code page 866 capitals are not folded: only ASCII letters are.
  EXPECT_NE(JamCrc("\x8f\xe0\xa8"), JamCrc("\xaf\xe0\xa8"));
}

TEST(JamFilesTest, MessageHeaderFieldsSitAtTheirOffsets) {
  JamMessageHeader h;
  std::memcpy(h.signature, "JAM", 4);
  h.revision = 0x0102;
  h.reserved_word = 0x0304;
  // Listed in stored order, since the index gives the offset: 17 fields of 4 bytes after the first
  // 8 make the 76 checked below. Each gets its own value, so two swapped fields can't pass.
  uint32_t* fields[] = {&h.subfield_len, &h.times_read,    &h.msgid_crc,      &h.reply_crc,
                        &h.reply_to,     &h.reply_1st,     &h.reply_next,     &h.date_written,
                        &h.date_received, &h.date_processed, &h.message_number, &h.attribute,
                        &h.attribute2,   &h.txt_offset,    &h.txt_len,        &h.password_crc,
                        &h.cost};
  for (size_t i = 0; i < std::size(fields); ++i) *fields[i] = 0xA0000000u + static_cast<uint32_t>(i);
  const std::string raw = jam_test::MessageHeader(h);
  ASSERT_EQ(raw.size(), 76u);
  EXPECT_EQ(raw.substr(0, 8), std::string("JAM\0\x02\x01\x04\x03", 8));
  for (size_t i = 0; i < std::size(fields); ++i) {
    EXPECT_EQ(Get32(raw, 8 + 4 * i), 0xA0000000u + i) << i;
  }
  // The attribute is entry 11 of the list, so this pins the constant to 8 + 4 * 11 = 52.
  EXPECT_EQ(Get32(raw, kJamAttributeOffset), h.attribute);
  JamMessageHeader back;
  DecodeMessageHeader(reinterpret_cast<const uint8_t*>(raw.data()), back);
  EXPECT_EQ(jam_test::MessageHeader(back), raw);
}

TEST(JamFilesTest, FixedHeaderKeepsItsReservedBytes) {
  std::string raw = jam_test::FixedHeader(5, 9, 3);
  // The target buffer below starts as zeros, so this byte comes back only if the decoded header
  // carries it.
  raw[500] = 'x';
  JamFixedHeader h;
  DecodeFixedHeader(reinterpret_cast<const uint8_t*>(raw.data()), h);
  EXPECT_EQ(h.active_msgs, 5u);
  EXPECT_EQ(h.mod_counter, 9u);
  EXPECT_EQ(h.base_msg_num, 3u);
  EXPECT_EQ(h.password_crc, 0xFFFFFFFFu);
  std::string again(1024, '\0');
  EncodeFixedHeader(h, reinterpret_cast<uint8_t*>(again.data()));
  EXPECT_EQ(again, raw);
}

std::vector<std::pair<uint16_t, std::string>> ReadAll(const std::string& area, uint32_t limit) {
  // The limit is separate from the string's size so that a test can end the area inside a
  // subfield.
  JamSubfieldReader reader(reinterpret_cast<const uint8_t*>(area.data()), limit);
  std::vector<std::pair<uint16_t, std::string>> out;
  uint16_t id;
  std::string data;
  while (reader.Next(id, data)) out.emplace_back(id, data);
  return out;
}

TEST(JamSubfieldReaderTest, TakesIdsFromLoIdAndDataWhole) {
  // The 0x1234 goes in the head's other id word and must not show in the id read, which stays 2.
  const std::string area = Subfield(2, "me", 0x1234) + Subfield(6, std::string(30000, 's')) +
                           Subfield(3, "you");
  auto got = ReadAll(area, static_cast<uint32_t>(area.size()));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], std::make_pair(uint16_t{2}, std::string("me")));
  EXPECT_EQ(got[1].first, 6);
  EXPECT_EQ(got[1].second, std::string(30000, 's'));
  EXPECT_EQ(got[2], std::make_pair(uint16_t{3}, std::string("you")));
}

TEST(JamSubfieldReaderTest, DamagedLengthsAreClippedToTheArea) {
  // Data that claims to reach past the area yields what the area holds; a
  // head cut by the end of the area is not taken; a huge length ends the walk.
  std::string area = Subfield(2, "abc") + Subfield(3, "defgh");
  // The first subfield takes 8 + 3 bytes, and DatLen lies 4 bytes into the next head.
  area[8 + 3 + 4] = 100;  // DatLen of the second: 100
  auto got = ReadAll(area, static_cast<uint32_t>(area.size()));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].second, "defgh");

  EXPECT_EQ(ReadAll(Subfield(2, "abc"), 7).size(), 0u);
  EXPECT_EQ(ReadAll(Subfield(2, "abc") + "\x06\0\0", 14).size(), 1u);

  const std::string second = Subfield(3, "y");
  std::string huge = Subfield(2, "x") + second;
  // Added to a 32-bit position this length would wrap, 8 + 0xFFFFFFFF giving 7. Clipped instead,
  // the first subfield takes the whole second one as data.
  huge[4] = huge[5] = huge[6] = huge[7] = '\xff';
  got = ReadAll(huge, static_cast<uint32_t>(huge.size()));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].second, "x" + second);
}

TEST(JamSubfieldWriterTest, LaysSubfieldsWholeOneAfterAnother) {
  JamSubfieldWriter writer;
  const std::string big(20000, 'k');
  EXPECT_TRUE(writer.Add(2000, big));
  EXPECT_TRUE(writer.Add(4, ""));
  EXPECT_EQ(writer.Bytes(), Subfield(2000, big) + Subfield(4, ""));
  // Two heads of 8 bytes and 20000 of data; an empty subfield still costs its head.
  EXPECT_EQ(writer.Length(), 20016u);
}

TEST(JamFilesTest, LocationsAtOrAbove2GAreInvalid) {
  EXPECT_TRUE(JamLocationValid(0, 0));
  EXPECT_TRUE(JamLocationValid(100, 100));
  EXPECT_FALSE(JamLocationValid(101, 100));
  // The second argument is far larger here, so only the 2G bound can refuse these.
  EXPECT_FALSE(JamLocationValid(0x80000000u, 0x7FFFFFFFFFll));
  EXPECT_FALSE(JamLocationValid(0xFFFFFFFFu, 0x7FFFFFFFFFll));
}

}  // namespace
}  // namespace varkit
