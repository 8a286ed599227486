#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/jam/jam_base.h"
#include <varkit/datetime.h>
#include "jam_test_support.h"
#include <varkit/error_codes.h>
#include <varkit/stream_factories.h>
#include "support/byte_fields.h"
#include "support/message_text.h"
#include "support/temp_dir.h"

namespace varkit {
namespace {

using jam_test::RawMessage;
using jam_test::Subfield;
using testing_support::Get32;
using testing_support::Le32;
using testing_support::Put32;
using testing_support::TempDir;
using testing_support::TextOf;

MsgDateTime DateOf(uint32_t unix_time) {
  MsgDateTime dt;
  UnixToDateTime(static_cast<int32_t>(unix_time), dt);
  return dt;
}

class JamReadTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallStreamFactories(); }
  void TearDown() override {
    base_.Close();
    EXPECT_TRUE(JamAreas().Empty());
  }
  std::string Base() const { return dir_.File("netmail"); }
  // Lays the area down, opens it as netmail and opens message 1.
  bool OpenFirst(const jam_test::RawArea& area, bool header_only = false) {
    jam_test::WriteArea(Base(), area);
    if (!base_.Open(Base())) return false;
    base_.SetBaseType(0);
    base_.Seek(0);
    base_.SetCurrent(1);
    return header_only ? base_.OpenMessageHeader() : base_.OpenMessage();
  }
  TempDir dir_;
  JamBase base_;
};

TEST_F(JamReadTest, SubjectComesFromSubjectOrEnclosedSubfields) {
  struct Case {
    const char* name;
    uint32_t attribute;
    std::string subfields;
    std::string subject;
  } cases[] = {
      {"attach", kJamMsgFileAttach,
       Subfield(kJamSubject, "s") + Subfield(kJamEnclosedFile, "a.zip"), "a.zip"},
      {"no attach bit", 0, Subfield(kJamSubject, "s") + Subfield(kJamEnclosedFile, "a.zip"), "s"},
      {"multi-file request", kJamMsgFileRequest,
       Subfield(kJamSubject, "s") + Subfield(kJamEnclosedFreq, "A") +
           Subfield(kJamEnclosedFreq, "B") + Subfield(kJamEnclosedFreq, "C"),
       "A B C"},
      {"subject after them", kJamMsgFileRequest,
       Subfield(kJamEnclosedFreq, "A") + Subfield(kJamEnclosedFreq, "B") +
           Subfield(kJamSubject, "s"),
       "s"},
      {"joined whole", kJamMsgFileRequest,
       Subfield(kJamEnclosedFreq, std::string(200, 'a')) +
           Subfield(kJamEnclosedFreq, std::string(200, 'b')),
       std::string(200, 'a') + " " + std::string(200, 'b')},
      {"6,000 bytes", 0, Subfield(kJamSubject, std::string(6000, 'x')), std::string(6000, 'x')},
      {"HiID ignored", 0, Subfield(kJamSubject, "hi", 7), "hi"},
  };
  for (const Case& c : cases) {
    RawMessage m;
    m.subfields = c.subfields;
    m.attribute = c.attribute;
    ASSERT_TRUE(OpenFirst(jam_test::LayDown({m}))) << c.name;
    EXPECT_EQ(base_.GetSubject(), c.subject) << c.name;
    base_.Close();
  }
}

// Read as stored, a message gets no address line made for it, and its
// addresses are those of its address subfields; otherwise the lines are made.
TEST_F(JamReadTest, ReadAsStoredMakesNoLines) {
  RawMessage m;
  m.subfields = Subfield(kJamOAddress, "2:5030/4.1") + Subfield(kJamDAddress, "1:280/5") +
                Subfield(kJamMsgId, "2:9999/9 abcdef01");
  m.text = "Hello.\r";
  for (const bool as_stored : {true, false}) {
    base_.SetReadAsStored(as_stored);
    ASSERT_TRUE(OpenFirst(jam_test::LayDown({m})));
    FtnAddress from, to;
    base_.GetFromAndToAddress(from, to);
    EXPECT_EQ(FormatAddress(from), "2:5030/4.1");
    EXPECT_EQ(FormatAddress(to), "1:280/5");
    if (as_stored) {
      EXPECT_EQ(TextOf(base_), "\x01MSGID: 2:9999/9 abcdef01\rHello.\r");
    } else {
      EXPECT_EQ(TextOf(base_),
                "\x01MSGID: 2:5030/4.1 abcdef01\r\x01INTL 1:280/5 2:5030/4\r\x01" "FMPT 1\r"
                "Hello.\r");
    }
    base_.Close();
  }
}

TEST_F(JamReadTest, TimeZoneSubfieldBecomesAKludgeLine) {
  RawMessage m;
  m.subfields = Subfield(kJamPid, "ed 1") + Subfield(kJamTzUtc, "0300");
  m.text = "body\r";
  ASSERT_TRUE(OpenFirst(jam_test::LayDown({m})));
  const std::string expected = "\x01PID: ed 1\r\x01TZUTCINFO: 0300\rbody\r";
  EXPECT_EQ(TextOf(base_).substr(0, expected.size()), expected);
}

TEST_F(JamReadTest, AttributesMapOneMaskAtATime) {
  RawMessage m;
  m.attribute = kJamMsgFileAttach | kJamMsgPrivate | kJamMsgCrash | kJamMsgTypeNet;
  ASSERT_TRUE(OpenFirst(jam_test::LayDown({m})));
  EXPECT_TRUE(base_.GetAttribute(AttrFileAttached));
  EXPECT_TRUE(base_.GetAttribute(AttrPrivate));
  EXPECT_FALSE(base_.GetAttribute(AttrPrivate | AttrCrash));  // two bits map to nothing
  EXPECT_TRUE(base_.GetAttribute(kJamMsgTypeNet));
  EXPECT_FALSE(base_.GetAttribute(AttrFileRequest));
  EXPECT_FALSE(base_.GetAttribute(0x8000));
  base_.SetAttribute(AttrPrivate | AttrCrash, false);
  EXPECT_TRUE(base_.GetAttribute(AttrCrash));
  base_.SetAttribute(AttrCrash, false);
  EXPECT_FALSE(base_.GetAttribute(AttrCrash));
  base_.SetAttribute(AttrFileRequest, true);
  EXPECT_TRUE(base_.GetAttribute(AttrFileRequest));
}

TEST_F(JamReadTest, TrailingLinesFollowABodyWithoutFinalLineEnd) {
  RawMessage m;
  m.subfields = Subfield(kJamPath2D, "5020/1") + Subfield(kJamSeenBy2D, "5020/1 2") +
                Subfield(kJamTrace, "2:5020/1 @x") + Subfield(kJamFtsKludge, "CHRS: CP866 2");
  m.text = "last line";
  ASSERT_TRUE(OpenFirst(jam_test::LayDown({m})));
  // No OADDRESS: no address kludges are made.
  EXPECT_EQ(TextOf(base_),
            "\x01" "CHRS: CP866 2\rlast line\r\x01Via 2:5020/1 @x\rSEEN-BY: 5020/1 2\r"
            "\x01PATH: 5020/1\r");
}

TEST_F(JamReadTest, HeaderOnlyOpeningStopsBeforeTheBody) {
  RawMessage m;
  m.subfields = Subfield(kJamOAddress, "2:5020/1") + Subfield(kJamMsgId, "2:5020/1 12345678") +
                Subfield(kJamTrace, "x");
  m.text = "body\r";
  ASSERT_TRUE(OpenFirst(jam_test::LayDown({m}), true));
  EXPECT_EQ(TextOf(base_), "\x01MSGID: 2:5020/1 12345678\r\x01INTL 0:0/0 2:5020/1\r");
}

TEST_F(JamReadTest, DamagedMessagesAreRejectedOrClipped) {
  RawMessage good;
  good.subfields = Subfield(kJamSenderName, "me") + Subfield(kJamReceiverName, "you");
  good.text = "text\r";

  // The text offset lies beyond the text file: refused, also header-only.
  jam_test::RawArea area = jam_test::LayDown({good});
  Put32(area.jhr, 1024 + 60, 6);  // the text file holds 5
  EXPECT_FALSE(OpenFirst(area, true));
  EXPECT_EQ(base_.GetError(), kErrJamDataLocation);
  base_.Close();

  // The header file ends inside the header.
  area = jam_test::LayDown({good});
  area.jhr.resize(1024 + 40);
  EXPECT_FALSE(OpenFirst(area));
  EXPECT_EQ(base_.GetError(), kErrJamHeaderLocation);
  base_.Close();

  // An index record pointing past the header file, or at 2 GB and above.
  for (uint32_t offset : {0x10000u, 0x80000000u}) {
    area = jam_test::LayDown({good});
    area.jdx = Le32(0) + Le32(offset);
    EXPECT_FALSE(OpenFirst(area));
    EXPECT_EQ(base_.GetError(), kErrJamHeaderLocation);
    base_.Close();
  }

  // SubfieldLen claims more than the file holds: what is there is read,
  // and the message says it was read in part.
  area = jam_test::LayDown({good});
  ASSERT_TRUE(OpenFirst(area));
  EXPECT_FALSE(base_.ReadInPart());
  base_.Close();
  Put32(area.jhr, 1024 + 8, 0x7FFFFFF0);
  ASSERT_TRUE(OpenFirst(area));
  EXPECT_EQ(base_.GetTo(), "you");
  EXPECT_EQ(TextOf(base_), "text\r");
  EXPECT_TRUE(base_.ReadInPart());
  base_.Close();

  // TxtLen more than the text file holds: the message is refused, so that
  // texts appended behind it are never taken for its own.
  area = jam_test::LayDown({good});
  Put32(area.jhr, 1024 + 64, 6);
  EXPECT_FALSE(OpenFirst(area));
  EXPECT_EQ(base_.GetError(), kErrJamDataLocation);
  base_.Close();

  // Subfields far into the subfield area are taken whole; a kludge that
  // holds a 0 byte cannot reach the text whole.
  RawMessage big = good;
  big.subfields = Subfield(kJamFtsKludge, std::string(16370, 'k')) +
                  Subfield(kJamReceiverName, std::string(300, 'r'));
  ASSERT_TRUE(OpenFirst(jam_test::LayDown({big})));
  EXPECT_EQ(base_.GetTo(), std::string(300, 'r'));
  EXPECT_FALSE(base_.ReadInPart());
  base_.Close();
  // Nor one that holds a line end: the text would take the rest of it for
  // a line of its own.
  for (const std::string& cut : {Subfield(kJamPid, std::string("a\0b", 3)),
                                 Subfield(kJamFtsKludge, "a\rb"), Subfield(kJamTrace, "a\nb")}) {
    big.subfields = cut;
    ASSERT_TRUE(OpenFirst(jam_test::LayDown({big})));
    EXPECT_TRUE(base_.ReadInPart()) << cut;
    base_.Close();
  }

  // A number outside the index.
  ASSERT_TRUE(OpenFirst(jam_test::LayDown({good})));
  base_.SetCurrent(2);
  EXPECT_FALSE(base_.OpenMessage());
  EXPECT_EQ(base_.GetTextStream(), nullptr);
}

// Names are held as the bytes read until they are asked for: a message
// that fails to open must leave those of the one read before, however many
// reads fail after it, and a name set must not be lost to the next read.
TEST_F(JamReadTest, NamesOutlastReadsThatFail) {
  auto message = [](const std::string& from, const std::string& to, const std::string& subject) {
    RawMessage m;
    m.subfields = Subfield(kJamSenderName, from) + Subfield(kJamReceiverName, to) +
                  Subfield(kJamSubject, subject);
    m.text = "text\r";
    return m;
  };
  jam_test::RawArea area = jam_test::LayDown(
      {message("me", "you", "first"), message("x", "y", "damaged"), message("he", "she", "third")});
  Put32(area.jhr, Get32(area.jdx, 12) + 64, 1000);  // message 2's text runs past the file
  ASSERT_TRUE(OpenFirst(area));
  auto expect_names = [&](const char* from, const char* to, const char* subject, int step) {
    EXPECT_EQ(base_.GetFrom(), from) << step;
    EXPECT_EQ(base_.GetTo(), to) << step;
    EXPECT_EQ(base_.GetSubject(), subject) << step;
  };
  auto fail_second = [&] {
    base_.SetCurrent(2);
    EXPECT_FALSE(base_.OpenMessage());
    EXPECT_EQ(base_.GetError(), kErrJamDataLocation);
  };
  expect_names("me", "you", "first", 1);
  for (int i = 0; i < 3; ++i) fail_second();
  expect_names("me", "you", "first", 2);

  base_.SetCurrent(3);
  ASSERT_TRUE(base_.OpenMessage());
  base_.SetTo("someone");
  for (int i = 0; i < 3; ++i) fail_second();
  expect_names("he", "someone", "third", 3);

  // Names not asked for before the reads that fail, or only the sender.
  base_.SetCurrent(1);
  ASSERT_TRUE(base_.OpenMessage());
  for (int i = 0; i < 3; ++i) fail_second();
  expect_names("me", "you", "first", 4);
  base_.SetCurrent(3);
  ASSERT_TRUE(base_.OpenMessage());
  EXPECT_EQ(base_.GetFrom(), "he");
  for (int i = 0; i < 3; ++i) fail_second();
  expect_names("he", "she", "third", 5);
}

// A damaged subfield length ends the walk over the subfields whatever it
// claims, also one that wraps a 32-bit offset round to where it began.
TEST_F(JamReadTest, HugeSubfieldLengthsEndTheWalkForTheSender) {
  for (uint32_t length : {0xFFFFFFF8u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
    RawMessage m;
    m.subfields = Subfield(kJamSenderName, "me") + testing_support::Le16(99) +
                  testing_support::Le16(0) + Le32(length) + Subfield(kJamSenderName, "late");
    ASSERT_TRUE(OpenFirst(jam_test::LayDown({m}))) << length;
    EXPECT_EQ(base_.GetFrom(), "me") << length;
    base_.Close();
  }
}

// A read takes the header behind the message along, and the next read
// uses it: a write of the header file in between, by this handle or
// another one, must not leave the next read with bytes the file no longer
// holds.
TEST_F(JamReadTest, TheHeaderReadAheadGivesWayToWritesInBetween) {
  constexpr uint32_t kOther = 1234567890;
  struct Case {
    const char* name;
    std::function<bool(JamBase& self, JamBase& other)> between;  // after message 1 is read
    uint32_t second_date;
  } cases[] = {
      {"updated by another handle",
       [](JamBase&, JamBase& other) {
         other.SetCurrent(2);
         if (!other.OpenMessage()) return false;
         other.SetWrittenDateTime(DateOf(kOther));
         return other.UpdateHeader();
       },
       kOther},
      {"rewritten in place by another handle",
       [](JamBase&, JamBase& other) {
         other.SetCurrent(2);
         if (!other.OpenMessage()) return false;
         other.SetWrittenDateTime(DateOf(kOther));
         return other.WriteMessage();
       },
       kOther},
      {"own rewrite, then another handle's",
       [](JamBase& self, JamBase& other) {
         self.SetWrittenDateTime(DateOf(kOther - 5));
         if (!self.WriteMessage()) return false;
         other.SetCurrent(2);
         if (!other.OpenMessage()) return false;
         other.SetWrittenDateTime(DateOf(kOther));
         return other.WriteMessage();
       },
       kOther},
      {"own rewrite only",
       [](JamBase& self, JamBase&) {
         self.SetWrittenDateTime(DateOf(kOther - 5));
         return self.WriteMessage();
       },
       1000000002},
  };
  for (const Case& c : cases) {
    std::vector<RawMessage> messages(3);
    for (size_t i = 0; i < messages.size(); ++i) {
      messages[i].subfields = Subfield(kJamSenderName, "from " + std::to_string(i + 1));
      messages[i].text = "text\r";
      messages[i].date_written = 1000000001 + static_cast<uint32_t>(i);
    }
    ASSERT_TRUE(OpenFirst(jam_test::LayDown(messages))) << c.name;
    JamBase other;
    ASSERT_TRUE(other.Open(Base())) << c.name;
    ASSERT_TRUE(c.between(base_, other)) << c.name;
    other.Close();
    base_.SetCurrent(2);
    ASSERT_TRUE(base_.OpenMessage()) << c.name;
    MsgDateTime dt;
    base_.GetWrittenDateTime(dt);
    EXPECT_EQ(static_cast<uint32_t>(DateTimeToUnix(dt)), c.second_date) << c.name;
    EXPECT_EQ(base_.GetFrom(), "from 2") << c.name;
    base_.Close();
  }
}

// A message read keeps looking at its header and subfields where the
// header file's buffer holds them: whatever refills or frees that buffer
// must leave the message (and the header behind it, which the next read
// takes) as read.
TEST_F(JamReadTest, AMessageReadOutlastsTheHeaderFilesBuffer) {
  constexpr int kMessages = 200;  // ~100 KB of headers: far more than one buffer
  std::vector<RawMessage> messages(kMessages);
  for (int i = 0; i < kMessages; ++i) {
    const std::string n = std::to_string(i + 1);
    messages[i].subfields = Subfield(kJamSenderName, "from " + n) +
                            Subfield(kJamReceiverName, "to " + n) +
                            Subfield(kJamSubject, "subject " + n) + Subfield(kJamMsgId, "1:2/3 " + n) +
                            Subfield(99, std::string(400, 'x'));
    messages[i].text = "text " + n + "\r";
    messages[i].date_written = 1000000001 + static_cast<uint32_t>(i);
  }
  auto read_far = [this](int number) {
    JamBase reader;
    ASSERT_TRUE(reader.Open(Base()));
    reader.SetCurrent(number);
    ASSERT_TRUE(reader.OpenMessage());
    EXPECT_EQ(reader.GetFrom(), "from " + std::to_string(number));
  };
  struct Case {
    const char* name;
    std::function<void(JamBase& other)> between;  // after message 1 is read
    bool still_open;  // base_ has its message open after it
  } cases[] = {
      {"another handle reads far away", [&](JamBase&) { read_far(kMessages - 10); }, true},
      {"another handle reads near by and keeps it, then another far away",
       [&](JamBase& other) {
         other.SetCurrent(3);
         ASSERT_TRUE(other.OpenMessage());
         read_far(kMessages - 10);
         EXPECT_EQ(other.GetFrom(), "from 3");
       },
       true},
      {"another handle reads far away twice",
       [&](JamBase&) {
         read_far(kMessages - 10);
         read_far(kMessages / 2);
       },
       true},
      {"closed, then another handle reads far away",
       [&](JamBase&) {
         base_.Close();
         read_far(kMessages - 10);
       },
       false},
      {"closed by the last handle", [&](JamBase& other) { other.Close(), base_.Close(); }, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(OpenFirst(jam_test::LayDown(messages))) << c.name;
    {
      JamBase other;
      ASSERT_TRUE(other.Open(Base())) << c.name;
      c.between(other);
    }
    EXPECT_EQ(base_.GetFrom(), "from 1") << c.name;
    EXPECT_EQ(base_.GetTo(), "to 1") << c.name;
    EXPECT_EQ(base_.GetSubject(), "subject 1") << c.name;
    if (c.still_open) {
      EXPECT_EQ(TextOf(base_), "\x01MSGID: 1:2/3 1\rtext 1\r") << c.name;
      base_.SetCurrent(2);
      ASSERT_TRUE(base_.OpenMessage()) << c.name;
      MsgDateTime dt;
      base_.GetWrittenDateTime(dt);
      EXPECT_EQ(static_cast<uint32_t>(DateTimeToUnix(dt)), 1000000002u) << c.name;
      EXPECT_EQ(base_.GetTo(), "to 2") << c.name;
    }
    base_.Close();
  }
  // A handle that read goes away while another reads on.
  ASSERT_TRUE(OpenFirst(jam_test::LayDown(messages)));
  {
    JamBase gone;
    ASSERT_TRUE(gone.Open(Base()));
    gone.SetCurrent(3);
    ASSERT_TRUE(gone.OpenMessage());
  }
  read_far(kMessages - 1);
  EXPECT_EQ(base_.GetFrom(), "from 1");
}

TEST_F(JamReadTest, DatesAreUnixTimesOfTheHeader) {
  RawMessage m;
  m.date_written = 1043701444;  // 2003-01-27 21:04:04
  ASSERT_TRUE(OpenFirst(jam_test::LayDown({m})));
  MsgDateTime dt;
  base_.GetWrittenDateTime(dt);
  EXPECT_EQ(dt.Year, 2003);
  EXPECT_EQ(dt.Month, 1);
  EXPECT_EQ(dt.Day, 27);
  EXPECT_EQ(dt.Hour, 21);
  EXPECT_EQ(dt.Second, 4);
  dt.Year = 2010;
  base_.SetArrivedDateTime(dt);
  MsgDateTime arrived;
  base_.GetArrivedDateTime(arrived);
  EXPECT_EQ(arrived.Year, 2010);
  EXPECT_EQ(arrived.Minute, 4);
}

}  // namespace
}  // namespace varkit
