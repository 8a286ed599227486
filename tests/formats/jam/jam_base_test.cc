#include "formats/jam/jam_base.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "jam_test_support.h"
#include <varkit/error_codes.h>
#include <varkit/stream_factories.h>
#include "support/byte_fields.h"
#include "support/temp_dir.h"

namespace varkit {
namespace {

using jam_test::RawMessage;
using jam_test::Subfield;
using testing_support::Get32;
using testing_support::Le32;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

class JamBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallStreamFactories(); }
  void TearDown() override { EXPECT_TRUE(JamAreas().Empty()); }
  std::string Base() const { return dir_.File("netmail"); }
  static RawMessage To(const std::string& name) {
    RawMessage m;
    m.subfields = Subfield(kJamSenderName, "me") + Subfield(kJamReceiverName, name);
    m.text = "hi\r";
    return m;
  }
  TempDir dir_;
};

TEST_F(JamBaseTest, CreateMakesAnEmptyAreaInLowerCase) {
  JamBase base;
  ASSERT_TRUE(base.Create(Base()));
  EXPECT_EQ(base.GetBasePath(), Base() + ".");
  EXPECT_EQ(base.GetHighest(), 1);
  EXPECT_EQ(base.GetCount(), 0);
  EXPECT_FALSE(base.MessageExists(1));
  base.Seek(1);
  EXPECT_EQ(base.Current(), 0);
  base.Close();
  EXPECT_FALSE(base.IsOpened());

  const std::string jhr = ReadFileBytes(Base() + ".jhr");
  ASSERT_EQ(jhr.size(), 1024u);
  EXPECT_EQ(jhr.substr(0, 4), std::string("JAM\0", 4));
  EXPECT_NE(Get32(jhr, 4), 0u);  // DateCreated
  EXPECT_EQ(jhr.substr(8, 8), std::string(8, '\0'));
  EXPECT_EQ(Get32(jhr, 16), 0xFFFFFFFFu);
  EXPECT_EQ(Get32(jhr, 20), 1u);
  EXPECT_EQ(jhr.substr(24), std::string(1000, '\0'));
  for (const char* ext : {".jdx", ".jdt", ".jlr"}) {
    EXPECT_EQ(std::filesystem::file_size(Base() + ext), 0u) << ext;
  }
  EXPECT_TRUE(base.Exists(Base()));
  EXPECT_TRUE(base.Exists(Base() + "."));  // a period is not doubled
}

TEST_F(JamBaseTest, MissingFilesAreReportedInOrder) {
  JamBase base;
  EXPECT_FALSE(base.Open(Base()));
  EXPECT_EQ(base.GetError(), kErrJamAbsentJhr);
  EXPECT_EQ(base.GetBasePath(), Base() + ".");
  WriteFileBytes(Base() + ".jhr", jam_test::FixedHeader(0));
  EXPECT_FALSE(base.Open(Base()));
  EXPECT_EQ(base.GetError(), kErrJamAbsentJdx);
  WriteFileBytes(Base() + ".jdx", "");
  EXPECT_FALSE(base.Open(Base()));
  EXPECT_EQ(base.GetError(), kErrJamAbsentJdt);
  EXPECT_FALSE(base.IsOpened());
  base.Close();  // closing what never opened does nothing
}

TEST_F(JamBaseTest, AnAreaWithoutLastreadFileOpensAndGetsOneInItsCase) {
  // Other software names the files in capitals; the base path in lower case.
  WriteFileBytes(dir_.File("NETMAIL.JHR"), jam_test::FixedHeader(0));
  WriteFileBytes(dir_.File("NETMAIL.JDX"), "");
  WriteFileBytes(dir_.File("NETMAIL.JDT"), "");
  JamBase base;
  // An area without its lastread file is an area: an open-or-create that
  // asked Exists must not empty it.
  EXPECT_TRUE(base.Exists(Base()));
  ASSERT_TRUE(base.Open(Base()));
  base.Close();
  EXPECT_TRUE(std::filesystem::exists(dir_.File("NETMAIL.JLR")));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("netmail.jlr")));
  EXPECT_TRUE(base.Exists(Base()));
}

TEST_F(JamBaseTest, UnopenableHeaderFileFailsAndClearsThePath) {
  std::filesystem::create_directory(Base() + ".jhr");
  WriteFileBytes(Base() + ".jdx", "");
  WriteFileBytes(Base() + ".jdt", "");
  JamBase base;
  EXPECT_FALSE(base.Open(Base()));
  EXPECT_EQ(base.GetError(), kErrJamOpenJhr);
  EXPECT_EQ(base.GetBasePath(), "");
}

// Numbers are index positions, deleted slots included: opening moves no
// record, whatever ActiveMsgs says, and takes the count of live records
// for it, which reaches the file with the next write of the fixed header.
TEST_F(JamBaseTest, OpenCountsTheLiveRecordsAndMovesNone) {
  std::vector<RawMessage> messages;
  for (const char* to : {"a", "b", "x", "c", "y", "d", "e"}) {
    messages.push_back(To(to));
    messages.back().deleted = (to[0] == 'x' || to[0] == 'y');
  }
  jam_test::WriteArea(Base(), jam_test::LayDown(messages, 7));
  const std::string index = ReadFileBytes(Base() + ".jdx");
  {
    JamBase base;
    ASSERT_TRUE(base.Open(Base()));
    EXPECT_EQ(base.GetCount(), 5);
    EXPECT_EQ(base.GetHighest(), 8);
    std::string seen;
    for (base.Seek(0); base.SeekFound(); base.SeekNext()) {
      ASSERT_TRUE(base.OpenMessage());
      seen += std::to_string(base.Current()) + base.GetTo();
    }
    EXPECT_EQ(seen, "1a2b4c6d7e");
    EXPECT_FALSE(base.MessageExists(3));
    EXPECT_FALSE(base.MessageExists(5));
    base.Seek(3);
    EXPECT_EQ(base.Current(), 4);
    ASSERT_TRUE(base.OpenMessage());
    EXPECT_EQ(base.GetTo(), "c");  // the number it always had
    EXPECT_EQ(ReadFileBytes(Base() + ".jdx"), index);
  }
  EXPECT_EQ(ReadFileBytes(Base() + ".jdx"), index);
  EXPECT_EQ(Get32(ReadFileBytes(Base() + ".jhr"), 12), 5u);
}

// What a compaction of an older version, cut short, left behind: the last
// record twice.  The repeat becomes a deleted slot; nothing moves.
TEST_F(JamBaseTest, ARecordThatRepeatsTheOneBeforeItBecomesADeletedSlot) {
  jam_test::RawArea area = jam_test::LayDown({To("a"), To("b"), To("c")});
  const std::string index = area.jdx;
  area.jdx += area.jdx.substr(16, 8);
  jam_test::WriteArea(Base(), area);
  {
    JamBase base;
    ASSERT_TRUE(base.Open(Base()));
    EXPECT_EQ(base.GetCount(), 3);
    EXPECT_TRUE(base.MessageExists(3));
    EXPECT_FALSE(base.MessageExists(4));
    ASSERT_TRUE(base.CreateMessage());
    base.SetTo("d");
    ASSERT_TRUE(base.WriteMessage());
    EXPECT_EQ(base.Current(), 6);  // one more than the new message's number
    EXPECT_TRUE(base.MessageExists(5));
  }
  const std::string jdx = ReadFileBytes(Base() + ".jdx");
  ASSERT_EQ(jdx.size(), 40u);
  EXPECT_EQ(jdx.substr(0, 24), index);
  EXPECT_EQ(jdx.substr(24, 8), std::string(8, '\xFF'));
  EXPECT_EQ(Get32(ReadFileBytes(Base() + ".jhr"), 12), 4u);
}

TEST_F(JamBaseTest, AConsistentIndexIsLeftAsItIs) {
  std::vector<RawMessage> messages = {To("a"), To("x"), To("b")};
  messages[1].deleted = true;
  jam_test::WriteArea(Base(), jam_test::LayDown(messages, 3));
  const std::string index = ReadFileBytes(Base() + ".jdx");
  {
    JamBase base;
    ASSERT_TRUE(base.Open(Base()));
    EXPECT_TRUE(base.MessageExists(1));
    EXPECT_FALSE(base.MessageExists(2));
    EXPECT_FALSE(base.MessageExists(0));
    EXPECT_FALSE(base.MessageExists(4));
    base.Seek(0);
    base.SeekNext();
    EXPECT_EQ(base.Current(), 3);
    base.Seek(2);
    EXPECT_EQ(base.Current(), 3);
    base.SetCurrent(2);
    EXPECT_FALSE(base.OpenMessage());  // the deleted record
    EXPECT_EQ(base.GetError(), kErrJamHeaderLocation);
    EXPECT_EQ(base.GetTextStream(), nullptr);
  }
  EXPECT_EQ(ReadFileBytes(Base() + ".jdx"), index);
}

TEST_F(JamBaseTest, AnIndexWithATrailingPieceIsCutToWholeRecords) {
  jam_test::RawArea area = jam_test::LayDown({To("a"), To("b")});
  area.jdx += "\x01\x02\x03";
  jam_test::WriteArea(Base(), area);
  {
    JamBase base;
    ASSERT_TRUE(base.Open(Base()));
    EXPECT_EQ(base.GetCount(), 2);
    ASSERT_TRUE(base.CreateMessage());
    base.SetTo("c");
    ASSERT_TRUE(base.WriteMessage());
    EXPECT_EQ(base.GetCount(), 3);
  }
  EXPECT_EQ(std::filesystem::file_size(Base() + ".jdx"), 24u);
}

TEST_F(JamBaseTest, LastreadRecordsAreFoundByUserAndUpdatedInPlace) {
  JamBase base;
  ASSERT_TRUE(base.Create(Base()));
  EXPECT_EQ(base.GetLastRead(7), 0);
  base.SetLastRead(7, 3);
  base.SetLastRead(9, 4);
  base.SetLastRead(7, 5);
  EXPECT_EQ(base.GetLastRead(7), 5);
  EXPECT_EQ(base.GetLastRead(9), 4);
  base.Close();
  const std::string jlr = ReadFileBytes(Base() + ".jlr");
  EXPECT_EQ(jlr, Le32(7) + Le32(7) + Le32(5) + Le32(5) + Le32(9) + Le32(9) + Le32(4) + Le32(4));
}

TEST_F(JamBaseTest, TwoHandlesShareTheAreaAndAnotherProcessIsKeptOut) {
  jam_test::WriteArea(Base(), jam_test::LayDown({To("a"), To("b")}));
  JamBase first;
  JamBase second;
  ASSERT_TRUE(first.Open(Base()));
  // Another spelling of the same files meets the same area.
  ASSERT_TRUE(second.Open(dir_.path() + "/./NETMAIL"));

  ASSERT_TRUE(second.CreateMessage());
  second.SetTo("c");
  ASSERT_TRUE(second.WriteMessage());
  EXPECT_EQ(first.GetCount(), 3);
  first.Seek(3);
  ASSERT_TRUE(first.OpenMessage());
  EXPECT_EQ(first.GetTo(), "c");

  // A fresh process (not a fork, which would inherit our open area).
  const std::string probe = std::string("JAM_PROBE_BASE=") + Base() + " /proc/" +
                            std::to_string(getpid()) + "/exe --gtest_also_run_disabled_tests" +
                            " --gtest_filter=JamProbe.DISABLED_OpenFromAnotherProcess >/dev/null";
  EXPECT_EQ(std::system(probe.c_str()), 0) << "a second process was let in";

  first.Close();
  EXPECT_FALSE(JamAreas().Empty());  // still held by the second handle
  EXPECT_EQ(second.GetCount(), 3);
  second.Close();
  EXPECT_EQ(Get32(ReadFileBytes(Base() + ".jhr"), 12), 3u);
  EXPECT_EQ(std::filesystem::file_size(Base() + ".jdx"), 24u);
}

// The step to a message reads its index record and the open takes it from
// there: a record the other handle wrote in between must be read anew.
TEST_F(JamBaseTest, AnOpenSeesWhatTheOtherHandleWroteAfterTheStep) {
  struct Case {
    const char* name;
    std::function<bool(JamBase&)> change;  // done by the other handle to message 1
    bool opens;
    const char* to;
  } cases[] = {
      {"killed", [](JamBase& b) { return b.KillMessage(); }, false, ""},
      {"rewritten as a copy",
       [](JamBase& b) {
         if (!b.OpenMessage()) return false;
         b.SetTo("changed");
         return b.WriteMessage();
       },
       true, "changed"},
  };
  for (const Case& c : cases) {
    jam_test::WriteArea(Base(), jam_test::LayDown({To("a"), To("b")}));
    JamBase walker;
    JamBase other;
    ASSERT_TRUE(walker.Open(Base())) << c.name;
    ASSERT_TRUE(other.Open(Base())) << c.name;
    walker.Seek(1);
    ASSERT_EQ(walker.Current(), 1) << c.name;
    other.SetCurrent(1);
    ASSERT_TRUE(c.change(other)) << c.name;
    other.CloseMessage();
    EXPECT_EQ(walker.OpenMessage(), c.opens) << c.name;
    if (c.opens) {
      EXPECT_EQ(walker.GetTo(), c.to) << c.name;
    } else {
      EXPECT_EQ(walker.GetError(), kErrJamHeaderLocation) << c.name;
    }
    walker.Close();
    other.Close();
  }
}

// The walk reads index records many at a time; an index cut short behind
// the walk's back (beyond what the file stream holds) still gives every
// record that is left, and the ones cut off are not there.
TEST_F(JamBaseTest, AWalkOverAnIndexCutShortSeesTheRecordsThatAreLeft) {
  std::vector<RawMessage> messages;
  for (int i = 0; i < 20000; ++i) messages.push_back(To("m" + std::to_string(i)));
  jam_test::WriteArea(Base(), jam_test::LayDown(messages));
  JamBase walker;
  ASSERT_TRUE(walker.Open(Base()));
  std::filesystem::resize_file(Base() + ".jdx", 17001 * 8);
  int seen = 0;
  for (int32_t n = 1; n <= 20000; ++n) {
    if (!walker.MessageExists(n)) continue;
    ++seen;
    walker.SetCurrent(n);
    ASSERT_TRUE(walker.OpenMessage()) << n;
    EXPECT_EQ(walker.GetTo(), "m" + std::to_string(n - 1));
  }
  EXPECT_EQ(seen, 17001);
  seen = 0;
  for (int32_t n = 20000; n >= 1; --n) seen += walker.MessageExists(n) ? 1 : 0;
  EXPECT_EQ(seen, 17001);  // and backwards
  walker.Close();
}

TEST_F(JamBaseTest, CreateRefusesToEmptyAnAreaThatAnotherHandleHasOpen) {
  jam_test::WriteArea(Base(), jam_test::LayDown({To("a")}));
  JamBase open;
  ASSERT_TRUE(open.Open(Base()));
  JamBase creator;
  EXPECT_FALSE(creator.Create(Base()));
  EXPECT_EQ(creator.GetError(), kErrJamCreateJhr);
  EXPECT_EQ(open.GetCount(), 1);
  open.Seek(1);
  EXPECT_TRUE(open.OpenMessage());
}

// Run by the test above in a process of its own.
TEST(JamProbe, DISABLED_OpenFromAnotherProcess) {
  InstallStreamFactories();
  JamBase other;
  EXPECT_FALSE(other.Open(std::getenv("JAM_PROBE_BASE")));
  EXPECT_EQ(other.GetError(), kErrJamOpenJhr);
}

}  // namespace
}  // namespace varkit
