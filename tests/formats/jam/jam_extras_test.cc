// Subfields of kinds reading shows nowhere: kept by a rewrite, carried by
// CopyFormatExtras into JAM messages only, and never doubled with an
// enclosure list the writer makes itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "formats/jam/jam_base.h"
#include "jam_test_support.h"
#include "support/byte_fields.h"
#include "support/temp_dir.h"
#include <varkit/address.h>
#include <varkit/base_formats.h>
#include <varkit/format_extras.h>
#include <varkit/stream_factories.h>

namespace varkit {
namespace {

using jam_test::RawMessage;
using jam_test::Subfield;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

const std::string kExtras =
    Subfield(10, std::string("\0\r\x8d", 3), 3) + Subfield(1000, "") + Subfield(12, "twelve");

RawMessage WithExtras(const std::string& extras = kExtras) {
  RawMessage m;
  m.subfields = Subfield(kJamSenderName, "Anna") + extras + Subfield(kJamSubject, "files");
  m.text = "Hello\r";
  return m;
}

// The subfields of the given ids of message `number` (BaseMsgNum 1), laid
// out as stored.
std::string StoredOf(const std::string& base, uint32_t number,
                     std::initializer_list<uint16_t> ids) {
  std::string out;
  for (const auto& [id, bytes] : jam_test::StoredSubfields(
           ReadFileBytes(base + ".jhr"), ReadFileBytes(base + ".jdx"), number - 1)) {
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) out += bytes;
  }
  return out;
}

class JamExtrasTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallStreamFactories(); }
  void TearDown() override { EXPECT_TRUE(JamAreas().Empty()); }
  std::string Base() const { return dir_.File("netmail"); }
  TempDir dir_;
};

// Also after none were carried to it while it was open before.
TEST_F(JamExtrasTest, ARewrittenMessageKeepsItsOwn) {
  jam_test::WriteArea(Base(), jam_test::LayDown({WithExtras(), WithExtras("")}));
  ASSERT_EQ(StoredOf(Base(), 1, {10, 1000, 12}), kExtras);
  {
    JamBase plain;
    ASSERT_TRUE(plain.Open(Base()));
    plain.Seek(2);
    ASSERT_TRUE(plain.OpenMessage());
    JamBase base;
    ASSERT_TRUE(base.Open(Base()));
    base.Seek(1);
    ASSERT_TRUE(base.OpenMessage());
    ASSERT_TRUE(CopyFormatExtras(plain, base));
    base.CloseMessage();
    ASSERT_TRUE(base.OpenMessage());
    base.SetSubject("other");
    ASSERT_TRUE(base.WriteMessage());  // a new header, not in place
    ASSERT_TRUE(base.WriteMessage());  // and again, from the one just written
  }
  EXPECT_EQ(StoredOf(Base(), 1, {10, 1000, 12}), kExtras);
  EXPECT_EQ(StoredOf(Base(), 1, {kJamSubject}), Subfield(kJamSubject, "other"));
}

// A rewrite stores what the message held beside the names, subject and
// addresses reading shows (ones they override, or the shown one in another
// form than the writer's); a value set since takes the place of the one
// shown, and only of it.
TEST_F(JamExtrasTest, ARewriteKeepsWhatReadingOverrides) {
  using Get = std::function<std::string(JamBase&)>;
  const Get from = [](JamBase& b) { return b.GetFrom(); };
  const Get subject = [](JamBase& b) { return b.GetSubject(); };
  const Get address = [](JamBase& b) {
    FtnAddress a;
    b.GetFromAddress(a);
    return FormatAddress(a);
  };
  struct Case {
    const char* name;
    std::string subfields;
    std::function<void(JamBase&)> set;
    uint16_t kind;
    std::string stored;  // of that kind, after the rewrite
    Get get;
    std::string shown;
  };
  const auto other_recipient = [](JamBase& b) { b.SetTo("Other"); };
  const std::string overridden =
      Subfield(kJamSenderName, "Old") + Subfield(kJamSenderName, "Anna", 3);
  const Case cases[] = {
      {"overridden sender, shown one with its HiID", overridden, other_recipient, kJamSenderName,
       overridden, from, "Anna"},
      {"a sender set replaces the shown one", overridden,
       [](JamBase& b) { b.SetFrom("Bob"); }, kJamSenderName,
       Subfield(kJamSenderName, "Old") + Subfield(kJamSenderName, "Bob"), from, "Bob"},
      {"an address in its own form stays the only one", Subfield(kJamOAddress, "2:5020/1"),
       other_recipient, kJamOAddress, Subfield(kJamOAddress, "2:5020/1"), address, "2:5020/1"},
      {"an address set replaces the shown one",
       Subfield(kJamOAddress, "2:5030/4@x") + Subfield(kJamOAddress, "2:5020/1"),
       [](JamBase& b) { b.SetFromAddress(FtnAddress{2, 5020, 2, 0}, false); }, kJamOAddress,
       Subfield(kJamOAddress, "2:5030/4@x") + Subfield(kJamOAddress, "2:5020/2.0"), address,
       "2:5020/2"},
      {"no subject is stored as an empty one, not as the overridden one",
       Subfield(kJamSubject, "x") + Subfield(kJamSubject, "y"),
       [](JamBase& b) { b.SetSubject(""); }, kJamSubject,
       Subfield(kJamSubject, "x") + Subfield(kJamSubject, ""), subject, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    RawMessage m;
    m.subfields = c.subfields;
    m.text = "Hello\r";
    const std::string base_path = dir.File("area");
    jam_test::WriteArea(base_path, jam_test::LayDown({m}));
    JamBase base;
    ASSERT_TRUE(base.Open(base_path));
    base.Seek(1);
    ASSERT_TRUE(base.OpenMessage());
    c.set(base);
    ASSERT_TRUE(base.WriteMessage());
    base.CloseMessage();
    EXPECT_EQ(StoredOf(base_path, 1, {c.kind}), c.stored);
    ASSERT_TRUE(base.OpenMessage());
    EXPECT_EQ(c.get(base), c.shown);
    base.CloseMessage();
  }
}

// What CopyFormatExtras answers, and what reaches the target.
TEST_F(JamExtrasTest, CopiesCarryThemIntoJamOnly) {
  struct Case {
    const char* name;
    std::string extras;  // of the source
    const char* target;  // format letter
    bool source_open;
    bool answer;
  };
  const Case cases[] = {
      {"jam to jam", kExtras, "J", true, true},
      {"none to squish", "", "S", true, true},
      {"jam to squish", kExtras, "S", true, false},
      {"jam to msg", kExtras, "F", true, false},
      // Squish stores the address itself, not its text.
      {"an address in another form to squish", Subfield(kJamOAddress, "2:5020/1"), "S", true,
       true},
      {"an overridden sender to squish", Subfield(kJamSenderName, "Old"), "S", true, false},
      {"no source message", kExtras, "J", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    jam_test::WriteArea(dir.File("source"), jam_test::LayDown({WithExtras(c.extras)}));
    const std::string target_id =
        std::string(c.target) + dir.File(*c.target == 'F' ? "msg/" : "target");
    BaseHandle source;
    BaseHandle target;
    ASSERT_TRUE(OpenBase(source, "J" + dir.File("source")));
    ASSERT_TRUE(NewBase(target, target_id));
    ASSERT_TRUE(target->OpenOrCreate(target_id.substr(1)));
    source->Seek(1);
    if (c.source_open) {
      ASSERT_TRUE(source->OpenMessage());
    }
    ASSERT_TRUE(target->CreateMessage());
    EXPECT_EQ(CopyFormatExtras(*source, *target), c.answer);
    target->SetSubject("copy");
    ASSERT_TRUE(target->WriteMessage());
    target->CloseMessage();
    source->CloseMessage();
    EXPECT_TRUE(CloseBase(target));
    EXPECT_TRUE(CloseBase(source));
    if (*c.target == 'J') {
      EXPECT_EQ(StoredOf(dir.File("target"), 1, {10, 1000, 12}), c.source_open ? c.extras : "");
    }
  }
  // Nothing is open on a target that made no message.
  TempDir dir;
  jam_test::WriteArea(dir.File("source"), jam_test::LayDown({WithExtras()}));
  JamBase source;
  ASSERT_TRUE(source.Open(dir.File("source")));
  source.Seek(1);
  ASSERT_TRUE(source.OpenMessage());
  JamBase idle;
  EXPECT_FALSE(CopyFormatExtras(source, idle));
  source.CloseMessage();
}

// An enclosed-file list of a message without the attach bit is shown
// nowhere and so carried; a copy that has the bit is given its list by the
// writer (its subject), and the carried one would join it.
TEST_F(JamExtrasTest, ACarriedEnclosureListGivesWayToTheWritersOwn) {
  const std::string list = Subfield(kJamEnclosedFile, "old.txt");
  jam_test::WriteArea(Base(), jam_test::LayDown({WithExtras(list + kExtras)}));
  for (bool attach : {false, true}) {
    SCOPED_TRACE(attach);
    JamBase base;
    ASSERT_TRUE(base.Open(Base()));
    base.Seek(1);
    ASSERT_TRUE(base.OpenMessage());
    JamBase target;
    ASSERT_TRUE(target.Open(Base()));
    ASSERT_TRUE(target.CreateMessage());
    ASSERT_TRUE(CopyFormatExtras(base, target));
    target.SetSubject("new.txt");
    target.SetAttribute(AttrFileAttached, attach);
    ASSERT_TRUE(target.WriteMessage());
    const uint32_t number = static_cast<uint32_t>(target.WrittenNumber());
    target.CloseMessage();
    base.CloseMessage();
    EXPECT_EQ(StoredOf(Base(), number, {kJamEnclosedFile}),
              attach ? Subfield(kJamEnclosedFile, "new.txt") : list);
    EXPECT_EQ(StoredOf(Base(), number, {10, 1000, 12}), kExtras);
  }
}

}  // namespace
}  // namespace varkit
