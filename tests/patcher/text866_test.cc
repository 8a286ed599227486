#include "patcher/text866.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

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

TEST(Text866Test, NameMatcherFindsWhatNameContainsFinds) {
  struct Case {
    const char* part;
    const char* name;
    bool found;
  } cases[] = {
      {"fileserver", "FileServer", true},
      {"fileserver", "Ivan Petrov", false},
      {"fileserver", "xx FILESERVER", true},
      {"fileserver", "filefileSERVER", true},
      {"fileserver", "File Server", false},
      {"fileserver", "fileserve", false},
      {"fileserver", "", false},
      {"", "", true},
      {"", "anyone", true},
      {"x", "X", true},
      {"x", "y", false},
      // Р..Я lie 0x50 below р..я: no single bit tells them apart.
      {"\xE0\xEF\xE0\xEF\xE0\xEF\xE0\xEF\xE0", "..\x90\x9F\xE0\x9F\x90\xEF\xE0\x9F\x90", true},
      {"\xE0\xEF\xE0\xEF\xE0\xEF\xE0\xEF\xE0", "..\x90\x9F\xE0\x9F\x90\xEF\xE0\x9F\x91", false},
      // Ё and ё are one bit apart, as are '@' and '`', which are no pair.
      {"\xF1l\xF1l\xF1l\xF1l", "\xF0L\xF1L\xF0l\xF1L", true},
      {"@@@@@@@@", "````````", false},
      {"````````", "@@@@@@@@", false},
      // Longer than two words: compared a byte at a time.
      {"abcdefghijklmnopq", "ABCDEFGHIJKLMNOPQ", true},
      {"abcdefghijklmnopq", "ABCDEFGHIJKLMNOPX", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NameMatcher(c.part).FoundIn(c.name), c.found) << c.part << " in " << c.name;
    EXPECT_EQ(NameContains(c.name, c.part), c.found) << c.part << " in " << c.name;
  }

  // Names and parts of bytes that are capitals of each other, one bit apart
  // or neither, against the plain search of the lowered name.
  const unsigned char alphabet[] = {'f', 'F', 'i', 'I', '@', '`', 0x80, 0xA0, 0x90,
                                    0xE0, 0xB0, 0xF0, 0xF1, ' ',  0x00};
  std::mt19937 rng(866);
  const auto pick = [&](size_t length, size_t kinds) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
      text.push_back(static_cast<char>(alphabet[rng() % kinds]));
    }
    return text;
  };
  for (int round = 0; round < 4000; ++round) {
    const size_t kinds = 2 + rng() % (sizeof alphabet - 1);
    const std::string part = LowerText866(pick(rng() % 19, kinds));
    const NameMatcher matcher(part);
    for (int i = 0; i < 10; ++i) {
      std::string name = pick(rng() % 40, kinds);
      // Often with the part in it, in some letter case.
      if (rng() % 2 != 0 && name.size() >= part.size()) {
        const size_t at = rng() % (name.size() - part.size() + 1);
        for (size_t k = 0; k < part.size(); ++k) {
          const unsigned char byte = static_cast<unsigned char>(part[k]);
          const bool capital = rng() % 2 != 0;
          name[at + k] = static_cast<char>(
              capital && byte >= 'a' && byte <= 'z'     ? byte - 0x20
              : capital && byte >= 0xA0 && byte <= 0xAF ? byte - 0x20
              : capital && byte >= 0xE0 && byte <= 0xEF ? byte - 0x50
              : capital && byte == 0xF1                 ? 0xF0
                                                        : byte);
        }
      }
      const bool expected = LowerText866(name).find(part) != std::string::npos;
      ASSERT_EQ(matcher.FoundIn(name), expected) << testing::PrintToString(part) << " in "
                                                 << testing::PrintToString(name);
    }
  }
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
