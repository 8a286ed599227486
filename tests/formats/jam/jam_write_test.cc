/*
 * Checks the writing side of JamBase by the bytes it leaves in the .jhr, .jdx and .jdt files. A
 * test creates an area through JamBase or lays one down raw with LayDown and WriteArea, changes it
 * through a handle, then reads the files back and compares fields at fixed offsets: the first
 * message header starts at 1024, its subfields 76 bytes further, and an index record takes 8
 * bytes. Where little may change, the expected file is the old one with a few fields patched, so a
 * stray write elsewhere shows too.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <varkit/strings.h>
#include "formats/jam/jam_base.h"
#include "jam_test_support.h"
#include <varkit/error_codes.h>
#include <varkit/stream_factories.h>
#include "support/byte_fields.h"
#include "support/message_text.h"
#include "support/temp_dir.h"
#include "support/values.h"

namespace varkit {
namespace {

using jam_test::RawMessage;
using jam_test::Subfield;
using testing_support::Addr;
using testing_support::DateTime;
using testing_support::Get32;
using testing_support::Le32;
using testing_support::Put32;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TextOf;
using testing_support::WriteFileBytes;

// The subfields behind the header at `offset` of a header file.
std::vector<std::pair<uint16_t, std::string>> SubfieldsAt(const std::string& jhr, uint32_t offset) {
  std::vector<std::pair<uint16_t, std::string>> out;
  // The 32-bit field at offset 8 of a message header is the length of its subfields, which start
  // right behind the 76 bytes of the fixed part. The reader points into `jhr`, so the string has
  // to outlive the loop.
  JamSubfieldReader reader(reinterpret_cast<const uint8_t*>(jhr.data()) + offset + 76,
                           Get32(jhr, offset + 8));
  uint16_t id;
  std::string data;
  while (reader.Next(id, data)) out.emplace_back(id, data);
  return out;
}

class JamWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallStreamFactories(); }
  // Runs after the test body, when the handles declared there are already destroyed; an area still
  // registered here means that a handle did not let go of it.
  void TearDown() override { EXPECT_TRUE(JamAreas().Empty()); }
  std::string Base() const { return dir_.File("netmail"); }
  TempDir dir_;
};

// Follows one netmail message through both directions: put as lines, checked as bytes in the three
// files, then read back as lines by a second handle.
TEST_F(JamWriteTest, KludgeLinesBecomeSubfieldsAndComeBackOnReading) {
  {
    JamBase base;
    ASSERT_TRUE(base.Create(Base()));
    base.SetBaseType(0);
    ASSERT_TRUE(base.CreateMessage());
    // The position is 2 although the area has no record yet; the MessageNumber stored for this
    // message is still 1, as checked below.
    EXPECT_EQ(base.Current(), 2);
    base.PutString("\x01MSGID: 2:5020/1.4 0badcafe");
    base.PutString("\x01PID: tool 1");
    base.PutString("\x01TZUTCINFO: 0300");
    base.PutString("line one");
    base.PutString("");
    base.PutString("line three");
    base.PutString("\x01Via 2:5020/1 @20240101");
    base.SetFrom("FileServer");
    base.SetTo("John Doe");
    base.SetSubject("nodelist");
    base.SetFromAndToAddress(Addr(2, 5020, 1, 4), Addr(2, 5030, 2, 3), false);
    base.SetAttribute(AttrPrivate, true);
    ASSERT_TRUE(base.WriteMessage());
    EXPECT_EQ(base.GetCount(), 1);
  }
  const std::string jhr = ReadFileBytes(Base() + ".jhr");
  const std::string jdx = ReadFileBytes(Base() + ".jdx");
  EXPECT_EQ(Get32(jhr, 8), 1u);   // ModCounter
  EXPECT_EQ(Get32(jhr, 12), 1u);  // ActiveMsgs
  // The index CRC is taken over the recipient in lower case, while the subfield keeps "John Doe"
  // as given. The header offset is 1024 because the first message follows the fixed header
  // directly.
  EXPECT_EQ(jdx, Le32(JamCrc("john doe")) + Le32(1024));
  // The CRC covers the id alone, without the "MSGID: " in front of it.
  EXPECT_EQ(Get32(jhr, 1024 + 16), JamCrc("2:5020/1.4 0badcafe"));  // MSGIDcrc
  EXPECT_EQ(Get32(jhr, 1024 + 20), 0xFFFFFFFFu);                    // REPLYcrc
  EXPECT_EQ(Get32(jhr, 1024 + 48), 1u);                             // MessageNumber
  EXPECT_EQ(Get32(jhr, 1024 + 52), kJamMsgPrivate | kJamMsgTypeNet);
  using P = std::pair<uint16_t, std::string>;
  // The order counts: names, addresses and subject come first, then the kludges as they were put,
  // with \x01 and the kludge name stripped. TZUTCINFO becomes 2004 with the bare value, and the
  // Via line becomes subfield 8.
  const std::vector<P> expected = {
      {2, "FileServer"},      {0, "2:5020/1.4"},         {3, "John Doe"},
      {1, "2:5030/2.3"},      {6, "nodelist"},           {4, "2:5020/1.4 0badcafe"},
      {7, "tool 1"},          {2004, "0300"},            {8, "2:5020/1 @20240101"},
  };
  EXPECT_EQ(SubfieldsAt(jhr, 1024), expected);  // INTL, FMPT and TOPT are not stored
  // Body lines end in a CR, so the empty line is a lone CR; kludges and the Via line leave nothing
  // in the text file.
  EXPECT_EQ(ReadFileBytes(Base() + ".jdt"), "line one\r\rline three\r");

  JamBase reader;
  ASSERT_TRUE(reader.Open(Base()));
  reader.SetBaseType(0);
  reader.Seek(0);
  ASSERT_TRUE(reader.OpenMessage());
  EXPECT_EQ(reader.GetFrom(), "FileServer");
  EXPECT_EQ(reader.GetSubject(), "nodelist");
  EXPECT_TRUE(reader.GetAttribute(AttrPrivate));
  // INTL, FMPT and TOPT are rebuilt from the address subfields: INTL names the recipient first and
  // drops the points, which return as FMPT 4 and TOPT 3. The Via line goes behind the body. The
  // literal is split before FMPT because \x01F would be read as one hex escape.
  EXPECT_EQ(TextOf(reader),
            "\x01MSGID: 2:5020/1.4 0badcafe\r\x01PID: tool 1\r\x01TZUTCINFO: 0300\r"
            "\x01INTL 2:5030/2 2:5020/1\r\x01" "FMPT 4\r\x01TOPT 3\r"
            "line one\r\rline three\r\x01Via 2:5020/1 @20240101\r");
  FtnAddress from, to;
  reader.GetFromAndToAddress(from, to);
  EXPECT_EQ(CompareAddress(from, Addr(2, 5020, 1, 4)), 0);
  EXPECT_EQ(CompareAddress(to, Addr(2, 5030, 2, 3)), 0);
}

// Covers lines that nearly match a rule: a MSGID without a space, a kludge and a body line of 300
// characters, a SEEN-BY without \x01, an empty recipient address and a message without any lines.
TEST_F(JamWriteTest, EdgesOfTheLineRules) {
  const std::string long_kludge = "\x01X-LONG: " + std::string(300, 'k');
  const std::string long_body(300, 'b');
  {
    JamBase base;
    ASSERT_TRUE(base.Create(Base()));
    ASSERT_TRUE(base.CreateMessage());  // no type flag: no type bits
    base.SetFromAndToAddress(Addr(2, 5020, 1, 0), Addr(0, 0, 0, 0), false);
    // Without the space after the colon this does not count as a message id; it is stored whole as
    // a generic kludge, subfield 2000.
    base.PutString("\x01MSGID:nospace");
    base.PutString(long_kludge);
    base.PutStringZ(long_body.c_str());
    base.PutString("SEEN-BY: 5020/1");
    base.PutString("\x01PATH: 5020/1");
    base.PutString("\x01" "FLAGS: DIR");
    ASSERT_TRUE(base.WriteMessage());
    ASSERT_TRUE(base.CreateMessage());  // an empty second message
    ASSERT_TRUE(base.WriteMessage());
  }
  const std::string jhr = ReadFileBytes(Base() + ".jhr");
  auto sub = SubfieldsAt(jhr, 1024);
  using P = std::pair<uint16_t, std::string>;
  // Six lines were put and five of them became subfields, entries 5 to 9; the sixth is the body.
  // Entry 4 is the generated MSGID, and four header fields come before it.
  ASSERT_EQ(sub.size(), 10u);
  EXPECT_EQ(sub[1], P(0, "2:5020/1.0"));
  EXPECT_EQ(sub[3], P(1, "2:5020/1.0"));  // a 0:0/0.0 recipient stores the sender
  EXPECT_EQ(sub[4].first, kJamMsgId);  // SetFromAddress made one
  EXPECT_EQ(sub[5], P(2000, "MSGID:nospace"));
  EXPECT_EQ(sub[6].first, 2000);
  EXPECT_EQ(sub[6].second, long_kludge.substr(1));  // the line whole
  EXPECT_EQ(sub[7], P(2001, "5020/1"));
  EXPECT_EQ(sub[8], P(2002, "5020/1"));
  EXPECT_EQ(sub[9], P(2003, "DIR"));
  // The CRC in the fixed header belongs to the generated id, not to the "MSGID:nospace" line.
  EXPECT_EQ(Get32(jhr, 1024 + 16), JamCrc(sub[4].second));
  EXPECT_EQ(Get32(jhr, 1024 + 52) & (kJamMsgTypeNet | kJamMsgTypeEcho | kJamMsgTypeLocal), 0u);
  const std::string jdt = ReadFileBytes(Base() + ".jdt");
  // The text is 301 bytes, the body line and its CR. SEEN-BY is missing from it although that line
  // had no \x01.
  EXPECT_EQ(jdt, long_body + "\r");  // body lines are stored whole
  // The second header starts where the subfields of the first end, with no gap between them.
  const uint32_t second = 1024 + 76 + Get32(jhr, 1024 + 8);
  // An empty message still gets the current end of the text as its offset, here 301, with length
  // 0.
  EXPECT_EQ(Get32(jhr, second + 60), jdt.size());  // TxtOffset
  EXPECT_EQ(Get32(jhr, second + 64), 0u);          // TxtLen
  EXPECT_EQ(Get32(jhr, second + 16), 0xFFFFFFFFu);  // no MSGID line: MSGIDcrc stays
  EXPECT_EQ(Get32(jhr, second + 48), 2u);
}

// The area as other software wrote it: an unknown subfield, a 300-byte
// kludge, LF line ends and no MSGID.  Re-encoding any of it would change it.
RawMessage PeerMessage() {
  RawMessage m;
  // The 2004 subfield holds "TZUTC: 0300" with the name, where JamBase itself stores the bare
  // value, so rewriting this subfield would show in the bytes.
  m.subfields = Subfield(kJamSenderName, "FileServer") + Subfield(kJamReceiverName, "Joe") +
                Subfield(kJamOAddress, "2:5020/1") + Subfield(kJamDAddress, "2:5030/2") +
                Subfield(kJamSubject, "files") + Subfield(2004, "TZUTC: 0300") +
                Subfield(kJamFtsKludge, "X: " + std::string(300, 'x')) +
                Subfield(kJamSeenBy2D, "5020/1");
  m.text = "Hello\nthere\n";
  return m;
}

TEST_F(JamWriteTest, AnUnchangedOpenedMessageGetsOnlyItsHeaderRewritten) {
  // The first message has fewer subfields than the second, so the two headers differ in size, and
  // the offset of the second must come from the index.
  RawMessage other = PeerMessage();
  other.subfields = Subfield(kJamSenderName, "Bob") + Subfield(kJamReceiverName, "Joe");
  jam_test::WriteArea(Base(), jam_test::LayDown({other, PeerMessage()}));
  WriteFileBytes(Base() + ".jlr", "");
  const std::string jhr = ReadFileBytes(Base() + ".jhr");
  const std::string jdx = ReadFileBytes(Base() + ".jdx");
  const std::string jdt = ReadFileBytes(Base() + ".jdt");
  const MsgDateTime when = DateTime(2024, 5, 6, 7);
  {
    JamBase base;
    ASSERT_TRUE(base.Open(Base()));
    base.SetBaseType(0);  // netmail: reading adds INTL and MSGID lines to the text
    base.Seek(2);
    ASSERT_TRUE(base.OpenMessage());
    // The written time lives in the fixed part of the header, so this change needs no new
    // subfields or text.
    base.SetWrittenDateTime(when);
    ASSERT_TRUE(base.WriteMessage());
    // The message stays open after a write, so the second write must again see it as unchanged in
    // subfields and text and must not append.
    ASSERT_TRUE(base.WriteMessage());  // a second time: in place again
    base.CloseMessage();
  }
  std::string expected = jhr;
  // Record 2 starts at byte 8 of the index and its header offset is the second half of it, at byte
  // 12.
  const uint32_t offset = Get32(jdx, 12);
  // LayDown starts the counter at 0 and the two writes add one each.
  Put32(expected, 8, 2);  // ModCounter
  Put32(expected, offset + 36, DateTimeToUnix(when));
  EXPECT_EQ(ReadFileBytes(Base() + ".jhr"), expected);
  EXPECT_EQ(ReadFileBytes(Base() + ".jdx"), jdx);
  EXPECT_EQ(ReadFileBytes(Base() + ".jdt"), jdt);
  EXPECT_EQ(ReadFileBytes(Base() + ".jlr"), "");
}

TEST_F(JamWriteTest, AChangedMessageIsAppendedAndItsOldHeaderMarkedDeleted) {
  jam_test::WriteArea(Base(), jam_test::LayDown({PeerMessage(), PeerMessage()}));
  const std::string jdx = ReadFileBytes(Base() + ".jdx");
  // Taken before the write, this size is the offset at which the new header has to land.
  const size_t jhr_size = std::filesystem::file_size(Base() + ".jhr");
  {
    JamBase base;
    ASSERT_TRUE(base.Open(Base()));
    base.Seek(1);
    ASSERT_TRUE(base.OpenMessage());
    // The subject is a subfield, so the old header cannot be patched in place and a new one is
    // appended.
    base.SetSubject("other");
    ASSERT_TRUE(base.WriteMessage());
    EXPECT_EQ(base.Current(), 1);
    EXPECT_EQ(base.GetCount(), 2);
  }
  const std::string jhr = ReadFileBytes(Base() + ".jhr");
  const std::string index = ReadFileBytes(Base() + ".jdx");
  ASSERT_EQ(index.size(), 16u);
  // Only record 1 may change; the record of the second message must stay byte for byte.
  EXPECT_EQ(index.substr(8), jdx.substr(8));
  EXPECT_EQ(Get32(index, 4), jhr_size);  // repointed at the appended header
  // The old header keeps its place and its type bit and gains the deleted bit, so its bytes still
  // can be walked over.
  EXPECT_EQ(Get32(jhr, 1024 + 52), kJamMsgTypeNet | kJamMsgDeleted);
  EXPECT_EQ(Get32(jhr, Get32(index, 12) + 52), kJamMsgTypeNet);
  // One header was added and one marked deleted, so the number of active messages stays 2.
  EXPECT_EQ(Get32(jhr, 12), 2u);
}

// After OpenMessageHeader the text lacks the body and the Via lines: a
// changed subject is refused (as Squish refuses it) and nothing of the area
// changes; a change of the fixed header alone is written in place.
TEST_F(JamWriteTest, HeaderOnlyOpenWritesInPlaceOrRefusesNeverDropsTheBody) {
  {
    JamBase base;
    ASSERT_TRUE(base.Create(Base()));
    base.SetBaseType(0);
    ASSERT_TRUE(base.CreateMessage());
    base.PutString("\x01PID: tool 1");
    base.PutString("the body");
    base.PutString("\x01Via 2:5020/1 @20240101");
    base.SetSubject("old");
    ASSERT_TRUE(base.WriteMessage());
  }
  const std::string files[] = {".jhr", ".jdx", ".jdt"};
  std::vector<std::string> before;
  // Copies in the order .jhr, .jdx, .jdt, the order in which the indices of `before` are used
  // below.
  for (const std::string& ext : files) before.push_back(ReadFileBytes(Base() + ext));
  JamBase base;
  ASSERT_TRUE(base.Open(Base()));
  base.Seek(0);
  ASSERT_TRUE(base.OpenMessageHeader());
  base.SetSubject("changed");
  EXPECT_FALSE(base.WriteMessage());
  EXPECT_EQ(base.GetError(), kErrJamStream);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(ReadFileBytes(Base() + files[i]), before[i]) << files[i];

  // Opening the header again drops the refused subject; the write that follows carries the
  // attribute alone, and the subject read back is "old".
  ASSERT_TRUE(base.OpenMessageHeader());
  base.SetAttribute(AttrPrivate, true);
  EXPECT_TRUE(base.WriteMessage());
  ASSERT_TRUE(base.OpenMessage());
  EXPECT_EQ(base.GetSubject(), "old");
  EXPECT_TRUE(base.GetAttribute(AttrPrivate));
  EXPECT_EQ(TextOf(base), "\x01PID: tool 1\rthe body\r\x01Via 2:5020/1 @20240101\r");
  base.CloseMessage();
  base.Close();
  // The header file is left out here because the attribute was written into it; text and index
  // must be as before.
  EXPECT_EQ(ReadFileBytes(Base() + ".jdt"), before[2]);
  EXPECT_EQ(ReadFileBytes(Base() + ".jdx"), before[1]);
}

// A handle that never had a type stamps the type another handle gave the
// area; one whose type was cleared after it wrote typed messages stamps none.
TEST_F(JamWriteTest, AClearedTypeStampsNoneAndOnlyAnUntypedHandleTakesTheArea) {
  JamBase typed, untyped;
  ASSERT_TRUE(typed.Create(Base()));
  ASSERT_TRUE(untyped.Open(Base()));
  // ASSERT_TRUE returns from the function it stands in, here the lambda, so a failed write ends
  // that call and not the test.
  auto write = [](JamBase& base, const char* subject) {
    ASSERT_TRUE(base.CreateMessage());
    base.PutString("text");
    base.SetSubject(subject);
    ASSERT_TRUE(base.WriteMessage());
    base.CloseMessage();
  };
  typed.SetBaseType(0);
  write(typed, "net");
  typed.SetBaseType(3);  // no single type: all three cleared
  write(typed, "cleared");
  // `untyped` never called SetBaseType; it takes net from the earlier call of `typed`, even though
  // `typed` has cleared its own type since.
  write(untyped, "untyped");
  std::string seen;
  for (typed.Seek(0); typed.SeekFound(); typed.SeekNext()) {
    ASSERT_TRUE(typed.OpenMessageHeader());
    seen += typed.GetSubject() + ":" + std::to_string(typed.GetAttribute(kJamMsgTypeNet)) +
            std::to_string(typed.GetAttribute(kJamMsgTypeEcho)) +
            std::to_string(typed.GetAttribute(kJamMsgTypeLocal)) + " ";
  }
  // The three digits are the net, echo and local bits. The walk through `typed` also finds the
  // message written by `untyped`.
  EXPECT_EQ(seen, "net:100 cleared:000 untyped:100 ");
}

// A kill leaves a deleted slot, as other JAM software deletes messages: no
// record moves, no other message changes number.
TEST_F(JamWriteTest, KillLeavesADeletedSlotAndMarksTheHeader) {
  // The recipient of each message is its own number, so a walk that prints position and name shows
  // at once whether a message moved: "44" is message 4 still at 4.
  std::vector<RawMessage> messages;
  for (const char* to : {"1", "2", "3", "4", "5"}) {
    RawMessage m;
    m.subfields = Subfield(kJamReceiverName, to);
    messages.push_back(m);
  }
  jam_test::WriteArea(Base(), jam_test::LayDown(messages));
  const std::string before = ReadFileBytes(Base() + ".jdx");
  const std::string jhr_before = ReadFileBytes(Base() + ".jhr");
  const std::string jdt_before = ReadFileBytes(Base() + ".jdt");
  {
    JamBase base;
    ASSERT_TRUE(base.Open(Base()));
    base.Seek(3);
    ASSERT_TRUE(base.KillMessage());
    // The position stays on the emptied slot, the count drops to 4, and GetHighest remains one
    // past the five records because the slot still counts as a record.
    EXPECT_EQ(base.Current(), 3);
    EXPECT_EQ(base.GetCount(), 4);
    EXPECT_EQ(base.GetHighest(), 6);
    EXPECT_FALSE(base.MessageExists(3));
    EXPECT_FALSE(base.KillMessage());  // nothing left to kill there
    EXPECT_EQ(base.GetError(), kErrJamHeaderLocation);
    base.SeekNext();
    EXPECT_EQ(base.Current(), 4);
    std::string seen;
    for (base.Seek(0); base.SeekFound(); base.SeekNext()) {
      ASSERT_TRUE(base.OpenMessageHeader());
      seen += std::to_string(base.Current()) + base.GetTo() + " ";
    }
    EXPECT_EQ(seen, "11 22 44 55 ");
    // The walk has run off the end, and stepping back from there gives 0, not message 5; to go
    // backwards the position must be set first.
    base.SeekPrev();
    EXPECT_EQ(base.Current(), 0);
    base.SetCurrent(5);
    base.SeekPrev();
    EXPECT_EQ(base.Current(), 4);
    // From 4 the step back passes over the deleted slot 3 and lands on 2.
    base.SeekPrev();
    EXPECT_EQ(base.Current(), 2);

    // A new message takes the number behind the last record.
    ASSERT_TRUE(base.CreateMessage());
    base.SetTo("6");
    ASSERT_TRUE(base.WriteMessage());
    EXPECT_EQ(base.GetCount(), 5);
    base.Seek(6);
    ASSERT_EQ(base.Current(), 6);
    ASSERT_TRUE(base.OpenMessageHeader());
    EXPECT_EQ(base.GetTo(), "6");
  }
  const std::string jhr = ReadFileBytes(Base() + ".jhr");
  const std::string jdx = ReadFileBytes(Base() + ".jdx");
  ASSERT_EQ(jdx.size(), 48u);
  // Bytes 16 to 23 are record 3, now eight bytes of 0xFF; the records around it are unchanged and
  // the new message takes bytes 40 to 47.
  EXPECT_EQ(jdx.substr(0, 40), before.substr(0, 16) + std::string(8, '\xFF') + before.substr(24));
  EXPECT_EQ(Get32(jhr, 12), 5u);
  EXPECT_EQ(Get32(jhr, 8), 2u);  // the kill and the new message
  // The killed header got the deleted bit, written in place; no other byte
  // of the old part of the header file and no byte of the text changed.
  std::string expected = jhr_before;
  // Byte 20 of the old index is the header offset of record 3. It must come from `before`, since
  // the new index holds 0xFF there.
  Put32(expected, Get32(before, 20) + 52, kJamMsgTypeNet | kJamMsgDeleted);
  Put32(expected, 8, 2);
  Put32(expected, 12, 5);
  EXPECT_EQ(jhr.substr(0, expected.size()), expected);
  EXPECT_EQ(Get32(jhr, Get32(jdx, 44) + 48), 6u);  // MessageNumber of the new one
  EXPECT_EQ(ReadFileBytes(Base() + ".jdt").substr(0, jdt_before.size()), jdt_before);
}

// A deleted slot before the killed message: the walk goes on with the
// message after it.
TEST_F(JamWriteTest, KillLeavesTheWalkOnTheNextMessagePastDeletedSlots) {
  std::vector<RawMessage> messages;
  for (const char* to : {"x", "-", "k", "-", "c"}) {
    RawMessage m;
    m.subfields = Subfield(kJamReceiverName, to);
    // The flag affects the index alone: LayDown still writes a header for the "-" messages, so the
    // walk must skip them by their records.
    m.deleted = to[0] == '-';
    messages.push_back(m);
  }
  // The active count is passed as 3 because LayDown would otherwise count all five messages,
  // deleted ones included.
  jam_test::WriteArea(Base(), jam_test::LayDown(messages, 3));
  JamBase base;
  ASSERT_TRUE(base.Open(Base()));
  std::string seen;
  for (base.Seek(0); base.SeekFound(); base.SeekNext()) {
    ASSERT_TRUE(base.OpenMessage());
    seen += base.GetTo();
    base.CloseMessage();
    if (base.GetTo() == "k") {
      // Killing inside the walk leaves the position on slot 3; SeekNext then has to pass the
      // deleted slot 4 to reach "c" at 5.
      ASSERT_TRUE(base.KillMessage());
    }
  }
  EXPECT_EQ(seen, "xkc");
  EXPECT_EQ(base.GetCount(), 2);
  EXPECT_EQ(base.GetHighest(), 6);
}

TEST_F(JamWriteTest, ReadFlagAndUpdateHeaderStayInTheHeader) {
  jam_test::WriteArea(Base(), jam_test::LayDown({PeerMessage()}));
  const std::string jhr = ReadFileBytes(Base() + ".jhr");
  JamBase base;
  ASSERT_TRUE(base.Open(Base()));
  base.Seek(1);
  ASSERT_TRUE(base.OpenMessage());
  EXPECT_FALSE(base.GetRead());
  base.SetRead(true);
  // SetRead(true) counts rather than sets: two calls make the stored counter 2. Until UpdateHeader
  // the change stays in memory and the file is as before.
  base.SetRead(true);
  EXPECT_TRUE(base.GetRead());
  EXPECT_EQ(ReadFileBytes(Base() + ".jhr"), jhr);
  ASSERT_TRUE(base.UpdateHeader());
  EXPECT_EQ(Get32(ReadFileBytes(Base() + ".jhr"), 1024 + 12), 2u);
  // One call clears the flag even though the counter stood at 2.
  base.SetRead(false);
  EXPECT_FALSE(base.GetRead());
  ASSERT_TRUE(base.CreateMessage());
  EXPECT_FALSE(base.UpdateHeader());  // nothing of a new message is stored yet
}

TEST_F(JamWriteTest, ControlLinesOfAnyLengthAndNumberAreStoredWhole) {
  const std::string fill = "X-FILL: " + std::string(240, 'f');
  // At 70008 bytes this line is longer than a 16-bit length can express, so the full 32-bit
  // subfield length has to be written and read.
  const std::string huge = "X-HUGE: " + std::string(70000, 'h');
  {
    JamBase base;
    ASSERT_TRUE(base.Create(Base()));
    ASSERT_TRUE(base.CreateMessage());
    for (int i = 0; i < 70; ++i) base.PutString("\x01" + fill);
    base.PutString("\x01" + huge);
    base.PutString("body");
    ASSERT_TRUE(base.WriteMessage());
  }
  const auto sub = SubfieldsAt(ReadFileBytes(Base() + ".jhr"), 1024);
  // Seventy fill lines and the huge one follow four header fields, so the fill lines are entries 4
  // to 73 and the huge one is entry 74.
  ASSERT_EQ(sub.size(), 4u + 71u);
  EXPECT_EQ(sub[4], std::make_pair(uint16_t{2000}, fill));
  EXPECT_EQ(sub[74], std::make_pair(uint16_t{2000}, huge));
  EXPECT_EQ(ReadFileBytes(Base() + ".jdt"), "body\r");

  JamBase base;
  ASSERT_TRUE(base.Open(Base()));
  base.Seek(1);
  ASSERT_TRUE(base.OpenMessage());
  std::string lines;
  for (int i = 0; i < 70; ++i) lines += "\x01" + fill + "\r";
  // Reading puts the \x01 and the CR back on each kludge, keeps their order and sets them before
  // the body.
  EXPECT_EQ(TextOf(base), lines + "\x01" + huge + "\rbody\r");
}

}  // namespace
}  // namespace varkit
