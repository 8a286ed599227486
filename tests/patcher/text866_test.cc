#include "patcher/text866.h"

#include <gtest/gtest.h>

namespace mendrel {
namespace {

TEST(Text866Test, LowerCharMapsLatinAndCyrillicCapitalsOnly) {
  struct Case {
    unsigned char in, out;
  } cases[] = {
      {'A', 'a'}, {'Z', 'z'}, {'@', '@'}, {'[', '['}, {'a', 'a'},
      {0x80, 0xA0},  // А
      {0x8F, 0xAF},  // П
      {0x90, 0xE0},  // Р
      {0x9F, 0xEF},  // Я
      {0xF0, 0xF1},  // Ё
      {0xA0, 0xA0}, {0xE0, 0xE0}, {0xF1, 0xF1}, {0xB0, 0xB0}, {0x00, 0x00},
  };
  for (const auto& c : cases) EXPECT_EQ(LowerChar866(c.in), c.out) << int(c.in);
}

TEST(Text866Test, RobotNameIsASubstringInAnyCase) {
  EXPECT_TRUE(IsRobotName("FileServer"));
  EXPECT_TRUE(IsRobotName("FILESERVER"));
  EXPECT_TRUE(IsRobotName("Fileserver robot"));
  EXPECT_TRUE(IsRobotName("xfileserverx"));
  EXPECT_TRUE(IsRobotName("filefileSERVER"));       // a false start before the match
  EXPECT_TRUE(IsRobotName("\x94\x88\x8b FileServer"));  // Cyrillic capitals before it
  EXPECT_FALSE(IsRobotName("fileserve"));
  EXPECT_FALSE(IsRobotName("File Server"));
  EXPECT_FALSE(IsRobotName(""));
}

TEST(Text866Test, PadLeftFillsToWidthOrLeavesLongerText) {
  EXPECT_EQ(PadLeft("ab", 5), "   ab");
  EXPECT_EQ(PadLeftWith("ab", '0', 3), "0ab");
  EXPECT_EQ(PadLeft("abcdef", 3), "abcdef");
  EXPECT_EQ(PadLeft("abc", 3), "abc");
  std::string exact(71, 'x');
  EXPECT_EQ("Based on" + PadLeft(exact, 71), "Based on" + exact);
}

}  // namespace
}  // namespace mendrel
