// The scanner of the kludge operations against the line reader it stands in
// for: the same lines, cut the same way, at the same positions, also where
// a line or its line end straddles the scanner's pieces.
#include "msgbase/line_scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/text_base.h"

namespace varkit {
namespace {

using LineScannerTest = TextBaseTest;

struct Line {
  int32_t start;
  std::string bytes;
  int32_t end;
  bool operator==(const Line&) const = default;
};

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

std::vector<Line> ByScanner(TextBase& base, uint16_t capacity) {
  std::vector<Line> lines;
  std::vector<char> buffer(capacity);
  LineScanner scanner(base, 0);
  for (int32_t start = scanner.Position(); scanner.Next(buffer.data(), capacity);
       start = scanner.Position()) {
    lines.push_back({start, buffer.data(), scanner.Position()});
  }
  EXPECT_TRUE(scanner.AtEnd());
  return lines;
}

TEST_F(LineScannerTest, SameLinesAsTheReaderAcrossPieces) {
  const int32_t piece = 8192;
  auto x = [](int32_t n) { return std::string(static_cast<size_t>(n), 'x'); };
  const std::vector<std::string> texts = {
      "",
      "A\r\nB\n\nC",
      std::string("A\0\nB\r\rC\n\r", 9),
      // A line end as the last byte of a piece, its LF the first of the next.
      x(piece - 1) + "\r\nnext\r",
      x(piece - 1) + std::string("\0\n", 2) + "next",
      x(piece - 1) + "\r\r",
      x(piece) + "\rnext",
      // Lines longer than a piece, ended and not.
      x(3 * piece + 5) + "\r\n\x01" "MSGID: 1:1/1 1\r",
      x(2 * piece + 100),
      std::string(static_cast<size_t>(2 * piece + 3), '\0'),
      std::string(static_cast<size_t>(piece + 1), '\n'),
  };
  for (const std::string& text : texts) {
    TextBase base(text);
    for (uint16_t capacity : {uint16_t{1}, uint16_t{2}, uint16_t{256}, KludgeBufferSize}) {
      SCOPED_TRACE("text of " + std::to_string(text.size()) + " bytes, capacity " +
                   std::to_string(capacity));
      EXPECT_EQ(ByScanner(base, capacity), ByReader(base, capacity));
    }
  }
}

// The kludge operations built on it find lines far into a long text.
TEST_F(LineScannerTest, KludgeOperationsBeyondTheFirstPiece) {
  const std::string pid = "\x01" "PID: p\r";
  const std::string body(20000, '\0');
  const std::string msgid = "\x01" "MSGID: 2:5020/1 1\r\n";
  TextBase base(pid + body + msgid + "tail");
  std::string line;
  EXPECT_TRUE(base.GetKludge("\x01" "MSGID:", line));
  EXPECT_EQ(line, "\x01" "MSGID: 2:5020/1 1");
  EXPECT_EQ(base.GetTextPos(), static_cast<int32_t>(pid.size() + body.size() + msgid.size()));
  EXPECT_EQ(base.GetKludgesEnd(), static_cast<int32_t>(pid.size()));
  FtnAddress from;
  ClearAddress(from);
  base.GetFromAddress(from);
  EXPECT_EQ(FormatAddress(from), "2:5020/1");
  EXPECT_EQ(base.GetTextPos(), base.GetTextSize());
}

}  // namespace
}  // namespace varkit
