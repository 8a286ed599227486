#include <gtest/gtest.h>

#include "formats/squish/squish_base.h"
#include <varkit/error_codes.h>
#include "support/byte_fields.h"
#include "support/message_text.h"
#include "support/temp_dir.h"
#include "support/values.h"
#include "tests/formats/squish/squish_test_util.h"

namespace varkit {
namespace {

using namespace squish_test;
using testing_support::DateTime;
using testing_support::Put32;
using testing_support::ReadFileBytes;
using testing_support::TextOf;
using testing_support::WriteFileBytes;

class SquishWriteTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(base.Create(t.base())); }
  std::string Sqd() { return ReadFileBytes(t.sqd()); }
  std::string Sqi() { return ReadFileBytes(t.sqi()); }
  // Opens the message with the given UMSGID.
  void OpenUid(int32_t uid) {
    base.Seek(uid);
    ASSERT_EQ(base.Current(), uid);
    ASSERT_TRUE(base.OpenMessage());
  }
  TempArea t;
  SquishBase base;
};

TEST_F(SquishWriteTest, FirstMessageLandsAtOffset256) {
  const std::string text = "\x01MSGID: 2:50/1 12345678\r\x01PID: x\rHello\rWorld\r";
  ASSERT_TRUE(AddMessage(base, "fileserver", text));
  const std::string sqd = Sqd();
  const SquishBaseHeader h = BaseHeaderOf(sqd);
  EXPECT_EQ(h.begin_frame, 256);
  EXPECT_EQ(h.last_frame, 256);
  EXPECT_EQ(h.num_msg, 1);
  EXPECT_EQ(h.high_msg, 1);
  EXPECT_EQ(h.uid, 2);
  const SquishFrameHeader f = FrameAt(sqd, 256);
  EXPECT_EQ(f.id, kSquishFrameId);
  EXPECT_EQ(f.next_frame, 0);
  EXPECT_EQ(f.prev_frame, 0);
  const std::string control = "\x01MSGID: 2:50/1 12345678\x01PID: x";
  EXPECT_EQ(f.clen, static_cast<int32_t>(control.size()) + 1);
  EXPECT_EQ(f.msg_length, 238 + f.clen + 12 + 1);
  EXPECT_EQ(f.frame_length, f.msg_length);
  EXPECT_EQ(h.end_frame, 256 + 28 + f.msg_length);
  EXPECT_EQ(static_cast<int32_t>(sqd.size()), h.end_frame);
  // Body of the frame: header, control information and its zero, text, zero.
  EXPECT_EQ(sqd.substr(256 + 28 + 238), control + std::string(1, '\0') + "Hello\rWorld\r" +
                                            std::string(1, '\0'));
  const SquishMessageHeader m = MessageAt(sqd, 256);
  EXPECT_EQ(m.umsgid, 1u);
  EXPECT_EQ(m.attr, 0x20000u);
  EXPECT_EQ(m.orig.node, 1);  // from the MSGID line
  const SquishIndexRecord r = RecordAt(Sqi(), 0);
  EXPECT_EQ(r.ofs, 256);
  EXPECT_EQ(r.umsgid, 1);
  EXPECT_EQ(r.hash, 0x2C9EDCE2u);
  EXPECT_AREA_SOUND(t.base());

  // Reading it back gives the kludge lines, then the text.
  OpenUid(1);
  EXPECT_EQ(TextOf(base), "\x01MSGID: 2:50/1 12345678\r\x01PID: x\rHello\rWorld\r");
}

TEST_F(SquishWriteTest, FtsDateAndDatesStored) {
  ASSERT_TRUE(base.CreateMessage());
  const MsgDateTime dt = DateTime(2001, 3, 5, 14, 3, 9);
  base.SetWrittenDateTime(dt);
  ASSERT_TRUE(base.WriteMessage());
  const SquishMessageHeader m = MessageAt(Sqd(), 256);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.ftsc_date), 20),
            std::string("05 Mar 01  14:03:08\0", 20));  // odd seconds do not survive packing
  EXPECT_EQ(m.date_written & 0xFFFF, ((2001u - 1980) << 9) | (3 << 5) | 5);
}

// Which lines become control information and what is left as text.
// A new date is all a redate changes: the rest of the header is written
// back as it was stored, bytes after the names' zeros and fields this
// library never sets included, also for a message opened after another.
TEST_F(SquishWriteTest, ARedateRewritesTheDatesAndNothingElse) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(AddMessage(base, "To", "t\r", "fileserver"));
  ASSERT_TRUE(base.Close());
  std::string sqd = Sqd();
  const int32_t header = RecordAt(Sqi(), 1).ofs + kSquishFrameHeaderSize;
  for (int32_t at = kSquishMessageFromOffset + 11; at < kSquishMessageWrittenOffset; at += 9) {
    sqd[static_cast<size_t>(header + at)] = 'Q';  // past each field's zero
  }
  Put32(sqd, static_cast<size_t>(header + 174), 0x12345678);  // replyto
  testing_support::WriteFileBytes(t.sqd(), sqd);
  ASSERT_TRUE(base.Open(t.base()));
  OpenUid(1);
  base.SeekNext();
  ASSERT_TRUE(base.OpenMessage());
  ASSERT_EQ(base.GetFrom(), "fileserver");
  base.SetWrittenDateTime(DateTime(2031, 5, 6, 7, 8, 10));
  ASSERT_TRUE(base.WriteMessage());
  ASSERT_TRUE(base.Close());
  std::string expected = sqd;
  Put32(expected, static_cast<size_t>(header + kSquishMessageWrittenOffset),
        SwapHalves(PackDosTime(DateTime(2031, 5, 6, 7, 8, 10))));
  expected.replace(static_cast<size_t>(header + kSquishMessageFtscOffset), 20,
                   std::string("06 May 31  07:08:10\0", 20));
  EXPECT_EQ(Sqd(), expected);
}

TEST_F(SquishWriteTest, ControlInformationFromLeadingKludges) {
  struct Case {
    const char* name;
    std::string text;
    std::string control;  // without its zero
    std::string stored_text;
  } cases[] = {
      {"no kludges", "Body\r", "", "Body\r"},
      {"only kludges", "\x01" "A\r\x01" "B\r", "\x01" "A\x01" "B", ""},
      {"CR LF ends", "\x01" "A\r\n\x01" "B\r\nBody\r\n", "\x01" "A\x01" "B", "Body\r\n"},
      {"kludge after body stays", "\x01" "A\rBody\r\x01" "B\r", "\x01" "A", "Body\r\x01" "B\r"},
      {"last kludge without end", "\x01" "A", "\x01" "A", ""},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(AddMessage(base, "x", c.text)) << c.name;
    const std::string sqd = Sqd();
    const int32_t ofs = BaseHeaderOf(sqd).last_frame;
    const SquishFrameHeader f = FrameAt(sqd, ofs);
    EXPECT_EQ(f.clen, static_cast<int32_t>(c.control.size()) + 1) << c.name;
    EXPECT_EQ(f.msg_length, 238 + f.clen + static_cast<int32_t>(c.stored_text.size()) + 1) << c.name;
    EXPECT_EQ(sqd.substr(ofs + 28 + 238, f.msg_length - 238),
              c.control + std::string(1, '\0') + c.stored_text + std::string(1, '\0'))
        << c.name;
  }
  EXPECT_AREA_SOUND(t.base());
}

TEST_F(SquishWriteTest, SecondMessageIsLinkedBehindTheFirst) {
  ASSERT_TRUE(AddMessage(base, "a", "one\r"));
  ASSERT_TRUE(AddMessage(base, "b", "two\r"));
  const std::string sqd = Sqd();
  const SquishBaseHeader h = BaseHeaderOf(sqd);
  const int32_t second = 256 + 28 + FrameAt(sqd, 256).frame_length;
  EXPECT_EQ(h.begin_frame, 256);
  EXPECT_EQ(h.last_frame, second);
  EXPECT_EQ(FrameAt(sqd, 256).next_frame, second);
  EXPECT_EQ(FrameAt(sqd, second).prev_frame, 256);
  EXPECT_EQ(RecordAt(Sqi(), 1).ofs, second);
  EXPECT_EQ(RecordAt(Sqi(), 1).umsgid, 2);
  EXPECT_AREA_SOUND(t.base());
}

// Shrinking or keeping the size: same frame, same capacity, free chain
// untouched; the first and the last message alike.
TEST_F(SquishWriteTest, RewriteThatFitsStaysInItsFrame) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(AddMessage(base, "x", "0123456789\r"));
  for (int32_t uid : {1, 3}) {
    const std::string before = Sqd();
    const int32_t ofs = RecordAt(Sqi(), uid - 1).ofs;
    OpenUid(uid);
    ReplaceText(base, "short\r");
    ASSERT_TRUE(base.WriteMessage());
    const std::string after = Sqd();
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(RecordAt(Sqi(), uid - 1).ofs, ofs);
    EXPECT_EQ(FrameAt(after, ofs).frame_length, FrameAt(before, ofs).frame_length);
    EXPECT_EQ(FrameAt(after, ofs).msg_length, 238 + 1 + 6 + 1);
    EXPECT_EQ(BaseHeaderOf(after).free_frame, 0);
    EXPECT_EQ(BaseHeaderOf(after).num_msg, 3);
    EXPECT_AREA_SOUND(t.base());
    OpenUid(uid);
    EXPECT_EQ(TextOf(base), "short\r");
  }
}

// Growth moves the message to the first free frame that is big enough, or
// to the end; its record and its chain place stay; the old frame is the
// last free frame.
TEST_F(SquishWriteTest, GrowthMovesToFirstFitOrToTheEnd) {
  ASSERT_TRUE(AddMessage(base, "a", std::string(50, 'a')));   // 1
  ASSERT_TRUE(AddMessage(base, "b", std::string(100, 'b')));  // 2
  ASSERT_TRUE(AddMessage(base, "c", std::string(300, 'c')));  // 3
  ASSERT_TRUE(AddMessage(base, "d", std::string(10, 'd')));   // 4
  const std::string s0 = Sqd();
  const int32_t f2 = RecordAt(Sqi(), 1).ofs;
  const int32_t f3 = RecordAt(Sqi(), 2).ofs;
  // Free messages 2 and 3: free chain f2 -> f3.
  base.Seek(2);
  ASSERT_TRUE(base.KillMessage());
  base.Seek(3);
  ASSERT_TRUE(base.KillMessage());
  EXPECT_AREA_SOUND(t.base());
  EXPECT_EQ(BaseHeaderOf(Sqd()).free_frame, f2);
  EXPECT_EQ(BaseHeaderOf(Sqd()).last_free_frame, f3);

  // Message 1 grows to 200 bytes: f2 is too small, f3 fits (taken whole).
  const int32_t f1 = RecordAt(Sqi(), 0).ofs;
  OpenUid(1);
  ReplaceText(base, std::string(200, 'A'));
  ASSERT_TRUE(base.WriteMessage());
  std::string sqd = Sqd();
  EXPECT_EQ(sqd.size(), s0.size());
  EXPECT_EQ(RecordAt(Sqi(), 0).ofs, f3);
  EXPECT_EQ(RecordAt(Sqi(), 0).umsgid, 1);
  EXPECT_EQ(FrameAt(sqd, f3).frame_length, FrameAt(s0, f3).frame_length);
  EXPECT_EQ(BaseHeaderOf(sqd).begin_frame, f3);  // its place: first in the chain
  EXPECT_EQ(BaseHeaderOf(sqd).free_frame, f2);
  EXPECT_EQ(BaseHeaderOf(sqd).last_free_frame, f1);
  EXPECT_AREA_SOUND(t.base());

  // Message 4 grows beyond every free frame: appended at the end.
  const int32_t f4 = RecordAt(Sqi(), 1).ofs;
  OpenUid(4);
  ReplaceText(base, std::string(1000, 'D'));
  ASSERT_TRUE(base.WriteMessage());
  sqd = Sqd();
  EXPECT_EQ(RecordAt(Sqi(), 1).ofs, static_cast<int32_t>(s0.size()));
  EXPECT_EQ(BaseHeaderOf(sqd).end_frame, static_cast<int32_t>(sqd.size()));
  EXPECT_EQ(BaseHeaderOf(sqd).last_free_frame, f4);
  EXPECT_EQ(BaseHeaderOf(sqd).num_msg, 2);
  EXPECT_AREA_SOUND(t.base());
  OpenUid(4);
  EXPECT_EQ(TextOf(base), std::string(1000, 'D'));
}

TEST_F(SquishWriteTest, KillFirstThenWalkOnAndUidNeverLowered) {
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(AddMessage(base, "x", "t\r"));
  base.Seek(0);
  ASSERT_TRUE(base.KillMessage());
  EXPECT_EQ(base.CurrentUid(), -12);
  base.SeekNext();
  EXPECT_EQ(base.Current(), 2);
  // Killing 4 of 2..5 leaves 2, 3, 5.
  base.Seek(4);
  ASSERT_TRUE(base.KillMessage());
  base.SeekNext();
  EXPECT_EQ(base.Current(), 5);
  base.SeekPrev();
  EXPECT_EQ(base.Current(), 3);
  EXPECT_EQ(base.GetCount(), 3);
  EXPECT_EQ(base.GetHighest(), 5);
  // Until the area closes, the killed record is a repeat of the one before.
  EXPECT_EQ(RecordAt(Sqi(), 2).umsgid, 3);
  base.Close();
  const std::string sqi = Sqi();
  ASSERT_EQ(sqi.size(), 36u);
  EXPECT_EQ(RecordAt(sqi, 0).umsgid, 2);
  EXPECT_EQ(RecordAt(sqi, 1).umsgid, 3);
  EXPECT_EQ(RecordAt(sqi, 2).umsgid, 5);
  // The freed frames went to the free chain in the order freed.
  const std::string sqd = Sqd();
  EXPECT_EQ(BaseHeaderOf(sqd).free_frame, 256);
  EXPECT_EQ(FrameAt(sqd, 256).frame_type, kSquishFrameFree);
  EXPECT_EQ(FrameAt(sqd, 256).next_frame, BaseHeaderOf(sqd).last_free_frame);
  // A new message takes the first free frame, and a UMSGID above all.
  ASSERT_TRUE(base.Open(t.base()));
  ASSERT_TRUE(AddMessage(base, "x", "t\r"));
  EXPECT_EQ(base.Current(), 6);
  EXPECT_EQ(RecordAt(Sqi(), 3).ofs, 256);
  EXPECT_AREA_SOUND(t.base());
}

TEST_F(SquishWriteTest, HashFollowsTheRecipientOnlyOnWrite) {
  ASSERT_TRUE(AddMessage(base, "abc", "t\r"));
  OpenUid(1);
  base.SetTo("fileserver");
  ASSERT_TRUE(base.UpdateHeader());
  EXPECT_EQ(RecordAt(Sqi(), 0).hash, 0x6783u);
  EXPECT_EQ(MessageAt(Sqd(), 256).to[0], 'f');
  ASSERT_TRUE(base.WriteMessage());
  EXPECT_EQ(RecordAt(Sqi(), 0).hash, 0x2C9EDCE2u);
  EXPECT_AREA_SOUND(t.base());
}

// Without a frame neither UpdateHeader nor KillMessage writes anything.
TEST_F(SquishWriteTest, NoFrameNoWrite) {
  ASSERT_TRUE(AddMessage(base, "x", "t\r"));
  ASSERT_TRUE(base.CreateMessage());
  const std::string sqd = Sqd();
  const std::string sqi = Sqi();
  EXPECT_FALSE(base.UpdateHeader());
  EXPECT_FALSE(base.KillMessage());
  EXPECT_FALSE(base.OpenMessage());  // ofs 0: no current frame, no error code either way
  base.Seek(99);                      // no current message
  EXPECT_FALSE(base.KillMessage());
  EXPECT_EQ(Sqd(), sqd);
  EXPECT_EQ(Sqi(), sqi);
  SquishBase fresh;
  EXPECT_FALSE(fresh.UpdateHeader());
  EXPECT_FALSE(fresh.KillMessage());
  EXPECT_FALSE(fresh.WriteMessage());
}

// A new message written twice is stored once, then rewritten in place.
TEST_F(SquishWriteTest, SecondWriteOfANewMessageIsARewrite) {
  ASSERT_TRUE(AddMessage(base, "x", "first\r"));
  ReplaceText(base, "again\r");
  ASSERT_TRUE(base.WriteMessage());
  const std::string sqd = Sqd();
  EXPECT_EQ(Sqi().size(), 12u);
  EXPECT_EQ(BaseHeaderOf(sqd).num_msg, 1);
  EXPECT_EQ(FrameAt(sqd, 256).next_frame, 0);
  EXPECT_EQ(FrameAt(sqd, 256).prev_frame, 0);
  EXPECT_AREA_SOUND(t.base());
  OpenUid(1);
  EXPECT_EQ(TextOf(base), "again\r");
}

// An unwritten new message changes no counter but uid, which is never reused.
TEST_F(SquishWriteTest, UnwrittenMessageLeavesCountsRight) {
  ASSERT_TRUE(base.CreateMessage());
  EXPECT_EQ(base.Current(), 1);
  ASSERT_TRUE(AddMessage(base, "x", "t\r"));
  EXPECT_EQ(base.Current(), 2);
  base.Close();
  EXPECT_EQ(BaseHeaderOf(Sqd()).num_msg, 1);
  EXPECT_EQ(BaseHeaderOf(Sqd()).uid, 3);
  EXPECT_AREA_SOUND(t.base());
}

// Kludge text above 65520 bytes: whole lines up to the limit become control
// information, the rest stays at the start of the text; reading back gives
// the same text.
TEST_F(SquishWriteTest, KludgeTextBeyondTheControlBuffer) {
  std::string text;
  std::string line(1, '\x01');
  line.append(999, 'k');
  line += '\r';
  for (int i = 0; i < 70; ++i) text += line;
  text += "Body\r";
  ASSERT_TRUE(base.CreateMessage());
  Stream* s = base.GetTextStream();
  for (size_t i = 0; i < text.size(); i += 1000) {
    const std::string piece = text.substr(i, 1000);
    s->Write(piece.data(), static_cast<uint16_t>(piece.size()));
  }
  ASSERT_TRUE(base.WriteMessage());
  const SquishFrameHeader f = FrameAt(Sqd(), 256);
  EXPECT_EQ(f.clen, 65 * 1000 + 1);
  EXPECT_LE(f.clen, 65521);
  EXPECT_AREA_SOUND(t.base());
  OpenUid(1);
  EXPECT_TRUE(TextOf(base) == text);
}

// A free chain that loops, or points at a message frame, neither hangs the
// write nor gets anything linked into itself or overwritten.
TEST_F(SquishWriteTest, BrokenFreeChain) {
  ASSERT_TRUE(AddMessage(base, "a", "aaaa\r"));
  ASSERT_TRUE(AddMessage(base, "b", "bbbb\r"));
  ASSERT_TRUE(AddMessage(base, "c", "cccc\r"));
  base.Seek(2);
  ASSERT_TRUE(base.KillMessage());
  base.Close();
  std::string sqd = Sqd();
  const int32_t freed = BaseHeaderOf(sqd).free_frame;
  Put32(sqd, freed + 4, static_cast<uint32_t>(freed));  // next_frame: itself
  WriteFileBytes(t.sqd(), sqd);
  ASSERT_TRUE(base.Open(t.base()));
  ASSERT_TRUE(AddMessage(base, "d", std::string(500, 'd')));  // too big: searches, appends
  EXPECT_EQ(RecordAt(Sqi(), 2).ofs, static_cast<int32_t>(sqd.size()));

  // Now the free chain points at message 1's frame.
  base.Close();
  sqd = Sqd();
  Put32(sqd, 112, 256);
  WriteFileBytes(t.sqd(), sqd);
  ASSERT_TRUE(base.Open(t.base()));
  ASSERT_TRUE(AddMessage(base, "e", "e\r"));
  EXPECT_NE(RecordAt(Sqi(), 3).ofs, 256);
  OpenUid(1);
  EXPECT_EQ(TextOf(base), "aaaa\r");
}

// Rewriting keeps the number, the index position and the count.
TEST_F(SquishWriteTest, RewriteKeepsNumberAndPlace) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(AddMessage(base, "x", "t\r"));
  OpenUid(2);
  ReplaceText(base, "\x01MSGID: 2:5/6 1\r" + std::string(400, 'z'));
  base.SeekNext();  // navigation after opening does not redirect the write
  ASSERT_TRUE(base.WriteMessage());
  EXPECT_EQ(RecordAt(Sqi(), 1).umsgid, 2);
  EXPECT_EQ(RecordAt(Sqi(), 2).umsgid, 3);
  EXPECT_EQ(base.GetCount(), 3);
  EXPECT_AREA_SOUND(t.base());
  OpenUid(3);
  EXPECT_EQ(TextOf(base), "t\r");
}

TEST_F(SquishWriteTest, WriteAfterHeaderOnlyOpenKeepsTheText) {
  ASSERT_TRUE(AddMessage(base, "x", "\x01PID: p\rBody text\r"));
  base.Seek(1);
  ASSERT_TRUE(base.OpenMessageHeader());
  EXPECT_EQ(TextOf(base), "\x01PID: p\r");
  base.SetSubject("new subject");
  ASSERT_TRUE(base.WriteMessage());  // kludges unchanged: only the header is rewritten
  ReplaceText(base, "\x01PID: q\r");
  EXPECT_FALSE(base.WriteMessage());  // would drop the body
  EXPECT_EQ(base.GetError(), kErrSqUnsupported);
  OpenUid(1);
  EXPECT_EQ(TextOf(base), "\x01PID: p\rBody text\r");
  EXPECT_EQ(base.GetSubject(), "new subject");
}

TEST_F(SquishWriteTest, AttributesAndReadFlag) {
  ASSERT_TRUE(base.CreateMessage());
  base.SetAttribute(AttrPrivate, true);
  base.SetAttribute(AttrFileRequest, true);
  base.SetAttribute(AttrIsReturnReceipt, true);  // no Squish bit
  base.SetRead(true);
  base.SetRead(true);
  ASSERT_TRUE(base.WriteMessage());
  EXPECT_EQ(MessageAt(Sqd(), 256).attr, 0x20000u | 0x80000 | 0x0800 | 0x0001);
  EXPECT_TRUE(base.GetAttribute(0x10001));  // only the low half counts
  EXPECT_FALSE(base.GetAttribute(AttrIsReturnReceipt));
  EXPECT_FALSE(base.GetAttribute(AttrFileUpdateRequest));
  base.SetAttribute(0x8000, true);
  EXPECT_TRUE(base.GetAttribute(0x8000));
  EXPECT_EQ(SquishBase::MapAttribute(0x18000), 0u);
  base.SetRead(false);
  EXPECT_FALSE(base.GetRead());
}

}  // namespace
}  // namespace varkit
