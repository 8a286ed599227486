// Damaged bases, one row each: the damage, the defined result (an open
// error, a message that is skipped, a field that is clipped, or no visible
// effect), and after /subj and /date ran on it, every other message still
// whole: the robot's message dated, the request split, the others as
// written.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/coding.h"
#include <varkit/base_formats.h>
#include <varkit/error_codes.h>
#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace damaged {
namespace {

using namespace testing_support;

// Byte edits on a file of the base.
struct Files {
  std::string dir;

  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::string Bytes(const std::string& name) const { return ReadFileBytes(Path(name)); }
  uint32_t Get32(const std::string& name, size_t at) const {
    const std::string b = Bytes(name);
    return varkit::DecodeFixed32(reinterpret_cast<const uint8_t*>(b.data()) + at);
  }
  void Put32(const std::string& name, size_t at, uint32_t v) const {
    std::string b = Bytes(name);
    if (b.size() < at + 4) b.resize(at + 4);
    varkit::EncodeFixed32(reinterpret_cast<uint8_t*>(b.data()) + at, v);
    WriteFileBytes(Path(name), b);
  }
  void Put16(const std::string& name, size_t at, uint16_t v) const {
    std::string b = Bytes(name);
    varkit::EncodeFixed16(reinterpret_cast<uint8_t*>(b.data()) + at, v);
    WriteFileBytes(Path(name), b);
  }
  void PutBytes(const std::string& name, size_t at, const std::string& bytes) const {
    std::string b = Bytes(name);
    b.replace(at, bytes.size(), bytes);
    WriteFileBytes(Path(name), b);
  }
  void Cut(const std::string& name, size_t size) const {
    std::filesystem::resize_file(Path(name), size);
  }
  size_t Size(const std::string& name) const { return std::filesystem::file_size(Path(name)); }

  // JAM: header offset of message k (from 0), and its text location.
  uint32_t JamHeader(size_t k) const { return Get32("netmail.jdx", 8 * k + 4); }
  uint32_t JamText(size_t k) const { return Get32("netmail.jhr", JamHeader(k) + 60); }
  // Squish: frame offset of message k.
  uint32_t SqFrame(size_t k) const { return Get32("netmail.sqi", 12 * k); }
};

enum class Expect {
  kOpenError,  // both runs refuse the base; its files stay byte for byte
  kNoEffect,   // the damage changes nothing the modes or readers see
  kSkipped,    // the victim does not open; the rest works
  kClipped,    // the victim opens with what could be read; the rest works
};

struct Row {
  const char* name;
  const char* letter;  // J, S or F
  Expect expect;
  int32_t error = 0;   // the open error, for kOpenError
  size_t victim = 1;   // 1 or 3: a message the modes leave alone
  // Runs on the written sample (in the scratch dir) before the damage.
  std::function<void(const std::string& id)> prepare;
  std::function<void(const Files&)> damage;
  // Optional check of the base after the runs (the victim, a file).
  std::function<void(const Listing&, const Files&)> after_check = {};
  // A file the runs must leave byte for byte (a message nobody can read).
  const char* untouched_file = nullptr;
};

// A killed fifth message leaves one frame on the Squish free chain.
void AddFreeFrame(const std::string& id) {
  varkit::BaseHandle base;
  ASSERT_TRUE(varkit::OpenBase(base, id));
  ASSERT_TRUE(base->CreateMessage());
  const std::string text(600, 'x');
  base->WriteText(text.data(), static_cast<uint16_t>(text.size()));
  base->SetFrom("Gone");
  base->SetTo("Nobody");
  base->SetSubject("to be killed");
  ASSERT_TRUE(base->WriteMessage());
  base->CloseMessage();
  base->Seek(5);
  ASSERT_TRUE(base->SeekFound());
  ASSERT_TRUE(base->KillMessage());
  varkit::CloseBase(base);
}

// The message from `from` opened and its body starts with `start`.
void ExpectBodyStart(const Listing& l, const std::string& from, const std::string& start) {
  for (const auto& m : l.messages) {
    if (m.opened && m.from == from) {
      EXPECT_EQ(m.body.substr(0, start.size()), start) << m.body;
      return;
    }
  }
  ADD_FAILURE() << "no message from " << from << " opens";
}

// Sample message 2 (the split one) gets the attach and request bits.
void MarkRequestAlsoAttach(const std::string& id) {
  varkit::BaseHandle base;
  ASSERT_TRUE(varkit::OpenBase(base, id));
  base->SetBaseType(0);
  base->Seek(3);
  ASSERT_TRUE(base->OpenMessage());
  ASSERT_EQ(base->GetSubject(), "a.zip b.zip");
  base->SetAttribute(varkit::AttrFileRequest, true);
  base->SetAttribute(varkit::AttrFileAttached, true);
  ASSERT_TRUE(base->WriteMessage());
  base->CloseMessage();
  varkit::CloseBase(base);
}

const std::vector<Row>& Rows() {
  using E = Expect;
  static const std::vector<Row> rows = {
      // --- JAM ---------------------------------------------------------------
      {"JamHeaderFileCutInsideFixedHeader", "J", E::kOpenError, varkit::kErrJamOpenJhr, 1, nullptr,
       [](const Files& f) { f.Cut("netmail.jhr", 1000); }},
      {"JamHeaderFileEmpty", "J", E::kOpenError, varkit::kErrJamOpenJhr, 1, nullptr,
       [](const Files& f) { f.Cut("netmail.jhr", 0); }},
      {"JamWrongFixedHeaderSignature", "J", E::kNoEffect, 0, 1, nullptr,
       [](const Files& f) { f.PutBytes("netmail.jhr", 0, "XXXX"); }},
      // Bytes without the signature are no message header, whatever they hold.
      {"JamWrongMessageHeaderSignature", "J", E::kSkipped, 0, 1, nullptr,
       [](const Files& f) { f.PutBytes("netmail.jhr", f.JamHeader(1), "YYYY"); }},
      {"JamHeaderFileCutInsideLastHeader", "J", E::kSkipped, 0, 3, nullptr,
       [](const Files& f) { f.Cut("netmail.jhr", f.JamHeader(3) + 40); }},
      {"JamHeaderFileCutInsideLastSubfields", "J", E::kClipped, 0, 3, nullptr,
       [](const Files& f) { f.Cut("netmail.jhr", f.JamHeader(3) + 76 + 20); }},
      {"JamHeaderFileCutAfterLastHeaderFixedPart", "J", E::kClipped, 0, 3, nullptr,
       [](const Files& f) { f.Cut("netmail.jhr", f.JamHeader(3) + 76); }},
      {"JamIndexCutInsideLastRecord", "J", E::kSkipped, 0, 3, nullptr,
       [](const Files& f) { f.Cut("netmail.jdx", 8 * 3 + 5); }},
      // The cut text is refused by the run that finds it short; the texts
      // that run appends go where the file ends, and a later run still
      // refuses it, as it reaches into the text of the header behind it.
      {"JamTextFileCutInsideLastText", "J", E::kSkipped, 0, 3, nullptr,
       [](const Files& f) { f.Cut("netmail.jdt", f.JamText(3) + 5); }},
      {"JamIndexPastHeaderFile", "J", E::kSkipped, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.jdx", 8 * 1 + 4, static_cast<uint32_t>(f.Size("netmail.jhr")) + 100); }},
      {"JamIndexNegativeOffset", "J", E::kSkipped, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.jdx", 8 * 1 + 4, 0x80000010u); }},
      {"JamIndexIntoMiddleOfAHeader", "J", E::kSkipped, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.jdx", 8 * 1 + 4, f.JamHeader(3) + 30); }},
      {"JamSubfieldLenPastHeaderFile", "J", E::kClipped, 0, 3, nullptr,
       [](const Files& f) { f.Put32("netmail.jhr", f.JamHeader(3) + 8, 0x7FFFFFF0u); },
       [](const Listing& l, const Files&) { ExpectBodyStart(l, "Bob", "Lunch at noon?"); }},
      {"JamSubfieldLenPastBuffer", "J", E::kClipped, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.jhr", f.JamHeader(1) + 8, 40000); }},
      {"JamDatLenPastSubfields", "J", E::kClipped, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.jhr", f.JamHeader(1) + 76 + 4, 0xFFFFFFF0u); }},
      {"JamTextPastTextFile", "J", E::kClipped, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.jhr", f.JamHeader(1) + 60, 0x7FFF0000u); }},
      {"JamTextLengthPastTextFile", "J", E::kClipped, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.jhr", f.JamHeader(1) + 64, 0x7FFF0000u); }},
      // What a run of an older version, killed in the middle of compacting
      // the index, left: the last record twice.  The repeat is taken for a
      // deleted slot (and written as one); no record moves.
      {"JamIndexLastRecordTwice", "J", E::kNoEffect, 0, 3, nullptr,
       [](const Files& f) {
         const std::string jdx = f.Bytes("netmail.jdx");
         testing_support::WriteFileBytes(f.Path("netmail.jdx"), jdx + jdx.substr(jdx.size() - 8));
       }},
      // Not damage, but a message other tools do write: it both requests
      // and attaches.  Its copies must read back with one request each, or
      // the split would go on splitting them.
      {"JamRequestThatAlsoAttaches", "J", E::kNoEffect, 0, 1, MarkRequestAlsoAttach,
       [](const Files&) {}},
      {"JamActiveCountWrong", "J", E::kNoEffect, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.jhr", 12, 0x10000004u); }},
      {"JamNumbersBeyond32767", "J", E::kNoEffect, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.jhr", 20, 40000); }},
      {"JamBaseNumberInTheBillions", "J", E::kNoEffect, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.jhr", 20, 0x70000000u); }},
      // --- Squish ------------------------------------------------------------
      {"SquishDataFileCutInsideBaseHeader", "S", E::kOpenError, varkit::kErrSqOpenSqd, 1, nullptr,
       [](const Files& f) { f.Cut("netmail.sqd", 100); }},
      {"SquishIndexCutInsideLastRecord", "S", E::kSkipped, 0, 3, nullptr,
       [](const Files& f) { f.Cut("netmail.sqi", 12 * 3 + 7); }},
      {"SquishDataFileCutInsideLastFrameHeader", "S", E::kSkipped, 0, 3, nullptr,
       [](const Files& f) { f.Cut("netmail.sqd", f.SqFrame(3) + 10); }},
      {"SquishDataFileCutInsideLastMessageHeader", "S", E::kClipped, 0, 3, nullptr,
       [](const Files& f) { f.Cut("netmail.sqd", f.SqFrame(3) + 28 + 100); }},
      {"SquishDataFileCutInsideLastText", "S", E::kClipped, 0, 3, nullptr,
       [](const Files& f) { f.Cut("netmail.sqd", f.Size("netmail.sqd") - 10); },
       [](const Listing& l, const Files&) { ExpectBodyStart(l, "Bob", "Lunch at"); }},
      {"SquishIndexLastRecordTwice", "S", E::kNoEffect, 0, 3, nullptr,
       [](const Files& f) {
         const std::string sqi = f.Bytes("netmail.sqi");
         testing_support::WriteFileBytes(f.Path("netmail.sqi"), sqi + sqi.substr(sqi.size() - 12));
       }},
      {"SquishIndexRecordTwiceInTheMiddle", "S", E::kNoEffect, 0, 1, nullptr,
       [](const Files& f) {
         std::string sqi = f.Bytes("netmail.sqi");
         sqi.insert(24, sqi.substr(12, 12));
         testing_support::WriteFileBytes(f.Path("netmail.sqi"), sqi);
       }},
      {"SquishWrongFrameSignature", "S", E::kSkipped, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.sqd", f.SqFrame(1), 0x12345678); }},
      {"SquishIndexPastDataFile", "S", E::kSkipped, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.sqi", 12 * 1, static_cast<uint32_t>(f.Size("netmail.sqd")) + 64); }},
      {"SquishIndexIntoMiddleOfAFrame", "S", E::kSkipped, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.sqi", 12 * 1, f.SqFrame(3) + 40); }},
      {"SquishClenPastFrame", "S", E::kSkipped, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.sqd", f.SqFrame(1) + 20, 70000); }},
      {"SquishClenPastMessageLength", "S", E::kClipped, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.sqd", f.SqFrame(1) + 20, 60000); }},
      {"SquishMsgLengthPastFrame", "S", E::kClipped, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.sqd", f.SqFrame(1) + 16, 0x7FFFFFF0u); }},
      {"SquishFreeChainLoops", "S", E::kNoEffect, 0, 1, AddFreeFrame,
       [](const Files& f) {
         const uint32_t free_frame = f.Get32("netmail.sqd", 112);
         f.Put32("netmail.sqd", free_frame + 4, free_frame);
       }},
      {"SquishFreeChainPointsAtMessageFrame", "S", E::kNoEffect, 0, 1, AddFreeFrame,
       [](const Files& f) {
         f.Put32("netmail.sqd", 112, f.SqFrame(1));
         f.Put32("netmail.sqd", 116, f.SqFrame(1));
       }},
      {"SquishMessageChainLoops", "S", E::kNoEffect, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.sqd", f.SqFrame(3) + 4, f.SqFrame(0)); }},
      {"SquishMessageChainBroken", "S", E::kNoEffect, 0, 1, nullptr,
       [](const Files& f) { f.Put32("netmail.sqd", f.SqFrame(1) + 4, f.SqFrame(1) + 3); }},
      // --- *.MSG -------------------------------------------------------------
      {"MsgFileShorterThanHeader", "F", E::kSkipped, 0, 1, nullptr,
       [](const Files& f) { f.Cut("msg/2.msg", 100); }, nullptr, "msg/2.msg"},
      {"MsgFileEmpty", "F", E::kSkipped, 0, 3, nullptr,
       [](const Files& f) { f.Cut("msg/4.msg", 0); }, nullptr, "msg/4.msg"},
      // Numbers are 16-bit: 40000.msg is no message of the base.
      {"MsgNumberBeyond32767", "F", E::kSkipped, 0, 3, nullptr,
       [](const Files& f) {
         std::filesystem::rename(f.Path("msg/4.msg"), f.Path("msg/40000.msg"));
       },
       nullptr, "msg/40000.msg"},
      {"MsgUnterminatedFields", "F", E::kClipped, 0, 1, nullptr,
       [](const Files& f) { f.PutBytes("msg/2.msg", 0, std::string(190, 'Q')); },
       [](const Listing& l, const Files&) {
         ASSERT_EQ(l.messages.size(), 5u);
         const SeenMessage& m = l.messages[1];
         EXPECT_TRUE(m.opened);
         EXPECT_EQ(m.from, std::string(36, 'Q'));  // the whole field
         EXPECT_EQ(m.to, std::string(36, 'Q'));
         EXPECT_EQ(m.subject, std::string(72, 'Q'));
       }},
  };
  return rows;
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class DamagedBaseTest : public ::testing::TestWithParam<Row> {};

std::string Snapshot(const std::string& dir) {
  std::string all;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) all += e.path().string() + "\n" + ReadFileBytes(e.path().string());
  }
  return all;
}

TEST_P(DamagedBaseTest, DefinedResultAndTheRestIntact) {
  const Row& row = GetParam();
  testing_support::TempDir dir;
  const std::string id = SampleId(row.letter, dir.path());
  WriteSample(id);
  if (row.prepare) row.prepare(id);
  row.damage(Files{dir.path()});
  const std::string before = Snapshot(dir.path());
  const Files files{dir.path()};
  const std::string victim_file = row.untouched_file ? files.Bytes(row.untouched_file) : "";

  const auto subj = testing_support::RunMendrel({id, "/subj"});
  const auto date = testing_support::RunMendrel({id, "/date"});
  SCOPED_TRACE("/subj:\n" + subj.out + subj.err + "/date:\n" + date.out + date.err);
  for (const auto* run : {&subj, &date}) {
    EXPECT_TRUE(run->exit_code == 0 || run->exit_code == 1) << run->out << run->err;
  }

  if (row.expect == Expect::kOpenError) {
    const std::string text = "Unable to open messagebase: " + varkit::ErrorText(row.error);
    EXPECT_NE(subj.err.find(text), std::string::npos) << subj.err;
    EXPECT_NE(date.err.find(text), std::string::npos) << date.err;
    EXPECT_EQ(Snapshot(dir.path()), before) << "a refused base was changed";
    return;
  }
  // A damaged message is passed over silently: no error line.
  EXPECT_EQ(subj.err, "");
  EXPECT_EQ(date.err, "");
  EXPECT_NE(subj.out.find("message(s) processed"), std::string::npos) << subj.out;
  EXPECT_NE(date.out.find("message(s) processed"), std::string::npos) << date.out;

  const Listing after = ListBase(id);
  ASSERT_TRUE(after.opened) << varkit::ErrorText(after.open_error);
  std::string seen;
  for (const auto& m : after.messages) {
    seen += std::to_string(m.number) + (m.opened ? " " + m.from + " | " + m.to + " | " + m.subject : " (does not open)") + "\n";
  }
  SCOPED_TRACE("after both runs:\n" + seen);
  // The robot's message, dated now; the request split; the others as written.
  const auto dated = after.WithSubject("Re: files");
  ASSERT_EQ(dated.size(), 1u);
  EXPECT_TRUE(ReadsAsSample(after, 0));
  EXPECT_GE(dated[0]->written.Year, 2026);
  EXPECT_TRUE(ReadsAsSample(after, 2, "a.zip"));
  EXPECT_TRUE(ReadsAsSample(after, 2, "b.zip"));
  EXPECT_TRUE(after.WithSubject("a.zip b.zip").empty());
  const size_t other = row.victim == 1 ? 3 : 1;
  EXPECT_TRUE(ReadsAsSample(after, other));

  const auto victim = after.WithSubject(Sample()[row.victim].subject);
  switch (row.expect) {
    case Expect::kNoEffect:
      EXPECT_TRUE(ReadsAsSample(after, row.victim));
      break;
    case Expect::kSkipped:
      EXPECT_TRUE(victim.empty());
      break;
    case Expect::kClipped:
    case Expect::kOpenError:
      break;
  }
  if (row.after_check) row.after_check(after, files);
  if (row.untouched_file) {
    EXPECT_EQ(files.Bytes(row.untouched_file), victim_file);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, DamagedBaseTest, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

// A base path that names a file: every format refuses it with its open
// error, and the file stays as it was.
TEST(DamagedBasePathTest, PathNamingAFileIsRefused) {
  testing_support::TempDir dir;
  const std::string file = dir.File("plain");
  WriteFileBytes(file, "not a base");
  const struct {
    std::string id;
    int32_t error;
  } cases[] = {
      {"F" + file + "/", varkit::kErrMsgWrongPath},
      {"F" + file, varkit::kErrMsgWrongPath},
      {"J" + file + "/netmail", varkit::kErrJamAbsentJhr},
      {"S" + file + "/netmail", varkit::kErrSqAbsentSqd},
  };
  for (const auto& c : cases) {
    const auto run = testing_support::RunMendrel({c.id, "/subj"});
    EXPECT_NE(run.err.find("Unable to open messagebase: " + varkit::ErrorText(c.error)),
              std::string::npos)
        << c.id << "\n" << run.err;
    EXPECT_EQ(ReadFileBytes(file), "not a base");
  }
}

}  // namespace
}  // namespace damaged
