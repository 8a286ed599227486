// UTF-8 and code page 866 both ways: every byte from 0x80 up goes there and
// back; what code page 866 lacks, or is no UTF-8, becomes '?' and says so.
#include <varkit/charset.h>

#include <gtest/gtest.h>

#include <string>

namespace varkit {
namespace {

TEST(CharsetTest, EveryCodePage866ByteGoesToUtf8AndBack) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string back;
  EXPECT_TRUE(Utf8ToCp866(Cp866ToUtf8(all), back));
  EXPECT_EQ(back, all);
  EXPECT_EQ(Cp866ToUtf8("\x88\xa2\xa0\xad"), "Иван");
}

TEST(CharsetTest, WhatCodePage866LacksBecomesAQuestionMark) {
  const struct {
    std::string utf8;
    std::string cp866;
  } cases[] = {
      {"Ivan €5", "Ivan ?5"},            // a character code page 866 has not
      {"a\xff" "b", "a?b"},              // a byte that starts no UTF-8 character
      {"\xd0", "?"},                     // a character cut at the end
      {"Жук \xf0\x9f\x90\x9e", "\x86\xe3\xaa ?"},  // four bytes, one character
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_FALSE(Utf8ToCp866(c.utf8, out)) << c.utf8;
    EXPECT_EQ(out, c.cp866) << c.utf8;
  }
}

}  // namespace
}  // namespace varkit
