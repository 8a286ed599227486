// A small netmail base of each format with one message for each way the
// modes treat a message, and a reader that lists what a base holds, for the
// tests that damage bases, fail writes and interrupt runs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <varkit/address.h>
#include <varkit/datetime.h>
#include <varkit/base_formats.h>
#include <varkit/message_base.h>
#include <varkit/stream_factories.h>

namespace testing_support {

struct SampleMessage {
  std::string from, to, subject;
  varkit::FtnAddress from_addr, to_addr;
  std::string text;  // kludge lines and body, CR line ends
  uint32_t attributes = varkit::AttrPrivate;
  int day = 0;  // of the dates in November 2025; 0: the message's place in the list, from 1
  bool keep_serial = false;  // a MSGID line of the text keeps its serial
};

// 0: dated by /date; 1: left alone; 2: split by /subj into "a.zip" and
// "b.zip"; 3: left alone.
inline const std::vector<SampleMessage>& Sample() {
  static const std::vector<SampleMessage> messages = {
      {"FileServer", "John Doe", "Re: files", {2, 5020, 1, 0}, {2, 5020, 2, 4},
       "\x01PID: robot 1\rHere they are.\r--- \r"},
      {"Ann", "Sysop", "hello world", {1, 280, 5, 0}, {2, 5020, 1, 0},
       "Hi there, this is Ann.\rSecond line.\r"},
      {"John Doe", "FileServer", "a.zip b.zip", {2, 5020, 2, 4}, {2, 5020, 1, 0},
       "\x01PID: editor\rPlease.\r--- \r"},
      {"Bob", "Carl", "lunch", {2, 5030, 7, 0}, {2, 5020, 1, 0},
       "Lunch at noon?\rBob.\r"},
  };
  return messages;
}

inline varkit::MsgDateTime SampleDate(int day, int hour) {
  varkit::MsgDateTime d;
  d.Year = 2025;
  d.Month = 11;
  d.Day = static_cast<uint16_t>(day);
  d.Hour = static_cast<uint16_t>(hour);
  d.Minute = 30;
  d.Second = 10;
  return d;
}

// "J<dir>/netmail", "S<dir>/netmail" or "F<dir>/msg/".
inline std::string SampleId(const std::string& letter, const std::string& dir) {
  return letter + (letter == "F" ? dir + "/msg/" : dir + "/netmail");
}

inline void WriteSample(const std::string& id,
                        const std::vector<SampleMessage>& messages = Sample()) {
  varkit::InstallStreamFactories();
  varkit::BaseHandle base;
  varkit::BaseFormat kind;
  std::string path;
  varkit::ParseBaseId(id, kind, path);
  ASSERT_TRUE(varkit::NewBase(base, id));
  ASSERT_TRUE(base->Create(path)) << id;
  base->SetBaseType(0);
  int day = 1;
  for (const auto& m : messages) {
    ASSERT_TRUE(base->CreateMessage());
    base->WriteText(m.text.data(), static_cast<uint16_t>(m.text.size()));
    base->SetFrom(m.from);
    base->SetTo(m.to);
    base->SetSubject(m.subject);
    base->SetFromAndToAddress(m.from_addr, m.to_addr, !m.keep_serial);
    base->SetWrittenDateTime(SampleDate(m.day != 0 ? m.day : day, 10));
    base->SetArrivedDateTime(SampleDate(m.day != 0 ? m.day : day, 11));
    for (uint32_t mask = 1; mask <= 0x8000; mask <<= 1) {
      if ((m.attributes & mask) != 0) base->SetAttribute(mask, true);
    }
    ++day;
    ASSERT_TRUE(base->WriteMessage());
    base->CloseMessage();
  }
  varkit::CloseBase(base);
}

struct SeenMessage {
  int32_t number = 0;
  bool opened = false;
  std::string from, to, subject, body;
  std::string orig, dest;
  varkit::MsgDateTime written;
};

// The body without the lines a format may regenerate (addresses, MSGID).
inline std::string BodyOf(varkit::MessageBase& base) {
  std::string body;
  base.SetTextPos(0);
  while (!base.EndOfText()) {
    std::string line = base.GetString();
    if (!line.empty() && line[0] == 1 && line.rfind("\x01PID", 0) != 0) continue;
    body += line + "\r";
  }
  return body;
}

struct Listing {
  bool opened = false;
  int32_t open_error = 0;
  int32_t count = 0;
  std::vector<SeenMessage> messages;  // every number the walk visits

  // The opened messages with this subject.
  std::vector<const SeenMessage*> WithSubject(const std::string& subject) const {
    std::vector<const SeenMessage*> found;
    for (const auto& m : messages) {
      if (m.opened && m.subject == subject) found.push_back(&m);
    }
    return found;
  }
};

inline Listing ListBase(const std::string& id) {
  varkit::InstallStreamFactories();
  Listing listing;
  varkit::BaseHandle base;
  if (!varkit::OpenBase(base, id)) {
    listing.open_error = varkit::LastOpenError();
    return listing;
  }
  listing.opened = true;
  base->SetBaseType(0);  // netmail: the addresses come back as INTL, FMPT and TOPT
  listing.count = base->GetCount();
  int steps = 0;
  for (base->Seek(0); base->SeekFound() && steps < 100000; base->SeekNext(), ++steps) {
    SeenMessage s;
    s.number = base->Current();
    s.opened = base->OpenMessage();
    if (s.opened) {
      s.from = base->GetFrom();
      s.to = base->GetTo();
      s.subject = base->GetSubject();
      varkit::FtnAddress from, to;
      base->GetFromAndToAddress(from, to);
      s.orig = varkit::FormatAddress(from);
      s.dest = varkit::FormatAddress(to);
      base->GetWrittenDateTime(s.written);
      s.body = BodyOf(*base);
      base->CloseMessage();
    }
    listing.messages.push_back(s);
  }
  varkit::CloseBase(base);
  return listing;
}

// True when the message reads as sample message k wrote it (the subject
// may be given instead, for the split copies).
inline ::testing::AssertionResult ReadsAsSample(const Listing& listing, size_t k,
                                                 const std::string& subject = "") {
  const SampleMessage& m = Sample()[k];
  const std::string want = subject.empty() ? m.subject : subject;
  const auto found = listing.WithSubject(want);
  if (found.size() != 1) {
    return ::testing::AssertionFailure()
           << found.size() << " messages with subject \"" << want << "\"";
  }
  const SeenMessage& s = *found[0];
  if (s.from != m.from || s.to != m.to || s.body != m.text ||
      s.orig != varkit::FormatAddress(m.from_addr) || s.dest != varkit::FormatAddress(m.to_addr)) {
    return ::testing::AssertionFailure()
           << "\"" << want << "\" reads as from=" << s.from << " to=" << s.to << " orig=" << s.orig
           << " dest=" << s.dest << " body=" << ::testing::PrintToString(s.body);
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
