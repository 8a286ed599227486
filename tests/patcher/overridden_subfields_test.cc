// A JAM header may hold several subfields of a kind the library shows one
// value of (names, subject, addresses), or one stored in another form than
// the writer's.  Every copy /subj makes holds each of them byte for byte, in
// their order, and reads as the source does: the same names, addresses and
// text.  Only the subject shown is the copy's own: its request.
#include <gtest/gtest.h>
#include <varkit/base_formats.h>
#include <varkit/stream_factories.h>

#include <map>
#include <string>
#include <vector>

#include "formats/jam/jam_files.h"
#include "formats/jam/jam_test_support.h"
#include "support/byte_fields.h"
#include "support/message_text.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using testing_support::RunMendrel;
using testing_support::TempDir;
using varkit::jam_test::LayDown;
using varkit::jam_test::RawMessage;
using varkit::jam_test::Subfield;
namespace jam = varkit;

// The subfields of one message, by kind, each as stored (head and data).
using ByKind = std::map<uint16_t, std::vector<std::string>>;

std::vector<ByKind> StoredByKind(const std::string& base) {
  std::vector<ByKind> out;
  for (const auto& subfields : varkit::jam_test::LiveSubfields(base)) {
    ByKind kinds;
    for (const auto& [id, bytes] : subfields) kinds[id].push_back(bytes);
    out.push_back(kinds);
  }
  return out;
}

struct Shown {
  std::string from, to, subject, text;
  bool operator==(const Shown&) const = default;
};

// What the library shows of every live message.
std::vector<Shown> ShownMessages(const std::string& id) {
  varkit::InstallStreamFactories();
  varkit::BaseHandle base;
  std::vector<Shown> out;
  if (!varkit::OpenBase(base, id)) return out;
  base->SetBaseType(varkit::BaseNetmail);
  for (base->Seek(0); base->SeekFound(); base->SeekNext()) {
    if (!base->OpenMessage()) continue;
    out.push_back({base->GetFrom(), base->GetTo(), base->GetSubject(),
                   testing_support::TextOf(*base)});
    base->CloseMessage();
  }
  varkit::CloseBase(base);
  return out;
}

TEST(OverriddenSubfieldsTest, EveryCopyOfTheSplitHoldsThemByteForByteInOrder) {
  RawMessage source;
  source.subfields =
      // The sender shown is the last one, with a HiID the writer would not
      // give it; the address shown is the last one, the one before it
      // another address in another form.
      Subfield(jam::kJamSenderName, "Old Name") + Subfield(jam::kJamOAddress, "2:5030/4@fidonet") +
      Subfield(jam::kJamSenderName, "Anna", 3) + Subfield(jam::kJamOAddress, "2:5030/4.1") +
      // A recipient overridden, and one address in a form of its own.
      Subfield(jam::kJamReceiverName, "Robot") + Subfield(jam::kJamReceiverName, "FileServer") +
      Subfield(jam::kJamDAddress, "2:5020/1") +
      // A subject the one behind it overrides.
      Subfield(jam::kJamSubject, "old.zip other.zip") +
      // Control subfields repeated: each is a line of the text.
      Subfield(jam::kJamMsgId, "2:5030/4.1 0000abcd") + Subfield(jam::kJamMsgId, "2:5030/4.1 1") +
      Subfield(jam::kJamReplyId, "2:5020/1 1") + Subfield(jam::kJamReplyId, "2:5020/1 2") +
      Subfield(jam::kJamPid, "editor 1") + Subfield(jam::kJamPid, "editor 1") +
      Subfield(jam::kJamFtsKludge, "CHRS: CP866 2") + Subfield(jam::kJamFlags, "DIR") +
      Subfield(jam::kJamFlags, "IMM") + Subfield(jam::kJamTrace, "2:5020/1 @20260101") +
      Subfield(jam::kJamTrace, "2:5020/2 @20260102") + Subfield(1000, "gateway's own") +
      Subfield(jam::kJamSubject, "a.zip b.zip");
  source.text = "Please send.\r";
  TempDir dir;
  const std::string base = dir.File("netmail");
  varkit::jam_test::WriteArea(base, LayDown({source}));
  const ByKind stored = StoredByKind(base).at(0);
  const Shown shown = ShownMessages("J" + base).at(0);
  ASSERT_EQ(shown.from, "Anna");
  ASSERT_EQ(shown.subject, "a.zip b.zip");

  const auto r = RunMendrel({"J" + base, "/subj"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::vector<ByKind> copies = StoredByKind(base);
  const std::vector<Shown> read = ShownMessages("J" + base);
  ASSERT_EQ(copies.size(), 2u);
  ASSERT_EQ(read.size(), 2u);
  const char* requests[] = {"a.zip", "b.zip"};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(requests[i]);
    // The subject split is the one request; the one it overrode stays, in
    // front of it.
    ByKind expected = stored;
    expected[jam::kJamSubject] = {Subfield(jam::kJamSubject, "old.zip other.zip"),
                                  Subfield(jam::kJamSubject, requests[i])};
    EXPECT_EQ(copies[i], expected);
    Shown copy = shown;
    copy.subject = requests[i];
    EXPECT_EQ(read[i], copy);
  }
}

}  // namespace
