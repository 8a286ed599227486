// Writes that a stop cut short, built byte by byte: a header appended only
// in part at the end of the header file, and a deleted slot written only in
// part over a live record.  The next open leaves an area that passes the
// structural checks, in which every message reads once.
#include <gtest/gtest.h>
#include <varkit/stream_factories.h>

#include <string>
#include <vector>

#include "formats/jam/jam_base.h"
#include "jam_test_support.h"
#include "support/base_check.h"
#include "support/byte_fields.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace varkit {
namespace {

using jam_test::RawMessage;
using jam_test::Subfield;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

RawMessage To(const std::string& name) {
  RawMessage m;
  m.subfields = Subfield(kJamSenderName, "me") + Subfield(kJamReceiverName, name) +
                Subfield(kJamSubject, "about " + name);
  m.text = "hi " + name + "\r";
  return m;
}

std::string Problems(const std::vector<std::string>& problems) {
  std::string all;
  for (const auto& p : problems) all += p + "\n";
  return all;
}

// The subjects of the messages a walk reads, in order.
std::vector<std::string> Subjects(const std::string& id) {
  std::vector<std::string> subjects;
  for (const auto& m : testing_support::ListBase(id).messages) {
    subjects.push_back(m.opened ? m.subject : "(unreadable)");
  }
  return subjects;
}

class JamTornWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallStreamFactories(); }
  std::string Base() const { return dir_.File("netmail"); }
  std::string Id() const { return "J" + Base(); }
  TempDir dir_;
};

// The fourth header of an area of four, as the writer was appending it
// when it stopped: its record was never written.
TEST_F(JamTornWriteTest, AHeaderCutShortAtTheEndIsCutOffAndNotBuiltUpon) {
  const jam_test::RawArea whole = jam_test::LayDown({To("a"), To("b"), To("c"), To("d")});
  const size_t fourth = whole.jhr.size() - kJamMessageHeaderSize - To("d").subfields.size();
  const size_t header_size = whole.jhr.size() - fourth;
  for (size_t landed : {size_t{1}, size_t{3}, size_t{51}, size_t{kJamMessageHeaderSize},
                        size_t{kJamMessageHeaderSize + 9}, header_size - 1}) {
    SCOPED_TRACE(std::to_string(landed) + " bytes of the header landed");
    jam_test::RawArea area = whole;
    area.jhr.resize(fourth + landed);
    area.jdx.resize(3 * kJamIndexRecordSize);
    jam_test::WriteArea(Base(), area);
    {
      JamBase base;
      ASSERT_TRUE(base.Open(Base()));
      EXPECT_EQ(ReadFileBytes(Base() + ".jhr").size(), fourth);
      ASSERT_TRUE(base.CreateMessage());
      base.SetTo("e");
      base.SetSubject("about e");
      ASSERT_TRUE(base.WriteMessage());
      base.Close();
    }
    EXPECT_EQ(Problems(testing_support::StructureProblems(Id())), "");
    EXPECT_EQ(Subjects(Id()),
              (std::vector<std::string>{"about a", "about b", "about c", "about e"}));
  }
}

// Subfields are written whole, of any length: a header write of 40 KB cut
// short is known by the length its own fixed part claims.
TEST_F(JamTornWriteTest, ALongHeaderCutShortIsCutOff) {
  RawMessage big = To("b");
  big.subfields += jam_test::Subfield(kJamFtsKludge, std::string(40000, 'k'));
  const jam_test::RawArea whole = jam_test::LayDown({To("a"), big});
  const size_t second = whole.jhr.size() - kJamMessageHeaderSize - big.subfields.size();
  jam_test::RawArea area = whole;
  area.jhr.resize(whole.jhr.size() - 100);
  area.jdx.resize(kJamIndexRecordSize);
  jam_test::WriteArea(Base(), area);
  {
    JamBase base;
    ASSERT_TRUE(base.Open(Base()));
  }
  EXPECT_EQ(ReadFileBytes(Base() + ".jhr").size(), second);
  EXPECT_EQ(Subjects(Id()), (std::vector<std::string>{"about a"}));
}

TEST_F(JamTornWriteTest, ALongerTailOfNoHeaderIsLeftAsItIs) {
  jam_test::RawArea area = jam_test::LayDown({To("a"), To("b")});
  const size_t size = area.jhr.size();
  constexpr size_t kTail = kJamMessageHeaderSize + 16384;
  area.jhr += std::string(kTail, 'x');
  jam_test::WriteArea(Base(), area);
  {
    JamBase base;
    ASSERT_TRUE(base.Open(Base()));
  }
  EXPECT_EQ(ReadFileBytes(Base() + ".jhr").size(), size + kTail);
  EXPECT_EQ(Subjects(Id()), (std::vector<std::string>{"about a", "about b"}));
}

// The kill of message 2 writes eight bytes of 0xFF over its record and was
// stopped after `landed` of them.
TEST_F(JamTornWriteTest, ADeletedSlotCutShortIsEitherTheLiveMessageOrADeletedSlot) {
  const jam_test::RawArea whole = jam_test::LayDown({To("a"), To("b"), To("c")});
  for (size_t landed = 1; landed < kJamIndexRecordSize; ++landed) {
    SCOPED_TRACE(std::to_string(landed) + " bytes of the slot landed");
    jam_test::RawArea area = whole;
    area.jdx.replace(kJamIndexRecordSize, landed, std::string(landed, '\xFF'));
    jam_test::WriteArea(Base(), area);
    EXPECT_EQ(Problems(testing_support::ReaderProblems(Id())), "") << "as the stop left it";
    testing_support::ListBase(Id());  // the next open
    EXPECT_EQ(Problems(testing_support::StructureProblems(Id())), "");
    const std::vector<std::string> live = {"about a", "about b", "about c"};
    const std::vector<std::string> killed = {"about a", "about c"};
    EXPECT_EQ(Subjects(Id()), landed > 4 ? killed : live);
  }
}

// A message without a recipient has the ToCRC of a deleted slot; one whose
// header offset also ends in 0xFF is still a live message.
TEST_F(JamTornWriteTest, ALiveRecordThatLooksLikeATornSlotStaysLive) {
  // 1024 + 76 + subfields of the first message = 0x4FF.
  RawMessage first = To("a");
  first.subfields = Subfield(kJamSenderName, "me") +
                    Subfield(kJamReceiverName, std::string(146, 'a')) +
                    Subfield(kJamSubject, "about a");
  ASSERT_EQ(first.subfields.size(), size_t{0x4FF - kJamFixedHeaderSize - kJamMessageHeaderSize});
  jam_test::RawArea area = jam_test::LayDown({first, To(""), To("c")});
  testing_support::Put32(area.jdx, kJamIndexRecordSize, kJamNone);
  ASSERT_EQ(testing_support::Get32(area.jdx, kJamIndexRecordSize + 4), 0x4FFu);
  jam_test::WriteArea(Base(), area);
  const std::string index = area.jdx;
  EXPECT_EQ(Subjects(Id()).size(), 3u);
  EXPECT_EQ(ReadFileBytes(Base() + ".jdx"), index);
  EXPECT_EQ(Problems(testing_support::StructureProblems(Id())), "");
}

}  // namespace
}  // namespace varkit
