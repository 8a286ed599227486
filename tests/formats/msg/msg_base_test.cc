/*
 * Runs MsgBase against real temporary directories in which each message is a file named by its
 * number: a 190-byte header, the text, then a zero byte. The tests lay such files down byte by
 * byte, drive the base through open, seek, open message, change, write and close, and then compare
 * return values, error codes and the bytes left on disk. The base lists the directory when it
 * opens, so files put there behind its back show up after the next Open. Disk access goes through
 * replaceable stream factories, which the fixture installs before each test and one test swaps for
 * counting ones.
 */
#include "formats/msg/msg_base.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <varkit/datetime.h>
#include <varkit/base_formats.h>
#include <varkit/error_codes.h>
#include <varkit/stream_factories.h>
#include "support/byte_fields.h"
#include "support/message_text.h"
#include "support/temp_dir.h"
#include "support/values.h"
#include "tests/formats/msg/msg_test_files.h"

namespace varkit {
namespace {

using testing::MsgFields;
using testing::MsgFileBytes;
using testing_support::DateTime;
using testing_support::Get32;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TextOf;
using testing_support::WriteFileBytes;

// GoogleTest builds a new fixture object for every test, so no files or numbers carry over from
// one test to the next.
class MsgBaseTest : public ::testing::Test {
 protected:
  // MsgBase lists directories and opens files through the installed factories, so they must be in
  // place before a test opens a base.
  void SetUp() override { InstallStreamFactories(); }

  // Writes the file straight to the directory, past any open base, which makes it serve as
  // "another program" too. With the default text the file has 190 + 6 + 1 = 197 bytes.
  void PutMessage(const std::string& name, const std::string& text = "Hello\r",
                  const MsgFields& fields = MsgFields()) {
    WriteFileBytes(dir_.File(name), MsgFileBytes(fields, text));
  }

  // Must start out empty: several tests compare the complete list of names in it.
  TempDir dir_;
};

TEST_F(MsgBaseTest, NumbersComeFromTheDirectoryListing) {
  PutMessage("3.MSG");
  // The extension counts in either letter case, so this is message 10 beside message 3.
  PutMessage("10.msg");
  // None of these is a message.
  PutMessage("0.msg");
  // A sign, a number above 32767, a name that is no number, another extension and a second dot
  // each rule a file out.
  PutMessage("-4.msg");
  PutMessage("40000.msg");
  PutMessage("abc.msg");
  PutMessage("5.txt");
  PutMessage("6.old.msg");
  PutMessage(".8.msg");  // hidden
  // A fitting name is not enough: a directory called 9.msg must not be listed as message 9.
  std::filesystem::create_directory(dir_.File("9.msg"));

  MsgBase base;
  ASSERT_TRUE(base.Open(dir_.path()));
  EXPECT_TRUE(base.IsOpened());
  EXPECT_EQ(base.GetHighest(), 10);
  EXPECT_EQ(base.GetCount(), 2);
  for (int32_t n = -1; n <= 12; ++n) EXPECT_EQ(base.MessageExists(n), n == 3 || n == 10) << n;
  // 65539 cut to 16 bits would be 3, a message that exists, so the number has to be compared at
  // its full width.
  EXPECT_FALSE(base.MessageExists(65536 + 3));  // no 16-bit wrap

  // Position 0 lies before every message, so the seek lands on the lowest number present, 3, and
  // the next step skips the gap to 10.
  base.Seek(0);
  EXPECT_EQ(base.Current(), 3);
  base.SeekNext();
  EXPECT_EQ(base.Current(), 10);
  // Stepping past the last message turns SeekFound false, the condition that ends the walking
  // loops in the tests below.
  base.SeekNext();
  EXPECT_FALSE(base.SeekFound());

  // The new number is the highest plus one, 10 + 1 = 11; free numbers in the gaps, such as 4, are
  // not used.
  ASSERT_TRUE(base.CreateMessage());
  EXPECT_EQ(base.Current(), 11);
  EXPECT_EQ(base.CurrentUid(), 11);
  // The highest number moves as soon as the message is created, while the count waits for the
  // write.
  EXPECT_EQ(base.GetHighest(), 11);
  // The file appears under its number once it is written whole.
  EXPECT_EQ(base.GetCount(), 2);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("11.msg")));
  ASSERT_TRUE(base.WriteMessage());
  EXPECT_EQ(base.GetCount(), 3);
  EXPECT_TRUE(std::filesystem::exists(dir_.File("11.msg")));
}

// The majority of the existing names decides, not the last one: two upper-case names against one
// lower-case give 4.MSG although 3.msg is the newest. An empty directory gives lower case.
TEST_F(MsgBaseTest, NewFilesTakeTheLetterCaseOfTheDirectory) {
  const struct {
    std::vector<std::string> existing;
    const char* created;
  } cases[] = {
      {{}, "1.msg"},
      {{"1.MSG", "2.MSG"}, "3.MSG"},
      {{"1.msg", "2.MSG", "3.msg"}, "4.msg"},
      {{"1.MSG", "2.MSG", "3.msg"}, "4.MSG"},
  };
  for (const auto& c : cases) {
    // A directory of its own for each row, so that numbering starts from that row's files alone.
    TempDir dir;
    for (const std::string& name : c.existing) WriteFileBytes(dir.File(name), MsgFileBytes({}, ""));
    MsgBase base;
    ASSERT_TRUE(base.Open(dir.path()));
    ASSERT_TRUE(base.CreateMessage());
    ASSERT_TRUE(base.WriteMessage());
    EXPECT_TRUE(base.CloseMessage());
    EXPECT_TRUE(std::filesystem::exists(dir.File(c.created))) << c.created;
    // Exactly one more name than before: the temporary file used while writing must be gone as
    // well.
    EXPECT_EQ(dir.Names().size(), c.existing.size() + 1) << c.created;
  }
}

TEST_F(MsgBaseTest, AMessageIsFoundUnderTheNameItHasOnDisk) {
  // Leading zeros and mixed case: the file as it is named is message 7.
  PutMessage("007.MSG", "seven\r");
  PutMessage("8.Msg", "eight\r");
  // Two spellings of 9: the lower-case one, which Linux readers open, wins.
  PutMessage("9.MSG", "upper\r");
  PutMessage("9.msg", "lower\r");
  MsgBase base;
  ASSERT_TRUE(base.Open(dir_.path()));
  // Four files but three numbers: both spellings of 9 count as one message.
  EXPECT_EQ(base.GetCount(), 3);

  const struct {
    int32_t number;
    const char* text;
  } cases[] = {{7, "seven\r"}, {8, "eight\r"}, {9, "lower\r"}};
  for (const auto& c : cases) {
    base.SeekUid(c.number);
    // The loop does not close the message before it moves on, so OpenMessage must also work while
    // an earlier message is still open.
    ASSERT_TRUE(base.OpenMessage()) << c.number;
    EXPECT_EQ(TextOf(base), c.text);
  }

  base.SeekUid(7);
  ASSERT_TRUE(base.OpenMessage());
  base.SetSubject("changed");
  ASSERT_TRUE(base.WriteMessage());
  ASSERT_TRUE(base.CloseMessage());
  // The subject field starts at byte 72. Finding "changed" and its zero byte in 007.MSG shows that
  // the write went to the file as spelled, not to a new 7.msg.
  EXPECT_EQ(ReadFileBytes(dir_.File("007.MSG")).substr(72, 8), std::string("changed\0", 8));
  ASSERT_TRUE(base.KillMessage());
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"8.Msg", "9.MSG", "9.msg"}));
  EXPECT_FALSE(base.MessageExists(7));
  EXPECT_EQ(base.GetCount(), 2);
}

// Counts what the base asks of the factories.
int scanners_made = 0;
// The replacement factories are plain functions with no object to keep state in, so the counters
// and the saved factories live at namespace scope.
int files_opened = 0;
StreamFactories real_factories;

// Forwards to the saved factories. Asking for the installed ones here would return this same
// function and recurse without end.
std::unique_ptr<DirScanner> CountingScanner() {
  ++scanners_made;
  return real_factories.new_dir_scanner();
}

std::unique_ptr<Stream> CountingOpen(const std::string& name, uint32_t mode) {
  ++files_opened;
  return real_factories.open_file(name, mode);
}

TEST_F(MsgBaseTest, AWalkListsTheDirectoryOnlyWhenTheBaseOpens) {
  const int kMessages = 300;
  for (int n = 1; n <= kMessages; ++n) {
    // Mixes three spellings of the extension and puts a zero before every seventh number: 7
    // becomes 07.msg and 21 becomes 021.MSG. A base that guessed names instead of remembering them
    // would need extra attempts to open these.
    const std::string name = std::to_string(n) + (n % 3 == 0 ? ".MSG" : n % 3 == 1 ? ".msg" : ".Msg");
    PutMessage(n % 7 == 0 ? "0" + name : name);
  }
  // Saved before the swap, because the counting functions forward to this copy and the test puts
  // it back at the end.
  real_factories = GetStreamFactories();
  StreamFactories counting = real_factories;
  counting.new_dir_scanner = CountingScanner;
  counting.open_file = CountingOpen;
  SetStreamFactories(counting);
  // Reset after the messages are laid down, so that the counts cover the base's work and not the
  // preparation.
  scanners_made = files_opened = 0;
  int opening_scanners = 0;
  {
    MsgBase base;
    ASSERT_TRUE(base.Open(dir_.path()));
    opening_scanners = scanners_made;  // the existence test and the listing
    int walked = 0;
    for (base.Seek(0); base.SeekFound(); base.SeekNext()) {
      ASSERT_TRUE(base.OpenMessage());
      ASSERT_TRUE(base.CloseMessage());
      ++walked;
    }
    EXPECT_EQ(walked, kMessages);
  }
  SetStreamFactories(real_factories);
  EXPECT_LE(opening_scanners, 2);
  // No scanner beyond those of Open: the walk over 300 messages has to run from the listing held
  // in memory.
  EXPECT_EQ(scanners_made, opening_scanners);
  EXPECT_EQ(files_opened, kMessages);  // each file opened at the first try
}

TEST_F(MsgBaseTest, WritingAnUnchangedMessageRewritesTheSameBytes) {
  MsgFields f;
  f.cost = 17;
  f.reply_to = 3;
  f.next_reply = 9;
  f.attribute = 0x0109;
  f.date_written = 0x9C137B4B;
  // The explicit length is needed because the text holds a zero byte in its middle, where a string
  // built from the bare literal would end.
  const std::string text("\x01MSGID: 2:5020/200 0010120a\rHello\r\n\0more\r", 39);
  std::string bytes = MsgFileBytes(f, text);
  // Byte 20 lies in the 36-byte sender field at 0, byte 100 in the 72-byte subject field at 72. A
  // writer that rebuilt the fields from their strings would lose both bytes.
  bytes[20] = '\x7f';  // garbage behind the zero of the sender name
  bytes[100] = 'g';    // and of the subject
  WriteFileBytes(dir_.File("1.msg"), bytes);

  MsgBase base;
  ASSERT_TRUE(base.Open(dir_.path()));
  base.Seek(0);
  ASSERT_TRUE(base.OpenMessage());
  // The zero byte inside the text is kept as text; just the one that ends the file is left off.
  EXPECT_EQ(TextOf(base), text);
  ASSERT_TRUE(base.WriteMessage());
  ASSERT_TRUE(base.CloseMessage());
  EXPECT_EQ(ReadFileBytes(dir_.File("1.msg")), bytes);
}

TEST_F(MsgBaseTest, ANewWrittenDateChangesOnlyTheDateBytes) {
  MsgFields f;
  // Both stamps hold distinct, nonzero bytes, so a stray write to the arrived stamp would show in
  // the comparison below.
  f.date_written = 0x12345678;
  f.date_arrived = 0x9ABCDEF0;
  const std::string before = MsgFileBytes(f, "\x01INTL 2:5020/100 2:5020/200\rtext\r");
  WriteFileBytes(dir_.File("1.msg"), before);

  MsgBase base;
  ASSERT_TRUE(base.Open(dir_.path()));
  base.Seek(0);
  ASSERT_TRUE(base.OpenMessage());
  const MsgDateTime now = DateTime(2024, 2, 29, 13, 5, 58);
  base.SetWrittenDateTime(now);
  ASSERT_TRUE(base.WriteMessage());
  ASSERT_TRUE(base.CloseMessage());

  const std::string after = ReadFileBytes(dir_.File("1.msg"));
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    // Bytes 144 to 163 are the date as text and 176 to 179 the packed written stamp. The two must
    // change together, or the file would hold two different dates.
    const bool date_byte = (i >= 144 && i < 164) || (i >= 176 && i < 180);
    if (!date_byte) {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  // Two blanks stand between date and time; the 19 characters and a zero byte fill the 20-byte
  // field exactly.
  EXPECT_EQ(after.substr(144, 20), std::string("29 Feb 24  13:05:58\0", 20));
  EXPECT_EQ(Get32(after, 176), PackMsgStamp(now));
}

TEST_F(MsgBaseTest, CreatedMessageFileHoldsHeaderTextAndZero) {
  MsgBase base;
  ASSERT_TRUE(base.Create(dir_.File("new/area")));  // parents are made too
  ASSERT_TRUE(base.CreateMessage());
  // This line names 2:50/1, yet the file expected below has 2:450/49: setting the addresses later
  // rewrites the address in the MSGID line and keeps its serial. The line must therefore be in the
  // text before SetFromAndToAddress is called.
  base.PutString("\x01MSGID: 2:50/1 1a2b3c4d");
  base.PutString("Hello");
  // Names are cut to the field less its closing zero byte: 40 characters become 35 in a 36-byte
  // field, and the subject's 100 become 71 in 72.
  base.SetFrom(std::string(40, 'f'));
  base.SetTo("FileServer");
  base.SetSubject(std::string(100, 's'));
  FtnAddress from{2, 450, 49, 0}, to{2, 5020, 100, 0};
  base.SetFromAndToAddress(from, to, false);
  const MsgDateTime dt = DateTime(2003, 1, 27, 21, 4, 4);
  base.SetWrittenDateTime(dt);
  base.SetArrivedDateTime(dt);
  base.SetAttribute(AttrPrivate, true);
  base.SetAttribute(AttrFileRequest, true);
  base.SetAttribute(0x8000, true);  // not held by the format
  ASSERT_TRUE(base.WriteMessage());
  // The getters return the shortened strings too, so the caller sees what the file holds.
  EXPECT_EQ(base.GetSubject(), std::string(71, 's'));
  EXPECT_EQ(base.GetFrom(), std::string(35, 'f'));
  ASSERT_TRUE(base.CloseMessage());

  MsgFields f;
  f.from = std::string(35, 'f');
  f.to = "FileServer";
  f.subject = std::string(71, 's');
  f.date_text = "27 Jan 03  21:04:04";
  f.orig_net = 450;
  f.orig_node = 49;
  f.dest_net = 5020;
  f.dest_node = 100;
  f.date_written = f.date_arrived = PackMsgStamp(dt);
  // 0x0001 for private and 0x0800 for file request; the value 0x8000 set above leaves no trace.
  f.attribute = 0x0801;
  // PutString ends each string with a carriage return. Both addresses are in zone 2 with point 0,
  // and no further kludge line is added for them.
  EXPECT_EQ(ReadFileBytes(dir_.File("new/area/1.msg")),
            MsgFileBytes(f, "\x01MSGID: 2:450/49 1a2b3c4d\rHello\r"));
}

// A new message appears under its number only whole: until it is written
// no file of that number exists, one never written leaves nothing behind,
// and a number another program took meanwhile is left to it.
TEST_F(MsgBaseTest, NewMessageFilesAppearWholeUnderAFreeNumber) {
  PutMessage("1.msg");
  MsgBase base;
  ASSERT_TRUE(base.Open(dir_.path()));
  ASSERT_TRUE(base.CreateMessage());
  base.PutString("never written");
  // Closing without a write counts as success and drops the message together with its temporary
  // file.
  ASSERT_TRUE(base.CloseMessage());
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"1.msg"});

  ASSERT_TRUE(base.CreateMessage());
  // Number 2 went to the message given up above and is not handed out again by this base, although
  // no such file exists.
  EXPECT_EQ(base.Current(), 3);
  base.PutString("Hello");
  const std::vector<std::string> while_written = dir_.Names();
  ASSERT_EQ(while_written.size(), 2u);
  // Names come sorted, and "." sorts before "1", so the temporary file is the first entry.
  EXPECT_EQ(while_written[0].substr(0, 2), ".~");  // hidden, no message's name
  EXPECT_EQ(while_written[1], "1.msg");
  // Another program writes 3 and 4 (in its own spelling) meanwhile.
  PutMessage("3.msg", "theirs\r");
  // The check for a free number must ignore letter case: 4.MSG takes number 4 although this base
  // would write 4.msg.
  PutMessage("4.MSG", "theirs too\r");
  ASSERT_TRUE(base.WriteMessage());
  // The write passed over 3 and 4, so the number can change between CreateMessage and
  // WriteMessage. A caller that needs the final one has to read Current after the write.
  EXPECT_EQ(base.Current(), 5);
  ASSERT_TRUE(base.CloseMessage());
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"1.msg", "3.msg", "4.MSG", "5.msg"}));
  EXPECT_EQ(ReadFileBytes(dir_.File("3.msg")), MsgFileBytes(MsgFields(), "theirs\r"));
  EXPECT_TRUE(base.MessageExists(5));
  EXPECT_EQ(base.GetHighest(), 5);
  ASSERT_TRUE(base.CreateMessage());
  EXPECT_EQ(base.Current(), 6);
}

// A run killed while writing a new message leaves its temporary file; the
// next open removes it, but not one that a writer at work holds.
TEST_F(MsgBaseTest, OpenRemovesTheTemporaryFilesOfStoppedRuns) {
  PutMessage("1.msg");
  // This name has the form the base gives its own temporary files and nobody holds it; the next
  // one merely starts alike and must be left in place.
  WriteFileBytes(dir_.File(".~99999-1~"), "left by a killed run");
  WriteFileBytes(dir_.File(".~other~"), "not ours");
  MsgBase writer;
  ASSERT_TRUE(writer.Open(dir_.path()));
  ASSERT_TRUE(writer.CreateMessage());  // its temporary file is held
  std::vector<std::string> names = dir_.Names();
  // Three names, not four: the writer's own Open has already removed the leftover, which leaves
  // its new temporary file, .~other~ and 1.msg.
  ASSERT_EQ(names.size(), 3u);
  // The part of the held name after ".~" is not known beforehand, so it is found as whichever of
  // the first two entries is not .~other~.
  const std::string held = names[0] == ".~other~" ? names[1] : names[0];
  ASSERT_NE(held, ".~99999-1~");
  names.push_back(".~99999-1~");
  MsgBase other;
  ASSERT_TRUE(other.Open(dir_.path()));
  // The second base opens while the writer is still alive, so the held file must survive; removing
  // it would destroy a message being written.
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{held, ".~other~", "1.msg"}));
  EXPECT_EQ(other.GetCount(), 1);
}

TEST_F(MsgBaseTest, KillingTheHighestKeepsItsNumberTaken) {
  PutMessage("1.msg");
  PutMessage("2.msg");
  MsgBase base;
  ASSERT_TRUE(base.Open(dir_.path()));
  base.SeekUid(2);
  ASSERT_TRUE(base.KillMessage());
  // The highest number does not drop back to 1, so the next message becomes 3 and number 2 is not
  // used for a different message.
  EXPECT_EQ(base.GetHighest(), 2);
  EXPECT_EQ(base.GetCount(), 1);
  // Killing does not move the position, which is why the second kill aims at the same missing
  // message.
  EXPECT_EQ(base.Current(), 2);
  EXPECT_FALSE(base.KillMessage());  // not present any more
  EXPECT_EQ(base.GetError(), kErrMsgNotFound);
  ASSERT_TRUE(base.CreateMessage());
  EXPECT_EQ(base.Current(), 3);
  ASSERT_TRUE(base.WriteMessage());
  EXPECT_EQ(dir_.Names(), (std::vector<std::string>{"1.msg", "3.msg"}));
}

TEST_F(MsgBaseTest, FailuresGiveTheirCodes) {
  MsgBase base;
  EXPECT_FALSE(base.Open(dir_.File("missing")));
  EXPECT_EQ(base.GetError(), kErrMsgWrongPath);
  EXPECT_FALSE(base.IsOpened());
  EXPECT_FALSE(base.Exists(dir_.File("missing")));

  PutMessage("1.msg");
  // The path exists but is a regular file; Open, Create and Exists must all turn it down.
  EXPECT_FALSE(base.Open(dir_.File("1.msg")));  // a file is no base
  EXPECT_FALSE(base.Create(dir_.File("1.msg")));
  EXPECT_EQ(base.GetError(), kErrMsgWrongPath);
  EXPECT_FALSE(base.Exists(dir_.File("1.msg")));

  ASSERT_TRUE(base.Open(dir_.path()));
  EXPECT_TRUE(base.Exists(dir_.path()));
  base.SeekUid(5);
  EXPECT_FALSE(base.OpenMessage());
  EXPECT_EQ(base.GetError(), kErrMsgNotFound);
  EXPECT_FALSE(base.OpenMessageHeader());

  base.SeekUid(1);
  ASSERT_TRUE(base.OpenMessage());
  EXPECT_TRUE(base.CloseMessage());
  EXPECT_FALSE(base.CloseMessage());
  EXPECT_EQ(base.GetError(), kErrMsgAlreadyClosed);
  // With no message open there is nothing to write, so both ways of saving report failure.
  EXPECT_FALSE(base.WriteMessage());
  EXPECT_FALSE(base.UpdateHeader());

  // The file went away after the listing.
  std::filesystem::remove(dir_.File("1.msg"));
  // The listing still has number 1, so the base gets as far as opening the file. The code is
  // therefore the stream error and not kErrMsgNotFound.
  EXPECT_FALSE(base.OpenMessage());
  EXPECT_EQ(base.GetError(), kErrMsgStream);
  EXPECT_EQ(base.GetTextStream(), nullptr);

  // No number is left after 32767: nothing is made.
  PutMessage("32767.msg");
  // Open on a base that is already open reads the directory afresh, which is how 32767 becomes
  // known.
  ASSERT_TRUE(base.Open(dir_.path()));
  EXPECT_FALSE(base.CreateMessage());
  EXPECT_FALSE(std::filesystem::exists(dir_.File("32768.msg")));

  // Success does not clear the code.
  PutMessage("2.msg");
  ASSERT_TRUE(base.Open(dir_.path()));
  EXPECT_EQ(base.GetError(), kErrMsgStream);
}

TEST_F(MsgBaseTest, DamagedFilesReadWithinBounds) {
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"header only", std::string(190, 'A'), ""},
      {"no terminator", std::string(190, 'A') + "Hi\r", "Hi\r"},
      {"zeros after the text", std::string(190, 'A') + std::string("Hi\r\0\0", 5),
       std::string("Hi\r\0", 4)},
  };
  // A missing end byte costs no text, and of several zero bytes at the end just the last is
  // dropped: "Hi\r" with two zeros reads as 4 bytes.
  for (const auto& c : cases) {
    TempDir dir;
    WriteFileBytes(dir.File("1.msg"), c.bytes);
    MsgBase base;
    ASSERT_TRUE(base.Open(dir.path()));
    base.Seek(0);
    ASSERT_TRUE(base.OpenMessage()) << c.name;
    EXPECT_EQ(TextOf(base), c.text) << c.name;
    // No zero byte anywhere in the fields: each reads as its full width.
    EXPECT_EQ(base.GetFrom(), std::string(36, 'A')) << c.name;
    // A foreign file may use all 72 bytes with no zero byte, so a reader must stop at the field's
    // width; subjects set through the base end at 71.
    EXPECT_EQ(base.GetSubject().size(), 72u) << c.name;
    FtnAddress a;
    // The values are not checked, since they come from meaningless bytes; the calls just have to
    // return.
    base.GetFromAddress(a);
    MsgDateTime dt;
    base.GetWrittenDateTime(dt);
    EXPECT_TRUE(base.CloseMessage());
  }
}

// A file shorter than its header is a damaged message: it does not open,
// by either way of opening, and nothing is written to it.
TEST_F(MsgBaseTest, AFileShorterThanTheHeaderDoesNotOpen) {
  // 189 is one byte short of the header; the test above shows that exactly 190 bytes do open, with
  // an empty text.
  for (const size_t size : {size_t{0}, size_t{50}, size_t{189}}) {
    const std::string bytes = std::string(size, 'x');
    WriteFileBytes(dir_.File("1.msg"), bytes);
    MsgBase base;
    ASSERT_TRUE(base.Open(dir_.path()));
    base.Seek(0);
    EXPECT_FALSE(base.OpenMessage()) << size;
    EXPECT_EQ(base.GetError(), kErrMsgShortFile);
    EXPECT_EQ(base.GetTextStream(), nullptr);
    EXPECT_FALSE(base.OpenMessageHeader()) << size;
    // A failed open leaves no message behind, so there is nothing to close.
    EXPECT_FALSE(base.CloseMessage());
    EXPECT_EQ(ReadFileBytes(dir_.File("1.msg")), bytes);
  }
}

TEST_F(MsgBaseTest, HeaderFieldsReadAsTheFormatSays) {
  MsgFields f;
  f.orig_net = 450;
  f.orig_node = 49;
  f.dest_net = 5020;
  f.dest_node = 100;
  f.attribute = 0x0800 | 0x0001;
  f.times_read = 0;
  PutMessage("1.msg", "no kludges\r", f);
  // Both messages have the same header, so any difference comes from the kludge lines. INTL names
  // the destination first and the origin second; FMPT gives the sender's point and TOPT the
  // receiver's. The literal is split before FMPT because F would otherwise be read as part of the
  // hex escape.
  PutMessage("2.msg", "\x01INTL 1:280/5264 1:5030/8584\r\x01" "FMPT 7\r\x01TOPT 3\rBody\r", f);

  MsgBase base;
  ASSERT_TRUE(base.Open(dir_.path()));
  base.SeekUid(1);
  ASSERT_TRUE(base.OpenMessage());
  FtnAddress from, to;
  base.GetFromAddress(from);
  // Without an INTL line the net and node come from the header, the zone reads as 2 and the point
  // as 0.
  EXPECT_EQ(FormatAddress4D(from), "2:450/49.0");
  base.GetToAddress(to);
  EXPECT_EQ(FormatAddress4D(to), "2:5020/100.0");
  EXPECT_TRUE(base.GetAttribute(AttrFileRequest));  // bit 0x0800 of the word
  EXPECT_TRUE(base.GetAttribute(AttrPrivate));
  EXPECT_FALSE(base.GetAttribute(AttrReturnReceiptRequest));
  EXPECT_FALSE(base.GetAttribute(0x8000));
  base.SetAttribute(AttrFileRequest, false);
  EXPECT_FALSE(base.GetAttribute(AttrFileRequest));
  EXPECT_FALSE(base.GetRead());
  base.SetRead(true);
  base.SetRead(true);
  EXPECT_TRUE(base.GetRead());
  ASSERT_TRUE(base.UpdateHeader());
  // Each SetRead(true) adds one to the little-endian 16-bit count at byte 164, so two calls store
  // 2. The attribute word at 186 is down to 0x0001 once file request is cleared.
  EXPECT_EQ(ReadFileBytes(dir_.File("1.msg")).substr(164, 2), std::string("\x02\x00", 2));
  EXPECT_EQ(ReadFileBytes(dir_.File("1.msg")).substr(186, 2), std::string("\x01\x00", 2));
  // One call is enough to make the message unread again, even from a count of 2.
  base.SetRead(false);
  EXPECT_FALSE(base.GetRead());

  base.SeekUid(2);
  ASSERT_TRUE(base.OpenMessage());
  base.GetFromAndToAddress(from, to);
  EXPECT_EQ(FormatAddress4D(from), "1:5030/8584.7");
  EXPECT_EQ(FormatAddress4D(to), "1:280/5264.3");
}

TEST_F(MsgBaseTest, WrittenDateFallsBackToTheStampWhereTheTextHoldsNoDate) {
  const MsgDateTime stamped = DateTime(2019, 5, 24, 5, 26, 36);
  // The text is used when it parses as a date; an unknown month or a day of 0 or 32 sends the
  // reader to the stamp. With neither, month and day come back as 0, which lets a caller recognise
  // a missing date.
  const struct {
    const char* date_text;
    uint32_t stamp;
    uint16_t year, month, day;
  } cases[] = {
      {"05 May 18  06:56:02", PackMsgStamp(stamped), 2018, 5, 5},  // the text wins
      {"", PackMsgStamp(stamped), 2019, 5, 24},
      {"32 Foo 18  06:56:02", PackMsgStamp(stamped), 2019, 5, 24},
      {"00 May 18  06:56:02", PackMsgStamp(stamped), 2019, 5, 24},
      {"", 0, 2000, 0, 0},  // neither holds a date
  };
  for (const auto& c : cases) {
    TempDir dir;
    MsgFields f;
    f.date_text = c.date_text;
    f.date_written = c.stamp;
    WriteFileBytes(dir.File("1.msg"), MsgFileBytes(f, ""));
    MsgBase base;
    ASSERT_TRUE(base.Open(dir.path()));
    base.Seek(0);
    ASSERT_TRUE(base.OpenMessage());
    MsgDateTime dt;
    base.GetWrittenDateTime(dt);
    EXPECT_EQ(dt.Year, c.year) << c.date_text;
    EXPECT_EQ(dt.Month, c.month) << c.date_text;
    EXPECT_EQ(dt.Day, c.day) << c.date_text;
  }
}

TEST_F(MsgBaseTest, HeaderOnlyOpenKeepsTheBodyOnDisk) {
  const std::string text = "AREA:NET\r\x01MSGID: 1 2\r\x01PID: x\rBody\r\x01Via y\r";
  PutMessage("1.msg", text);
  MsgBase base;
  ASSERT_TRUE(base.Open(dir_.path()));
  base.Seek(0);
  ASSERT_TRUE(base.OpenMessageHeader());
  // Just the kludge lines before the body are loaded: the AREA line is skipped, and the Via line
  // behind the body is not reached.
  EXPECT_EQ(TextOf(base), "\x01MSGID: 1 2\r\x01PID: x\r");
  base.SetSubject("new");
  ASSERT_TRUE(base.UpdateHeader());
  // The text in memory is now shorter than the one on disk. Writing it back would cut the body
  // off, so this write must leave the file's text alone.
  ASSERT_TRUE(base.WriteMessage());
  ASSERT_TRUE(base.CloseMessage());
  MsgFields f;
  f.subject = "new";
  std::string expected = MsgFileBytes(f, text);
  // "new" and its zero byte fill bytes 72 to 75, so the fifth character of the old subject, at 76,
  // stays in the file.
  expected[76] = 'S';  // the old subject's byte behind the new zero byte
  EXPECT_EQ(ReadFileBytes(dir_.File("1.msg")), expected);

  // A kludge line at the very end of the file, ended by the zero byte.
  PutMessage("2.msg", "\x01" "FLAGS DIR");
  ASSERT_TRUE(base.Open(dir_.path()));  // files made later are seen on the next open
  base.SeekUid(2);
  ASSERT_TRUE(base.OpenMessageHeader());
  // The file has no carriage return after this line; the reader supplies one, so every loaded
  // kludge line ends alike.
  EXPECT_EQ(TextOf(base), "\x01" "FLAGS DIR\r");
}

TEST_F(MsgBaseTest, LastReadFile) {
  MsgBase base;
  ASSERT_TRUE(base.Open(dir_.path()));
  // Asking must not create the file; the empty directory afterwards confirms it.
  EXPECT_EQ(base.GetLastRead(0), 0);  // no file
  EXPECT_TRUE(dir_.Names().empty());
  base.SetLastRead(3, 120);
  // Entries are 16-bit little-endian values placed by index: entry 3 sits at byte 6, 120 is 0x78,
  // and the skipped entries 0 to 2 are filled with zeros.
  EXPECT_EQ(ReadFileBytes(dir_.File("lastread")), std::string("\0\0\0\0\0\0\x78\0", 8));
  EXPECT_EQ(base.GetLastRead(3), 120);
  EXPECT_EQ(base.GetLastRead(4), 0);  // beyond the end
  EXPECT_EQ(base.GetLastRead(-1), 0);
  base.SetLastRead(0, 0x12345);
  // An entry keeps the low 16 bits, so 0x12345 is stored as 0x2345.
  EXPECT_EQ(base.GetLastRead(0), 0x2345);
  base.SetLastRead(-1, 5);  // nothing written
  EXPECT_EQ(ReadFileBytes(dir_.File("lastread")).size(), 8u);

  // An existing file keeps its spelling.
  TempDir upper;
  WriteFileBytes(upper.File("LASTREAD"), std::string("\x05\0\x06\0\x07\0", 6));
  MsgBase other;
  ASSERT_TRUE(other.Open(upper.path()));
  EXPECT_EQ(other.GetLastRead(2), 7);
  // Six bytes hold entries 0 to 2; entry 3 would start at byte 6, just past the end, and reads as
  // 0.
  EXPECT_EQ(other.GetLastRead(3), 0);  // 6-byte file
  other.SetLastRead(1, 9);
  EXPECT_EQ(upper.Names(), std::vector<std::string>{"LASTREAD"});
  EXPECT_EQ(other.GetLastRead(1), 9);
}

TEST_F(MsgBaseTest, TheMsgFormatMakesAMsgBase) {
  PutMessage("4.msg");
  BaseMaker make = BaseMakerFor(FormatMsg);
  ASSERT_NE(make, nullptr);
  BaseHandle handle = make();
  ASSERT_NE(dynamic_cast<MsgBase*>(handle.get()), nullptr);
  EXPECT_FALSE(handle->IsOpened());
  ASSERT_TRUE(handle->Open(dir_.path()));
  EXPECT_EQ(handle->GetHighest(), 4);

  // OpenBase takes the format from the first character of the string and the path from the rest.
  // Either letter case is accepted, and so is the asterisk.
  for (const char* letter : {"F", "M", "*", "f", "m"}) {
    BaseHandle opened;
    ASSERT_TRUE(OpenBase(opened, letter + dir_.path())) << letter;
    EXPECT_NE(dynamic_cast<MsgBase*>(opened.get()), nullptr);
    EXPECT_EQ(opened->GetCount(), 1);
    EXPECT_TRUE(CloseBase(opened));
  }
}

TEST_F(MsgBaseTest, DestroyingWithAMessageOpenClosesIt) {
  PutMessage("1.msg");
  auto base = std::make_unique<MsgBase>();
  ASSERT_TRUE(base->Open(dir_.path()));
  base->Seek(0);
  ASSERT_TRUE(base->OpenMessage());
  // Closing the base and closing the message are separate steps: the text stream stays available
  // until the message is closed or the base destroyed.
  base->Close();  // the message stays open
  EXPECT_FALSE(base->IsOpened());
  EXPECT_NE(base->GetTextStream(), nullptr);
  // Without its path the base names no files, none of the current directory.
  EXPECT_FALSE(base->MessageExists(1));
  EXPECT_FALSE(base->KillMessage());
  EXPECT_FALSE(base->CreateMessage());
  // Destruction has to clean up the open message itself, and the file must remain untouched on
  // disk.
  base.reset();
  EXPECT_EQ(dir_.Names(), std::vector<std::string>{"1.msg"});
}

}  // namespace
}  // namespace varkit

namespace varkit {
namespace {

// A message whose text nobody looked at gets back only the header bytes
// that changed: bytes another program changes in the file meanwhile, in
// the text or in the header's other fields, stay as that program left them.
TEST_F(MsgBaseTest, AHeaderChangeWritesOnlyTheBytesThatChanged) {
  PutMessage("1.msg", "Hello\r");
  MsgBase base;
  ASSERT_TRUE(base.Open(dir_.path()));
  base.Seek(1);
  ASSERT_TRUE(base.OpenMessage());
  // Changes the header in memory before the other program's bytes reach the file, so the base's
  // copy of the header is out of date when it writes.
  base.SetWrittenDateTime(DateTime(2026, 12, 25, 10, 0, 0));
  std::string bytes = ReadFileBytes(dir_.File("1.msg"));
  bytes[0] = 'Q';              // the sender's name, by another program
  bytes[190] = 'J';            // the text
  WriteFileBytes(dir_.File("1.msg"), bytes);
  ASSERT_TRUE(base.WriteMessage());
  base.CloseMessage();
  const std::string after = ReadFileBytes(dir_.File("1.msg"));
  // The base still has the old sender name in memory. Writing the complete header would have put
  // it back over the Q.
  EXPECT_EQ(after.substr(0, 1), "Q");
  EXPECT_EQ(after.substr(190), std::string("Jello\r") + '\0');
  EXPECT_EQ(after.substr(144, 19), "25 Dec 26  10:00:00");
}

// A text that cannot be had whole is never written back, nor copied.
TEST_F(MsgBaseTest, ATextBeyondTheLimitIsDamageAndNeverWrittenBack) {
  PutMessage("1.msg");
  // truncate extends the file with zeros to 300 MiB without the test having to write that much
  // data.
  ASSERT_EQ(truncate(dir_.File("1.msg").c_str(), 300 * 1024 * 1024), 0);
  MsgBase base;
  ASSERT_TRUE(base.Open(dir_.path()));
  base.Seek(1);
  // Opening succeeds because the text is not loaded yet; the limit is noticed when the text is
  // first asked for, on the next line.
  ASSERT_TRUE(base.OpenMessage());
  EXPECT_EQ(base.GetTextSize(), 0);
  EXPECT_EQ(base.GetError(), kErrMsgBufferOverflow);
  EXPECT_NE(base.GetTextStream()->Status, kStreamOk);
  // Text added now would stand alone in memory, and a write would replace the file's whole text
  // with it. WriteMessage has to refuse, and the unchanged size confirms that it did.
  base.PutString("more");
  EXPECT_FALSE(base.WriteMessage());
  base.CloseMessage();
  EXPECT_EQ(std::filesystem::file_size(dir_.File("1.msg")), 300u * 1024 * 1024);
}

}  // namespace
}  // namespace varkit
