#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include <varkit/strings.h>
#include <varkit/message_base.h>
#include "msgbase/text_base.h"

namespace varkit {
namespace {

using AddressKludgesTest = TextBaseTest;

auto Parts(const FtnAddress& a) { return std::make_tuple(a.zone, a.net, a.node, a.point); }

// The serial of the text's first MSGID line.
std::string SerialOf(TextBase& base) {
  std::string line;
  if (!base.GetKludge("\x01MSGID:", line)) return "";
  return ExtractWord(3, line, Delimiters(" "));
}

bool IsNewSerial(const std::string& s) {
  return s.size() == 8 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(AddressKludgesTest, ReadingAppliesLinesInTextOrder) {
  struct Case {
    std::string text;
    FtnAddress before;
    FtnAddress from;
    FtnAddress to;
  };
  const std::string intl = "\x01INTL 2:50/2 2:50/1\r";
  const std::vector<Case> cases = {
      {intl + "\x01" "FMPT 5\r", {}, {2, 50, 1, 5}, {2, 50, 2, 0}},
      {"\x01" "FMPT 5\r" + intl + "\x01TOPT 7\r", {}, {2, 50, 1, 5}, {2, 50, 2, 7}},
      // MSGID has the last word on the whole sender, point included.
      {intl + "\x01" "FMPT 5\r\x01MSGID: 3:60/7 abcd1234\r", {}, {3, 60, 7, 0}, {2, 50, 2, 0}},
      // INTL keeps the caller's points.
      {intl, {9, 9, 9, 4}, {2, 50, 1, 4}, {2, 50, 2, 4}},
      // Body lines count like kludge lines; lines without ^A do not.
      {"Hello\rINTL 1:1/1 1:1/2\r" + intl, {}, {2, 50, 1, 0}, {2, 50, 2, 0}},
      // Nothing to read: the caller's values stay.
      {"Hello\r", {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      // A malformed point is left as the number reader leaves it.
      {"\x01" "FMPT x\r", {1, 2, 3, 4}, {1, 2, 3, 0}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    TextBase base(c.text);
    FtnAddress from = c.before;
    FtnAddress to = c.before;
    base.GetFromAddress(from);
    EXPECT_EQ(Parts(from), Parts(c.from)) << c.text;
    base.GetToAddress(to);
    EXPECT_EQ(Parts(to), Parts(c.to)) << c.text;
    EXPECT_TRUE(base.EndOfText());

    FtnAddress both_from = c.before;
    FtnAddress both_to = c.before;
    base.GetFromAndToAddress(both_from, both_to);
    EXPECT_EQ(Parts(both_from), Parts(c.from)) << c.text;
    EXPECT_EQ(Parts(both_to), Parts(c.to)) << c.text;
  }
}

// The scans read the lines through the object's own GetString: a base that
// replaces it (here: every line read as another) is heard by all three.
TEST_F(AddressKludgesTest, ScansReadThroughTheObjectsOwnGetString) {
  class Replacing : public TextBase {
   public:
    using TextBase::TextBase;
    std::string GetString() override {
      const std::string line = TextBase::GetString();
      ++calls;
      return line == "\x01MSGID: 1:1/1 00000001" ? "\x01MSGID: 3:60/7.2 00000001" : line;
    }
    int calls = 0;
  };
  Replacing base("\x01MSGID: 1:1/1 00000001\rHi\r");
  FtnAddress from{}, to{};
  base.GetFromAddress(from);
  EXPECT_EQ(Parts(from), std::make_tuple(3, 60, 7, 2));
  EXPECT_EQ(base.calls, 2);
  base.GetToAddress(to);
  EXPECT_EQ(base.calls, 4);
  FtnAddress both_from{}, both_to{};
  base.GetFromAndToAddress(both_from, both_to);
  EXPECT_EQ(Parts(both_from), std::make_tuple(3, 60, 7, 2));
  EXPECT_EQ(base.calls, 6);
}

TEST_F(AddressKludgesTest, NetmailWritesMsgidIntlAndPoints) {
  TextBase base("\x01PID: t\rHello\r");
  base.SetBaseFlag(BaseNetmail, true);
  base.SetFromAndToAddress({2, 50, 1, 5}, {2, 50, 2, 0}, false);
  const std::string serial = SerialOf(base);
  EXPECT_TRUE(IsNewSerial(serial)) << serial;
  EXPECT_EQ(base.Text(), "\x01PID: t\r\x01MSGID: 2:50/1.5 " + serial +
                             "\r\x01INTL 2:50/2 2:50/1\r\x01" "FMPT 5\rHello\r");

  base.SetToAddress({2, 50, 2, 7});
  EXPECT_EQ(base.Text(), "\x01PID: t\r\x01MSGID: 2:50/1.5 " + serial +
                             "\r\x01INTL 2:50/2 2:50/1\r\x01" "FMPT 5\r\x01TOPT 7\rHello\r");

  // A sender without a point drops FMPT; the serial stays.
  base.SetFromAddress({2, 50, 1, 0}, false);
  EXPECT_EQ(base.Text(), "\x01PID: t\r\x01MSGID: 2:50/1 " + serial +
                             "\r\x01INTL 2:50/2 2:50/1\r\x01TOPT 7\rHello\r");

  // And a recipient without one drops TOPT.
  base.SetFromAndToAddress({1, 1, 1, 0}, {3, 3, 3, 0}, false);
  EXPECT_EQ(base.Text(), "\x01PID: t\r\x01MSGID: 1:1/1 " + serial +
                             "\r\x01INTL 3:3/3 1:1/1\rHello\r");
}

TEST_F(AddressKludgesTest, SerialKeptOrNew) {
  TextBase base("\x01MSGID: 1:1/1 1a2b3c4d\rHi\r");
  base.SetFromAddress({2, 50, 3, 0}, false);
  EXPECT_EQ(base.Text(), "\x01MSGID: 2:50/3 1a2b3c4d\rHi\r");

  base.SetFromAddress({2, 50, 3, 0}, true);
  const std::string serial = SerialOf(base);
  EXPECT_TRUE(IsNewSerial(serial)) << serial;
  EXPECT_NE(serial, "1a2b3c4d");
  EXPECT_EQ(base.Text(), "\x01MSGID: 2:50/3 " + serial + "\rHi\r");

  // A MSGID line without a serial keeps its empty one.
  base.Load("\x01MSGID: 1:1/1\rHi\r");
  base.SetFromAddress({2, 50, 3, 0}, false);
  EXPECT_EQ(base.Text(), "\x01MSGID: 2:50/3 \rHi\r");
}

TEST_F(AddressKludgesTest, OtherBasesOnlyChangeMsgid) {
  const std::string lines = "\x01INTL 9:9/9 8:8/8\r\x01" "FMPT 1\r\x01TOPT 2\r";
  TextBase base(lines + "\x01MSGID: 8:8/8.1 00000001\rHi\r");
  base.SetFromAndToAddress({2, 50, 1, 5}, {2, 50, 2, 7}, false);
  EXPECT_EQ(base.Text(), lines + "\x01MSGID: 2:50/1.5 00000001\rHi\r");
  base.SetToAddress({3, 3, 3, 3});
  EXPECT_EQ(base.Text(), lines + "\x01MSGID: 2:50/1.5 00000001\rHi\r");
}

}  // namespace
}  // namespace varkit
