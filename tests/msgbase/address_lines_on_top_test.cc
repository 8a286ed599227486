// The address lines a text without a leading kludge block gets stand on
// top of it, where readers that take control lines from the top only find
// them: the bundled *.MSG samples 5 and 6 and a Squish message made from a
// text without control lines, read back by that rule.
#include <gtest/gtest.h>

#include <string>

#include <varkit/address.h>
#include <varkit/base_formats.h>
#include <varkit/stream_factories.h>
#include "support/byte_fields.h"
#include "support/message_text.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ReadFileBytes;

struct TopAddresses {
  std::string from, to;
};

// The reader's rule: the control lines are the lines at the top of the
// text that begin with 1; the first other line ends them.  MSGID gives the
// sender, INTL the zone, net and node of both, FMPT and TOPT the points.
// `from` and `to` start as the header's net and node (zone 0).
TopAddresses ReadFromTheTop(const std::string& text, varkit::FtnAddress from,
                            varkit::FtnAddress to) {
  size_t at = 0;
  while (at < text.size() && text[at] == 1) {
    const size_t end = text.find('\r', at);
    const std::string line = text.substr(at + 1, end - at - 1);
    at = end == std::string::npos ? text.size() : end + 1;
    auto word = [&](int n) {
      size_t i = 0;
      for (int k = 1; k < n; ++k) i = line.find(' ', i) + 1;
      return line.substr(i, line.find(' ', i) - i);
    };
    if (line.rfind("MSGID: ", 0) == 0) varkit::ParseAddress(word(2), from);
    if (line.rfind("INTL ", 0) == 0) {
      varkit::FtnAddress d, o;
      varkit::ParseAddress(word(2), d);
      varkit::ParseAddress(word(3), o);
      to = {d.zone, d.net, d.node, to.point};
      from = {o.zone, o.net, o.node, from.point};
    }
    if (line.rfind("FMPT ", 0) == 0) from.point = static_cast<int16_t>(std::stoi(word(2)));
    if (line.rfind("TOPT ", 0) == 0) to.point = static_cast<int16_t>(std::stoi(word(2)));
  }
  return {varkit::FormatAddress(from), varkit::FormatAddress(to)};
}

TEST(AddressLinesOnTopTest, MsgSamplesReadRightFromTheTop) {
  const struct {
    const char* file;
    const char* from;
    const char* to;
  } cases[] = {{"5.msg", "1:280/5", "2:5020/1"}, {"6.msg", "2:5020/1", "2:5030/4.1"}};
  for (const auto& c : cases) {
    const std::string bytes = ReadFileBytes(std::string(MENDREL_SOURCE_DIR) + "/samples/msg/" + c.file);
    ASSERT_GT(bytes.size(), 190u) << c.file;
    const std::string text = bytes.substr(190);
    EXPECT_EQ(text.rfind("\x01MSGID: ", 0), 0u) << c.file;
    // Net and node of the header: destination at 166/174, origin at 168/172.
    const varkit::FtnAddress orig{0, static_cast<int16_t>(testing_support::Get16(bytes, 172)),
                                  static_cast<int16_t>(testing_support::Get16(bytes, 168)), 0};
    const varkit::FtnAddress dest{0, static_cast<int16_t>(testing_support::Get16(bytes, 174)),
                                  static_cast<int16_t>(testing_support::Get16(bytes, 166)), 0};
    const TopAddresses read = ReadFromTheTop(text, orig, dest);
    EXPECT_EQ(read.from, c.from) << c.file;
    EXPECT_EQ(read.to, c.to) << c.file;
  }
}

TEST(AddressLinesOnTopTest, SquishMessageWithoutControlLinesGetsThemOnTop) {
  testing_support::TempDir dir;
  const std::string id = "S" + dir.File("netmail");
  varkit::InstallStreamFactories();
  {
    varkit::BaseHandle base;
    ASSERT_TRUE(varkit::NewBase(base, id));
    ASSERT_TRUE(base->Create(dir.File("netmail")));
    base->SetBaseType(0);
    ASSERT_TRUE(base->CreateMessage());
    base->PutString("Just saying hello.");
    base->PutString("--- ");
    base->SetFrom("John Smith");
    base->SetTo("Anna");
    base->SetSubject("Hello");
    base->SetFromAndToAddress({1, 280, 5, 0}, {2, 5030, 4, 1}, true);
    ASSERT_TRUE(base->WriteMessage());
    varkit::CloseBase(base);
  }
  // The lines went to the frame's control information, before its text.
  const std::string sqd = ReadFileBytes(dir.File("netmail.sqd"));
  const size_t control = sqd.find("\x01MSGID: 1:280/5 ");
  ASSERT_NE(control, std::string::npos);
  const size_t body = sqd.find("Just saying hello.");
  ASSERT_NE(body, std::string::npos);
  EXPECT_LT(control, body);
  EXPECT_EQ(sqd.find("\x01", body), std::string::npos);

  varkit::BaseHandle base;
  ASSERT_TRUE(varkit::OpenBase(base, id));
  base->Seek(0);
  ASSERT_TRUE(base->OpenMessage());
  const TopAddresses read = ReadFromTheTop(testing_support::TextOf(*base), {}, {});
  EXPECT_EQ(read.from, "1:280/5");
  EXPECT_EQ(read.to, "2:5030/4.1");
  varkit::CloseBase(base);
}

}  // namespace
