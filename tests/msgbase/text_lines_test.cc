#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <varkit/message_base.h>
#include "msgbase/text_base.h"

namespace varkit {
namespace {

using TextLinesTest = TextBaseTest;

std::string S(const char* bytes, size_t n) { return std::string(bytes, n); }

// Every line up to the end of the text, read with a buffer of `capacity`.
std::vector<std::string> ReadLines(TextBase& base, uint16_t capacity) {
  std::vector<std::string> lines;
  std::vector<char> buffer(capacity);
  while (!base.EndOfText() && lines.size() < 100) {
    base.GetStringZ(buffer.data(), capacity);
    lines.emplace_back(buffer.data());
  }
  return lines;
}

TEST_F(TextLinesTest, LineEnds) {
  const std::string x255(255, 'x');
  const std::string y300(300, 'y');
  const std::string z256(256, 'z');
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"A\r\nB\r", {"A", "B"}},
      {"A\n\nB", {"A", "B"}},
      {S("A\0\nB", 4), {"A", "B"}},
      {"A\r\rB", {"A", "", "B"}},
      {"A\n\rB", {"A", "", "B"}},
      {"\r\n\r\n", {"", ""}},
      {"last", {"last"}},
      // The CR closes the first 256-byte chunk and its LF opens the next.
      {x255 + "\r\nNext\r", {x255, "Next"}},
      {x255 + "\r", {x255}},
      // Over-long lines are cut; their rest is skipped, not a line of its own.
      {y300 + "\rNext", {y300.substr(0, 255), "Next"}},
      {z256 + "\r\nNext\r", {z256.substr(0, 255), "Next"}},
      {std::string(600, 'w') + "\n\nN", {std::string(255, 'w'), "N"}},
  };
  for (const Case& c : cases) {
    TextBase base(c.text);
    std::vector<std::string> got;
    while (!base.EndOfText() && got.size() < 100) got.push_back(base.GetString());
    EXPECT_EQ(got, c.lines) << "text of " << c.text.size() << " bytes";
    EXPECT_EQ(base.GetTextPos(), static_cast<int32_t>(c.text.size()));
  }
}

// The line rule applied byte by byte: what GetStringZ must give whatever
// pieces it reads the text in.
struct Line {
  int32_t start;
  std::string bytes;
  int32_t end;
  bool operator==(const Line&) const = default;
};

std::vector<Line> ByRule(const std::string& text, uint16_t capacity) {
  std::vector<Line> lines;
  const size_t usable = capacity > 0 ? capacity - 1u : 0u;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = at;
    while (at < text.size() && text[at] != 0 && text[at] != '\r' && text[at] != '\n') ++at;
    const std::string bytes = text.substr(start, std::min(at - start, usable));
    if (at < text.size() && ++at < text.size() && text[at] == '\n') ++at;
    lines.push_back({static_cast<int32_t>(start), bytes, static_cast<int32_t>(at)});
  }
  return lines;
}

std::vector<Line> ByReader(TextBase& base, uint16_t capacity) {
  std::vector<Line> lines;
  std::vector<char> buffer(capacity);
  base.SetTextPos(0);
  while (!base.EndOfText()) {
    const int32_t start = base.GetTextPos();
    base.GetStringZ(buffer.data(), capacity);
    lines.push_back({start, buffer.data(), base.GetTextPos()});
  }
  return lines;
}

// Line ends at every place of the first pieces a line is read in, their LF
// in the same piece or the next, and lines longer than any piece.
TEST_F(TextLinesTest, LinesAcrossReadPieces) {
  const std::vector<std::string> ends = {"\r\n", std::string("\0\n", 2), "\r\r", "\n", "\r"};
  std::vector<std::string> texts = {
      std::string(3000, 'x') + "\r\nnext\r",
      std::string(3000, '\0'),
      std::string(700, '\n'),
      std::string(20000, 'y'),
  };
  for (size_t length = 0; length < 600; ++length) {
    for (const std::string& end : ends) {
      texts.push_back(std::string(length, 'x') + end + "next" + end);
    }
  }
  for (const std::string& text : texts) {
    TextBase base(text);
    for (uint16_t capacity : {uint16_t{1}, uint16_t{2}, uint16_t{256}, KludgeBufferSize}) {
      ASSERT_EQ(ByReader(base, capacity), ByRule(text, capacity))
          << "text of " << text.size() << " bytes, capacity " << capacity;
    }
  }
}

TEST_F(TextLinesTest, CapacityCutsLines) {
  TextBase base("abcdefg\r\nX\r");
  EXPECT_EQ(ReadLines(base, 4), (std::vector<std::string>{"abc", "X"}));
  base.SetTextPos(0);
  EXPECT_EQ(ReadLines(base, 1), (std::vector<std::string>{"", ""}));
}

TEST_F(TextLinesTest, AtTheEndAnEmptyLineAndNoMove) {
  TextBase base("one\r");
  EXPECT_EQ(base.GetString(), "one");
  ASSERT_TRUE(base.EndOfText());
  EXPECT_EQ(base.GetString(), "");
  EXPECT_EQ(base.GetTextPos(), 4);
}

TEST_F(TextLinesTest, ReadingStopsAtTheSizeNotTheStorage) {
  // The bytes after the cut are still in the stream's storage.
  TextBase base("Hello World\r");
  base.SetTextPos(5);
  base.TruncateText();
  base.SetTextPos(0);
  EXPECT_EQ(base.GetString(), "Hello");
  EXPECT_TRUE(base.EndOfText());
}

TEST_F(TextLinesTest, PutStringEndsWithOneCr) {
  TextBase base;
  base.PutString("abc");
  base.PutString(S("ab\0cd", 5));  // written only up to the 0 byte
  base.PutStringZ("");
  EXPECT_EQ(base.Text(), "abc\rab\r\r");
}

TEST_F(TextLinesTest, FindKludge) {
  TextBase base("\x01PID: a\r\nbody\r\x01" "FLAGS X\r\x01" "FLAGS Y\r");
  char line[64];
  EXPECT_TRUE(base.FindKludgeZ("\x01" "FLAGS", line, sizeof line));
  EXPECT_STREQ(line, "\x01" "FLAGS X");  // the first match wins
  EXPECT_EQ(base.GetTextPos(), 23);      // just after the found line
  EXPECT_TRUE(base.FindKludgeZ("", line, sizeof line));
  EXPECT_STREQ(line, "\x01PID: a");
  EXPECT_TRUE(base.FindKludgeZ("bo", line, sizeof line));  // body lines count
  EXPECT_FALSE(base.FindKludgeZ("\x01pid:", line, sizeof line));  // case matters
  EXPECT_TRUE(base.EndOfText());
  EXPECT_FALSE(base.FindKludgeZ("\x01PID: abc", line, sizeof line));  // longer than the line

  std::string found = "stale";
  EXPECT_TRUE(base.GetKludge("\x01" "FLAGS Y", found));
  EXPECT_EQ(found, "\x01" "FLAGS Y");
  EXPECT_FALSE(base.GetKludge("\x01" "MSGID:", found));
  EXPECT_EQ(found, "");

  base.Load("\x01" "LONG " + std::string(400, 'q') + "\r");
  EXPECT_TRUE(base.GetKludge("\x01" "LONG", found));
  EXPECT_EQ(found.size(), 254u);
}

TEST_F(TextLinesTest, KludgesEnd) {
  struct Case {
    std::string text;
    int32_t end;
  };
  const std::vector<Case> cases = {
      {"\x01MSGID: 1:2/3 1\rHello\r", 16},
      {"Hello\r", 6},
      {"Hello\r\x01Via x\r", 13},  // kludges only at the end
      {"Intro\r\x01PID: p\rBody\r", 14},
      {"\x01PID: p\r\rBody\r", 8},  // an empty line ends the block
      {"", 0},
  };
  for (const Case& c : cases) {
    TextBase base(c.text);
    EXPECT_EQ(base.GetKludgesEnd(), c.end) << c.text;
  }
}

// The kludge operations find lines far into a long text.
TEST_F(TextLinesTest, KludgeOperationsFarIntoTheText) {
  const std::string pid = "\x01" "PID: p\r";
  const std::string body(20000, '\0');
  const std::string msgid = "\x01" "MSGID: 2:5020/1 1\r\n";
  TextBase base(pid + body + msgid + "tail");
  std::string line;
  EXPECT_TRUE(base.GetKludge("\x01" "MSGID:", line));
  EXPECT_EQ(line, "\x01" "MSGID: 2:5020/1 1");
  EXPECT_EQ(base.GetTextPos(), static_cast<int32_t>(pid.size() + body.size() + msgid.size()));
  EXPECT_EQ(base.GetKludgesEnd(), static_cast<int32_t>(pid.size()));
  base.DeleteKludge("\x01" "MSGID:");
  EXPECT_EQ(base.Text(), pid + body + "tail");
}

// The kludge scans read their lines through the object's own GetStringZ: a
// base that replaces it (here: one line read as another) is heard by all.
TEST_F(TextLinesTest, KludgeScansReadThroughTheObjectsOwnGetStringZ) {
  class Replacing : public TextBase {
   public:
    using TextBase::TextBase;
    void GetStringZ(char* buffer, uint16_t capacity) override {
      TextBase::GetStringZ(buffer, capacity);
      ++calls;
      if (std::string(buffer) == "Hi" && capacity > 3) std::strcpy(buffer, "\x01" "Hi");
      if (capacity == 2 && buffer[0] == 'H') buffer[0] = 1;
    }
    int calls = 0;
  };
  Replacing base("\x01PID: p\rHi\rBody\r");
  char line[64];
  EXPECT_TRUE(base.FindKludgeZ("\x01" "Hi", line, sizeof line));
  EXPECT_EQ(base.GetTextPos(), 11);
  EXPECT_EQ(base.calls, 2);
  EXPECT_EQ(base.GetKludgesEnd(), 11);  // "Hi" read as a kludge line
  EXPECT_EQ(base.calls, 5);
  base.DeleteKludge("\x01" "Hi");
  EXPECT_EQ(base.Text(), "\x01PID: p\rBody\r");
}

// A replaced reader that never moves ends the scans instead of hanging them.
TEST_F(TextLinesTest, KludgeScansStopAtAReaderThatCannotAdvance) {
  class Stuck : public TextBase {
   public:
    using TextBase::TextBase;
    void GetStringZ(char* buffer, uint16_t capacity) override {
      if (capacity > 0) buffer[0] = 0;
    }
  };
  Stuck base("\x01PID: p\rBody\r");
  char line[64];
  EXPECT_FALSE(base.FindKludgeZ("\x01" "MSGID:", line, sizeof line));
  EXPECT_EQ(base.GetKludgesEnd(), base.GetTextSize());
}

// After the leading kludge block; on top of a text without one, where
// readers look for control lines.
TEST_F(TextLinesTest, AddKludgeGoesAfterTheKludgeBlockOrOnTop) {
  struct Case {
    std::string text;
    std::string after;
  };
  const std::string pid = "\x01PID: t";
  const std::vector<Case> cases = {
      {"\x01MSGID: 1:2/3 1\rHello\r", "\x01MSGID: 1:2/3 1\r" + pid + "\rHello\r"},
      {"Hello\r", pid + "\rHello\r"},
      {"", pid + "\r"},
      {"Hello", pid + "\rHello"},
      {"Hello\r\n", pid + "\rHello\r\n"},
      // Kludge lines only after the body: still on top.
      {"Hello\r\x01Via x\r", pid + "\rHello\r\x01Via x\r"},
      // A text of kludge lines only: after them.
      {"\x01Via x\r", "\x01Via x\r" + pid + "\r"},
      {"\x01Via x", "\x01Via x\r" + pid + "\r"},
      // A block that follows other lines keeps the new line with it.
      {"Intro\r\x01MSGID: 1:2/3 1\rBody\r", "Intro\r\x01MSGID: 1:2/3 1\r" + pid + "\rBody\r"},
  };
  for (const Case& c : cases) {
    TextBase base(c.text);
    base.AddKludge(pid);
    EXPECT_EQ(base.Text(), c.after) << c.text;
  }
}

// GetLine reads a line of any length whole, by the line reader's rules.
TEST_F(TextLinesTest, GetLineReadsLinesWhole) {
  const std::string long_line(70000, 'x');
  TextBase base(long_line + "\r\nshort\n\nlast");
  EXPECT_TRUE(base.GetLine() == long_line);
  EXPECT_EQ(base.GetLine(), "short");
  EXPECT_EQ(base.GetLine(), "last");
  EXPECT_TRUE(base.EndOfText());
  EXPECT_EQ(base.GetLine(), "");
}

TEST_F(TextLinesTest, SetAndDeleteKludgeTouchOnlyTheFirstMatch) {
  struct Case {
    bool set;
    std::string text;
    std::string after;
  };
  const std::string name = "\x01MSGID:";
  const std::string line = "\x01MSGID: 2:5/6 new";
  const std::vector<Case> cases = {
      {true, "\x01MSGID: 1:2/3 old\r\nHello\r\n", line + "\rHello\r\n"},
      {true, "\x01MSGID: a\r\x01MSGID: b\rHi\r", line + "\r\x01MSGID: b\rHi\r"},
      {true, "\x01PID: p\rHi\r", "\x01PID: p\r" + line + "\rHi\r"},
      {true, "Hi\r\x01MSGID: a", "Hi\r" + line + "\r"},
      {false, "\x01MSGID: a\r\n\x01MSGID: b\rHi\r", "\x01MSGID: b\rHi\r"},
      {false, "\x01PID: p\rHi\r", "\x01PID: p\rHi\r"},
      {false, "\x01PID: p\r\x01MSGID: a", "\x01PID: p\r"},
  };
  for (const Case& c : cases) {
    TextBase base(c.text);
    if (c.set) {
      base.SetKludge(name, line);
    } else {
      base.DeleteKludge(name);
    }
    EXPECT_EQ(base.Text(), c.after) << (c.set ? "set " : "delete ") << c.text;
  }
}

TEST_F(TextLinesTest, KludgeLinesLongerThanAStringAreReplacedWhole) {
  const std::string seen_by = "\x01SEEN " + std::string(2000, '1');
  TextBase base(seen_by + "\r" + seen_by + "x\rBody\r");
  base.SetKludge("\x01SEEN", "\x01SEEN 2");
  EXPECT_EQ(base.Text(), "\x01SEEN 2\r" + seen_by + "x\rBody\r");
  base.DeleteKludge("\x01SEEN 1");
  EXPECT_EQ(base.Text(), "\x01SEEN 2\rBody\r");
}

TEST_F(TextLinesTest, PutOrigin) {
  struct Case {
    std::string text;
    FtnAddress addr;
    std::string line;
  };
  const std::vector<Case> cases = {
      {std::string(100, 'o'), {2, 50, 1, 5},
       " * Origin: " + std::string(57, 'o') + " (2:50/1.5)\r"},
      {"My node", {2, 50, 1, 0}, " * Origin: My node (2:50/1)\r"},
  };
  for (const Case& c : cases) {
    TextBase base("Body\r");
    base.SetTextPos(5);
    base.PutOrigin(c.addr, c.text);
    EXPECT_EQ(base.Text(), "Body\r" + c.line);
  }
  TextBase base;
  base.PutOrigin({2, 50, 1, 5}, std::string(100, 'o'));
  EXPECT_EQ(base.Text().size(), 80u);  // 79 bytes and the CR
}

}  // namespace
}  // namespace varkit
