/*
 * Pins the byte order of the fixed-width integer coders and where fixed-width text ends.
 */
#include "common/coding.h"

#include <gtest/gtest.h>

namespace varkit {
namespace {

TEST(CodingTest, RoundTripsLittleEndian) {
  uint8_t buf[4];
  EncodeFixed32(buf, 0x12345678u);
  EXPECT_EQ(buf[0], 0x78);
  EXPECT_EQ(buf[3], 0x12);
  EXPECT_EQ(DecodeFixed32(buf), 0x12345678u);
  EncodeFixed16(buf, 0xBEEF);
  EXPECT_EQ(buf[0], 0xEF);
  EXPECT_EQ(DecodeFixed16(buf), 0xBEEF);
}

TEST(CodingTest, FixedTextStopsAtZeroOrWidth) {
  const uint8_t full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(DecodeFixedText(full, 4), "abcd");
  // The bytes after the zero are ignored, so c and d do not reach the result.
  const uint8_t cut[4] = {'a', 0, 'c', 'd'};
  EXPECT_EQ(DecodeFixedText(cut, 4), "a");
}

}  // namespace
}  // namespace varkit
