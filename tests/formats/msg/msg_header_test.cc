/*
 * Checks three parts of the *.MSG format in memory: the message header layout, the mapping of
 * attribute values, and the naming of message files. Header bytes come from a helper that places
 * fields by literal offsets, so a decoder and encoder that agree on a wrong offset still fail.
 * Attributes and directory entries are tables of inputs and results, while the last test feeds
 * names to an object step by step, so the order of its calls matters.
 */
#include "formats/msg/msg_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/msg/msg_attributes.h"
#include "formats/msg/msg_file_names.h"
#include "tests/formats/msg/msg_test_files.h"

namespace varkit {
namespace {

using testing::MsgFields;
using testing::MsgHeaderBytes;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(MsgHeader, EveryFieldSitsAtItsOffsetAndTheBytesGoBackUnchanged) {
  MsgFields f;
  // The two bytes of each number differ, so a swapped byte order shows, and no two numeric fields
  // hold the same value, so a mix-up of neighbours shows too.
  f.times_read = 0x0102;
  f.dest_node = 0x0304;
  f.orig_node = 0x0506;
  f.cost = 0x0708;
  f.orig_net = 0x090A;
  f.dest_net = 0x0B0C;
  f.date_written = 0x11223344;
  f.date_arrived = 0x55667788;
  f.reply_to = 0x0D0E;
  f.attribute = 0x8F01;
  f.next_reply = 0xFEDC;
  std::string raw = MsgHeaderBytes(f);
  // Bytes behind a field's zero byte, as other software leaves them.
  raw[30] = 'x';
  // Offset 70 lies in the to field (36 to 71), whose text ends before 46. Reading has to stop at
  // the zero, yet the final comparison needs this byte back, so the header must carry whole fields
  // and not just their text.
  raw[70] = 'y';
  raw[140] = 'z';

  MsgHeader h;
  DecodeMsgHeader(Bytes(raw), h);
  EXPECT_EQ(ReadTextField(h.FromName, kMsgNameWidth), "John Doe");
  EXPECT_EQ(ReadTextField(h.ToName, kMsgNameWidth), "FileServer");
  EXPECT_EQ(ReadTextField(h.Subject, kMsgSubjectWidth), "FILES");
  EXPECT_EQ(ReadTextField(h.DateText, kMsgDateTextWidth), "01 Sep 18  23:26:21");
  EXPECT_EQ(h.TimesRead, 0x0102);
  EXPECT_EQ(h.DestNode, 0x0304);
  EXPECT_EQ(h.OrigNode, 0x0506);
  EXPECT_EQ(h.Cost, 0x0708);
  EXPECT_EQ(h.OrigNet, 0x090A);
  EXPECT_EQ(h.DestNet, 0x0B0C);
  EXPECT_EQ(h.DateWritten, 0x11223344u);
  EXPECT_EQ(h.DateArrived, 0x55667788u);
  EXPECT_EQ(h.ReplyTo, 0x0D0E);
  EXPECT_EQ(h.Attribute, 0x8F01);
  EXPECT_EQ(h.NextReply, 0xFEDC);

  uint8_t out[kMsgHeaderSize];
  EncodeMsgHeader(h, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), kMsgHeaderSize), raw);
}

TEST(MsgHeader, TextFieldsStayInsideTheirWidth) {
  // A hostile field without any zero byte reads as its whole width.
  uint8_t field[kMsgNameWidth];
  std::memset(field, 'A', sizeof field);
  EXPECT_EQ(ReadTextField(field, kMsgNameWidth), std::string(36, 'A'));

  // Writing keeps 35 characters and a zero; what follows the zero stays.
  uint8_t subject[kMsgSubjectWidth];
  std::memset(subject, 'q', sizeof subject);
  WriteTextField(subject, kMsgSubjectWidth, "abc");
  EXPECT_EQ(ReadTextField(subject, kMsgSubjectWidth), "abc");
  // "abc" fills 0 to 2 and its zero goes to 3, so 4 is the first byte that must survive.
  EXPECT_EQ(subject[4], 'q');
  WriteTextField(subject, kMsgSubjectWidth, std::string(100, 's'));
  EXPECT_EQ(ReadTextField(subject, kMsgSubjectWidth), std::string(71, 's'));
  WriteTextField(field, kMsgNameWidth, std::string(40, 'n'));
  EXPECT_EQ(ReadTextField(field, kMsgNameWidth), std::string(35, 'n'));
}

TEST(MsgAttributes, LibraryValuesMapOntoTheAttributeWord) {
  // Values are matched whole and not bit by bit: 0x0003 gives 0 although 0x0001 alone is
  // supported.
  const struct {
    uint32_t value;
    uint16_t bit;
  } cases[] = {
      {0x0001, 0x0001}, {0x0080, 0x0080}, {0x0200, 0x0200},  // the same bits
      {0x0400, 0x0800}, {0x0800, 0x1000}, {0x1000, 0x2000},  // one bit higher
      {0x2000, 0x4000}, {0x4000, 0x8000},
      {0x8000, 0},      {0, 0},           {0x0003, 0},       // unsupported
      {0x00800000, 0},  {0x10001, 0x0001},                    // low 16 bits only
  };
  for (const auto& c : cases) EXPECT_EQ(MapMsgAttribute(c.value), c.bit) << std::hex << c.value;
}

TEST(MsgFileNames, WhichDirectoryEntriesAreMessages) {
  // Number 0 means "not a message". The accepted range ends at 32767, although the result type
  // could hold 32768.
  const struct {
    const char* name;
    int32_t number;
  } cases[] = {
      {"12.msg", 12},   {"12.MSG", 12}, {"007.Msg", 7},   {"32767.msg", 32767},
      {"32768.msg", 0}, {"0.msg", 0},   {"-3.msg", 0},    {"abc.msg", 0},
      {"12.txt", 0},    {"12", 0},      {"7.old.msg", 0}, {"12.msgx", 0},
      {".msg", 0},      {"1 2.msg", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MsgFileNames::NumberOfEntry(c.name), c.number) << c.name;
}

TEST(MsgFileNames, KeepsThePlainestOfTwoSpellingsAndFollowsTheDirectorysCase) {
  MsgFileNames names;
  EXPECT_EQ(names.NewName(1), "1.msg");  // nothing seen: lower case
  names.Record(7, "007.MSG", false);
  names.Record(7, "7.MSG", true);
  // Plain digits beat leading zeros, so 7.MSG replaced 007.MSG, but mixed case does not displace
  // it. Lower case then wins, whether it is recorded before or after the upper-case name.
  names.Record(7, "7.Msg", true);
  EXPECT_EQ(names.NameOf(7), "7.MSG");
  names.Record(7, "7.msg", true);
  names.Record(7, "7.MSG", true);
  EXPECT_EQ(names.NameOf(7), "7.msg");
  names.Record(9, "009.msg", false);
  EXPECT_EQ(names.NameOf(9), "009.msg");
  names.Forget(9);
  // With the record gone the name is built from the number, so the zeros of 009.msg are lost.
  EXPECT_EQ(names.NameOf(9), "9.msg");

  MsgFileNames upper;
  upper.Record(1, "1.MSG", false);
  upper.Record(2, "2.MSG", false);
  upper.Record(3, "3.msg", false);
  // Two upper-case names against one lower-case name decide this; recording 4.msg then makes it
  // two against two.
  EXPECT_EQ(upper.NewName(4), "4.MSG");
  upper.Record(4, "4.msg", false);
  EXPECT_EQ(upper.NewName(5), "5.msg");  // a tie goes to lower case
}

}  // namespace
}  // namespace varkit
