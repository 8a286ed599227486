// Both modes through the built program on a base of each format, written and
// read back through the library: the splits arrive in order with everything
// the source carried, the sources go, the robot's messages get new dates,
// and nothing else changes.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <varkit/address.h>
#include <varkit/datetime.h>
#include <varkit/base_formats.h>
#include <varkit/stream_factories.h>
#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"
#include "support/values.h"

namespace {

using testing_support::DateTime;
using testing_support::RunMendrel;
using testing_support::TempDir;

// Holds one message copied out of a base, so that it can still be compared after the base is
// closed and the program has rewritten it.
struct Seen {
  std::string from, to, subject, body;
  std::string orig, dest;
  varkit::MsgDateTime written, arrived;
  // One entry per attribute bit, lowest first: 16 entries, for the masks 1 to 0x8000.
  std::vector<bool> attributes;
};

// The body without the lines a format may regenerate (addresses).
std::string BodyOf(varkit::MessageBase& base) {
  std::string body;
  base.SetTextPos(0);
  while (!base.EndOfText()) {
    std::string line = base.GetString();
    if (line.rfind("\x01INTL", 0) == 0 || line.rfind("\x01" "FMPT", 0) == 0 ||
        line.rfind("\x01TOPT", 0) == 0) {
      continue;
    }
    // A return is put back after each line, so a line split or joined on the way shows as a
    // difference.
    body += line + "\r";
  }
  return body;
}

// Walks the base from its first message to its last and returns them in that order, on which the
// comparisons by index rely. An identifier that fails to open gives an empty vector besides the
// failed check.
std::vector<Seen> ReadBase(const std::string& id) {
  std::vector<Seen> seen;
  varkit::BaseHandle base;
  EXPECT_TRUE(varkit::OpenBase(base, id)) << varkit::ErrorText(varkit::LastOpenError());
  // EXPECT_TRUE lets the function go on, so an empty handle has to stop here before it is
  // dereferenced.
  if (!base) return seen;
  for (base->Seek(0); base->SeekFound(); base->SeekNext()) {
    EXPECT_TRUE(base->OpenMessage());
    Seen s;
    s.from = base->GetFrom();
    s.to = base->GetTo();
    s.subject = base->GetSubject();
    varkit::FtnAddress from, to;
    base->GetFromAndToAddress(from, to);
    s.orig = varkit::FormatAddress(from);
    s.dest = varkit::FormatAddress(to);
    base->GetWrittenDateTime(s.written);
    base->GetArrivedDateTime(s.arrived);
    // The 32-bit mask reaches 0x10000 after the last step and ends the loop; a 16-bit one would
    // wrap to 0 and run on for ever.
    for (uint32_t mask = 1; mask <= 0x8000; mask <<= 1) s.attributes.push_back(base->GetAttribute(mask));
    s.body = BodyOf(*base);
    base->CloseMessage();
    seen.push_back(s);
  }
  EXPECT_EQ(static_cast<size_t>(base->GetCount()), seen.size());
  varkit::CloseBase(base);
  return seen;
}

// Cuts the counts out of the report line: "1/8 message(s) processed" gives "1/8". With no newline
// before it, npos + 1 is 0 and the cut starts at the beginning. Without a report the whole output
// comes back, so a failed check shows it.
std::string Report(const std::string& out) {
  size_t at = out.find(" message(s) processed");
  if (at == std::string::npos) return out;
  size_t start = out.rfind('\n', at) + 1;
  return out.substr(start, at - start);
}

// Seconds are compared in steps of two: 10 and 11 match (both give 5), 11 and 12 do not (5 and 6).
bool SameDate(const varkit::MsgDateTime& a, const varkit::MsgDateTime& b) {
  return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour &&
         a.Minute == b.Minute && a.Second / 2 == b.Second / 2;
}

// Every other message also asks for a file (an attribute the copies keep).
const std::vector<testing_support::SampleMessage>& Messages() {
  constexpr uint32_t kRequest = varkit::AttrPrivate | varkit::AttrFileRequest;
  // The order matters, since the test takes its two sources by index, 1 and 3. Their subjects hold
  // three and two names, the latter among stray spaces. Ann's two words go to another addressee
  // and Carl's subject is a single word, so both messages must stay whole.
  static const std::vector<testing_support::SampleMessage> messages = {
      {"FileServer", "John Doe", "Re: files", {2, 5020, 1, 0}, {2, 5020, 2, 4},
       "\x01PID: robot 1\rHere they are.\r--- \r"},
      {"John Doe", "FileServer", "a.zip b.zip c.zip", {2, 5020, 2, 4}, {2, 5020, 1, 0},
       "\x01PID: editor\rPlease.\r--- \r * Origin: point (2:5020/2.4)\r", kRequest},
      {"Ann", "Sysop", "hello world", {1, 280, 5, 0}, {2, 5020, 1, 0}, "Hi.\r"},
      {"Bob", "fileserver robot", "  one   two  ", {2, 5030, 7, 0}, {2, 5020, 1, 0},
       "Two requests.\r", kRequest},
      {"Carl", "FILESERVER", "single", {2, 5030, 8, 0}, {2, 5020, 1, 0}, "One request.\r"},
  };
  return messages;
}

class AllFormatsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { varkit::InstallStreamFactories(); }
  std::string Id() const { return testing_support::SampleId(GetParam(), dir_.path()); }
  TempDir dir_;
};

TEST_P(AllFormatsTest, SplitThenRedateKeepsEverythingElse) {
  testing_support::WriteSample(Id(), Messages());
  const std::vector<Seen> before = ReadBase(Id());
  ASSERT_EQ(before.size(), 5u);

  auto subj = RunMendrel({Id(), "/subj"});
  EXPECT_EQ(subj.exit_code, 0) << subj.out;
  EXPECT_EQ(subj.err, "");
  EXPECT_NE(subj.out.find("All done\n"), std::string::npos) << subj.out;
  // The two splits count; how many copies the walk meets depends on the format.
  EXPECT_EQ(Report(subj.out).substr(0, 2), "2/") << subj.out;

  const std::vector<Seen> split = ReadBase(Id());
  ASSERT_EQ(split.size(), 8u);  // 5 - 2 sources + 3 + 2 copies
  // The pointers lead into split, which stays unchanged until the test ends. Each list keeps the
  // order of the base, so copies[i] has to match the i-th request.
  std::map<std::string, std::vector<const Seen*>> by_source;
  for (const auto& s : split) by_source[s.from].push_back(&s);
  for (const char* name : {"FileServer", "Ann", "Carl"}) {
    ASSERT_EQ(by_source[name].size(), 1u) << name;
  }
  const std::vector<std::vector<std::string>> requests = {{"a.zip", "b.zip", "c.zip"},
                                                          {"one", "two"}};
  const Seen* sources[] = {&before[1], &before[3]};
  for (int k = 0; k < 2; ++k) {
    const auto& copies = by_source[sources[k]->from];
    ASSERT_EQ(copies.size(), requests[k].size());
    for (size_t i = 0; i < copies.size(); ++i) {
      const Seen& c = *copies[i];
      EXPECT_EQ(c.subject, requests[k][i]);
      EXPECT_EQ(c.to, sources[k]->to);
      EXPECT_EQ(c.orig, sources[k]->orig);
      EXPECT_EQ(c.dest, sources[k]->dest);
      EXPECT_EQ(c.body, sources[k]->body);
      EXPECT_TRUE(SameDate(c.written, sources[k]->written));
      EXPECT_TRUE(SameDate(c.arrived, sources[k]->arrived));
      EXPECT_EQ(c.attributes, sources[k]->attributes);
    }
  }

  auto date = RunMendrel({Id(), "/date"});
  // Of the eight messages just one is from FileServer; the copies carry the names of their own
  // senders.
  EXPECT_EQ(Report(date.out), "1/8") << date.out;
  EXPECT_EQ(date.exit_code, 0);
  const std::vector<Seen> dated = ReadBase(Id());
  ASSERT_EQ(dated.size(), split.size());
  // The clock goes on between the program's stamp and this reading, so the check stays at year and
  // month.
  varkit::MsgDateTime now;
  varkit::GetNow(now);
  for (size_t i = 0; i < dated.size(); ++i) {
    EXPECT_EQ(dated[i].subject, split[i].subject);
    EXPECT_EQ(dated[i].body, split[i].body);
    EXPECT_TRUE(SameDate(dated[i].arrived, split[i].arrived));
    if (dated[i].from == "FileServer") {
      EXPECT_EQ(dated[i].written.Year, now.Year);
      EXPECT_EQ(dated[i].written.Month, now.Month);
    } else {
      EXPECT_TRUE(SameDate(dated[i].written, split[i].written)) << dated[i].from;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, AllFormatsTest, ::testing::Values("F", "J", "S"));

}  // namespace
