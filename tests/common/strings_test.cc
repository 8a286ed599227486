/*
 * Checks number parsing and formatting, word splitting, zero-terminated buffers, byte comparison,
 * lower-casing and CRC-32 against fixed expected results. Parsing and word splitting run through
 * tables of cases, and a failing row prints its input. The tests share no state, so they can run
 * in any order.
 */
#include <varkit/strings.h>

#include <gtest/gtest.h>

#include <cstring>

namespace varkit {
namespace {

TEST(StringsTest, IntToStr) {
  EXPECT_EQ(IntToStr(-5), "-5");
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(450), "450");
  // The magnitude of INT32_MIN does not fit in int32_t, so a conversion that simply negates its
  // argument would overflow here.
  EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
}

TEST(StringsTest, TryStrToInt) {
  struct Case {
    const char* text;
    bool ok;
    int16_t value;
  };
  // Range is checked at 32 bits, then the result is narrowed: 70000 - 65536 = 4464 succeeds, while
  // 2147483648 fails.
  const Case cases[] = {
      {"", true, 0},
      {" 12", true, 12},
      {"12 ", false, 0},
      {"   ", false, 0},
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"-$10", true, -16},
      {"+7", true, 7},
      {"-1", true, -1},
      {"-", false, 0},
      {"$", false, 0},
      {"$G", false, 0},
      {"1x", false, 0},
      {"007", true, 7},
      {"70000", true, 4464},  // reduced to the low 16 bits
      {"65535", true, -1},
      {"2147483647", true, -1},
      {"-2147483648", true, 0},
      {"2147483648", false, 0},  // beyond 32-bit signed
      {"-2147483649", false, 0},
      {"99999999999999999999999", false, 0},
      {"$7FFFFFFF", true, -1},
      {"$80000000", false, 0},
  };
  for (const Case& c : cases) {
    // The nonzero start value shows that a failed parse stores 0 rather than leaving the variable
    // alone.
    int16_t value = 123;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
  int16_t value = 5;
  StrToInt("bad", value);
  EXPECT_EQ(value, 0);
  StrToInt("-3", value);
  EXPECT_EQ(value, -3);
}

TEST(StringsTest, ExtractWord) {
  struct Case {
    uint8_t n;
    const char* text;
    const char* delimiters;
    const char* word;
  };
  // Words count from 1 and a run of delimiters separates only once, so "x::y" has "y" as word 2. A
  // number with no matching word, 0 included, gives an empty string.
  const Case cases[] = {
      {2, "  a  b  ", " ", "b"},
      {1, "  a  b  ", " ", "a"},
      {3, "a b", " ", ""},
      {0, "a b", " ", ""},
      {1, "", " ", ""},
      {1, "   ", " ", ""},
      {3, "2:450/49.3", ".:/", "49"},
      {4, "2:450/49", ".:/", ""},
      {2, "x::y", ":", "y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractWord(c.n, c.text, Delimiters(c.delimiters)), c.word)
        << int{c.n} << " of '" << c.text << "'";
  }
  // Delimiter bytes from 0x80 up are members like any other.
  EXPECT_EQ(ExtractWord(2, "a\xC4" "b", Delimiters("\xC4")), "b");
}

TEST(StringsTest, ZeroTerminatedStrings) {
  char buf[16];
  // The filler makes a write past the terminator visible: byte 4 must still be 'x' after "abc" is
  // stored.
  std::memset(buf, 'x', sizeof buf);
  StrToZ("abc", buf);
  EXPECT_EQ(std::memcmp(buf, "abc\0x", 5), 0);  // length + 1 bytes written
  ZCat(buf, "de");
  EXPECT_STREQ(buf, "abcde");
  EXPECT_EQ(ZLen(buf), 5u);
  EXPECT_EQ(ZToStr(buf), "abcde");

  std::string long_text(300, 'q');
  // Index 254 holds the last byte that fits in 255, and index 255 the first one dropped.
  long_text[254] = 'e';
  long_text[255] = 'f';
  std::string cut = ZToStr(long_text.c_str());
  EXPECT_EQ(cut.size(), 255u);
  EXPECT_EQ(cut.back(), 'e');
  EXPECT_EQ(CutToShort(long_text), cut);
  EXPECT_EQ(CutToShort("short"), "short");
}

TEST(StringsTest, ZCompareN) {
  EXPECT_EQ(ZCompareN("MSGID: x", "MSGID:", 6), 0);
  // b's zero byte takes part when max reaches past it.
  EXPECT_EQ(ZCompareN("MSGID: x", "MSGID:", 100), ' ');
  EXPECT_EQ(ZCompareN("MSGID:", "MSGID:", 100), 0);
  EXPECT_EQ(ZCompareN("abc", "abd", 3), 'c' - 'd');
  EXPECT_EQ(ZCompareN("ab", "abc", 100), -'c');
  EXPECT_EQ(ZCompareN("msgid", "MSGID", 5), 'm' - 'M');  // case-sensitive
  // As unsigned bytes this is 255 - 97 = 158; signed chars would give -98.
  EXPECT_EQ(ZCompareN("\xFF", "a", 1), 0xFF - 'a');      // unsigned bytes
  EXPECT_EQ(ZCompareN("x", "y", 0), 0);
}

TEST(StringsTest, LowerChar) {
  EXPECT_EQ(LowerChar('A'), 'a');
  EXPECT_EQ(LowerChar('Z'), 'z');
  EXPECT_EQ(LowerChar('a'), 'a');
  EXPECT_EQ(LowerChar('@'), '@');
  EXPECT_EQ(LowerChar('['), '[');
  // The counter is an int because an 8-bit one could never exceed 0xFF and the loop would not end.
  for (int b = 0x80; b <= 0xFF; ++b) {
    EXPECT_EQ(LowerChar(static_cast<char>(b)), static_cast<char>(b)) << b;
  }
}

TEST(StringsTest, Crc32CheckValue) {
  // The caller supplies the all-ones seed and the final inversion; Crc32Step only advances the
  // state.
  uint32_t crc = 0xFFFFFFFF;
  for (char c : std::string("123456789")) crc = Crc32Step(crc, static_cast<uint8_t>(c));
  EXPECT_EQ(~crc, 0xCBF43926u);
  EXPECT_EQ(Crc32Step(0, 0), 0u);
}

TEST(StringsTest, HexLong) {
  EXPECT_EQ(HexLong(0), "00000000");
  EXPECT_EQ(HexLong(255), "000000ff");
  EXPECT_EQ(HexLong(static_cast<uint32_t>(-1)), "ffffffff");
  EXPECT_EQ(HexLong(0x1234ABCD), "1234abcd");
}

}  // namespace
}  // namespace varkit
