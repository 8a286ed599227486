/*
 * Checks how a base identifier becomes an open message base, and the texts given for error codes.
 * The opening tests pass NewBaseFrom and OpenBaseFrom a maker lookup that yields fake bases, then
 * compare the exact sequence of opens, closes and destructions. The fakes write that sequence to a
 * log reached through one global pointer, which the fixture sets before a test and clears after
 * it, so a fake has to be created and destroyed within a test body. The remaining tests call the
 * library's own parsing, handle and text functions and use no log.
 */
#include <gtest/gtest.h>

#include <vector>

#include <varkit/base_formats.h>
#include <varkit/base_opening.h>
#include <varkit/error_codes.h>

namespace varkit {
namespace {

// Logs what the opening rules do to a base; Open fails, as a JAM base
// without its header file would, for paths that start with "bad".
struct Events {
  std::vector<std::string> log;
};
// Null outside a BaseOpeningTest. FakeBase uses it unchecked, even in its destructor, so no fake
// may outlive the test that made it.
Events* events = nullptr;

class FakeBase : public MessageBase {
 public:
  explicit FakeBase(const char* format) : format_(format) {}
  // Logged apart from close, so that a test can tell a base that was closed from one that was
  // merely dropped.
  ~FakeBase() override { events->log.push_back(format_ + " destroyed"); }
  bool Open(const std::string& path) override {
    // Logged before the outcome is decided, so a failed open shows up too.
    events->log.push_back(format_ + " open '" + path + "'");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "bad" fails to open, "C:\\bad" does not.
    if (path.rfind("bad", 0) == 0) {
      SetError(kErrJamAbsentJhr);
      return false;
    }
    return true;
  }
  bool Close() override {
    events->log.push_back(format_ + " close");
    return true;
  }

 private:
  std::string format_;
};

BaseHandle MakeJam() { return std::make_unique<FakeBase>("jam"); }
BaseHandle MakeMsg() { return std::make_unique<FakeBase>("msg"); }
BaseHandle MakeNothing() { return nullptr; }

// Offers both ways a maker can be missing: Squish has a function that returns an empty handle,
// while unlisted formats have no function at all.
BaseMaker FakeMakers(BaseFormat kind) {
  switch (kind) {
    case FormatJam:
      return MakeJam;
    case FormatMsg:
      return MakeMsg;
    case FormatSquish:
      return MakeNothing;  // a maker that cannot make its base
    default:
      return nullptr;
  }
}

class BaseOpeningTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the log starts empty every time.
  void SetUp() override { events = &events_; }
  // Runs after the test body, when its local handles have already been destroyed and have written
  // their last entries.
  void TearDown() override { events = nullptr; }
  std::vector<std::string>& log() { return events_.log; }
  Events events_;
};

// Making a base runs the maker but not Open, hence the empty log. DisposeBase then destroys the
// object without a close, as there is nothing open to close.
TEST_F(BaseOpeningTest, NewBaseMakesUnopenedObject) {
  BaseHandle handle;
  EXPECT_TRUE(NewBaseFrom(FakeMakers, handle, "JC:\\AREA"));
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(LastOpenError(), kErrOpenUnrecognizedId);  // untouched by success
  EXPECT_TRUE(log().empty());
  EXPECT_TRUE(DisposeBase(handle));
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(log(), (std::vector<std::string>{"jam destroyed"}));  // never closed
}

// The first character, in either case, picks the format, and the rest reaches Open unchanged. A
// lone "J" is still opened, with an empty path.
TEST_F(BaseOpeningTest, OpenHandsPathToFormat) {
  struct Case {
    const char* id;
    const char* opened;
  };
  const Case cases[] = {
      {"jC:\\AREA", "jam open 'C:\\AREA'"},
      {"JC:\\AREA", "jam open 'C:\\AREA'"},
      {"J", "jam open ''"},
      {"*C:\\MAIL\\", "msg open 'C:\\MAIL\\'"},
  };
  for (const Case& c : cases) {
    // The log gathers over the whole test, so each case has to start from an empty one.
    log().clear();
    BaseHandle handle;
    ASSERT_TRUE(OpenBaseFrom(FakeMakers, handle, c.id)) << c.id;
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(CloseBase(handle));
    EXPECT_EQ(handle, nullptr);
    // Both fake names have three letters, so the start of the expected open entry gives the name
    // for the close and destroy entries.
    const std::string format = std::string(c.opened).substr(0, 3);
    EXPECT_EQ(log(), (std::vector<std::string>{c.opened, format + " close", format + " destroyed"}))
        << c.id;
  }
}

// "Jbad" selects the jam fake with path "bad". Its Open sets the error and returns false; the
// object is then destroyed without a close, and its error code must still be readable through
// LastOpenError although the handle is empty.
TEST_F(BaseOpeningTest, FailedOpenKeepsFormatErrorAndDropsObject) {
  BaseHandle handle;
  EXPECT_FALSE(OpenBaseFrom(FakeMakers, handle, "Jbad"));
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(LastOpenError(), kErrJamAbsentJhr);
  EXPECT_EQ(log(), (std::vector<std::string>{"jam open 'bad'", "jam destroyed"}));
}

// Nothing is shared between two openings of one identifier: closing the first leaves the second
// set and still closable.
TEST_F(BaseOpeningTest, SameIdTwiceGivesIndependentHandles) {
  BaseHandle first, second;
  ASSERT_TRUE(OpenBaseFrom(FakeMakers, first, "F/mail"));
  ASSERT_TRUE(OpenBaseFrom(FakeMakers, second, "F/mail"));
  EXPECT_NE(first.get(), second.get());
  EXPECT_TRUE(CloseBase(first));
  EXPECT_NE(second, nullptr);
  EXPECT_TRUE(CloseBase(second));
}

// "S" is a known letter, but its maker returns nothing, and the caller sees the same error as for
// an unknown letter. The one log entry belongs to the object the handle held before; it is
// destroyed, not closed.
TEST_F(BaseOpeningTest, MissingMakerFails) {
  BaseHandle handle = MakeJam();  // a handle is emptied before anything else
  EXPECT_FALSE(OpenBaseFrom(FakeMakers, handle, "S/var/sq"));
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(LastOpenError(), kErrOpenUnrecognizedId);
  EXPECT_EQ(log(), (std::vector<std::string>{"jam destroyed"}));
}

// A known letter is cut off and the rest is the path. With an unknown one the path is the whole
// identifier, first character included. The \xC4 case is a byte above 127, which is negative where
// char is signed.
TEST(BaseIdTest, ParseBaseId) {
  struct Case {
    std::string id;
    BaseFormat kind;
    std::string path;
  };
  const Case cases[] = {
      {"Je:\\fido\\echo\\rlchwt", FormatJam, "e:\\fido\\echo\\rlchwt"},
      {"jC:\\AREA", FormatJam, "C:\\AREA"},
      {"JC:\\AREA", FormatJam, "C:\\AREA"},
      {"J", FormatJam, ""},
      {"Fe:\\fido\\mail\\", FormatMsg, "e:\\fido\\mail\\"},
      {"f/x", FormatMsg, "/x"},
      {"M/x", FormatMsg, "/x"},
      {"m/x", FormatMsg, "/x"},
      {"*C:\\MAIL\\", FormatMsg, "C:\\MAIL\\"},
      {"S/var/sq/net", FormatSquish, "/var/sq/net"},
      {"s/var/sq/net", FormatSquish, "/var/sq/net"},
      {"QC:\\AREA", FormatUnknown, "QC:\\AREA"},
      {"\xC4/x", FormatUnknown, "\xC4/x"},
      {"", FormatUnknown, ""},
  };
  for (const Case& c : cases) {
    // Both results start with leftover values, so the unknown and empty identifiers pass only if
    // ParseBaseId overwrites them on failure as well.
    BaseFormat kind = FormatJam;
    std::string path = "old";
    ParseBaseId(c.id, kind, path);
    EXPECT_EQ(kind, c.kind) << c.id;
    EXPECT_EQ(path, c.path) << c.id;
  }
  // The path is never cut, however long.
  BaseFormat kind;
  std::string path;
  ParseBaseId("F" + std::string(5000, 'p'), kind, path);
  EXPECT_EQ(kind, FormatMsg);
  EXPECT_EQ(path, std::string(5000, 'p'));
}

// Covers an empty identifier, an unknown letter with a path and a lone unknown character, here
// with the library's own makers. Each failure must leave the handle empty.
TEST(BaseIdTest, UnrecognizedIdFails) {
  for (const char* id : {"", "QC:\\AREA", "?"}) {
    BaseHandle handle;
    EXPECT_FALSE(NewBase(handle, id)) << id;
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(LastOpenError(), kErrOpenUnrecognizedId);
    EXPECT_FALSE(OpenBase(handle, id)) << id;
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(LastOpenError(), kErrOpenUnrecognizedId);
    EXPECT_EQ(ErrorText(LastOpenError()), "(open) unrecognized ID");
  }
}

// An empty handle gives false rather than a crash. CloseBase empties the handle it closes, so
// closing the same handle twice ends up here.
TEST(BaseIdTest, EmptyHandles) {
  BaseHandle handle;
  EXPECT_FALSE(CloseBase(handle));
  EXPECT_FALSE(DisposeBase(handle));
}

// Each format has its own block of codes, and its texts carry the format's prefix. A code outside
// the blocks falls back to its signed decimal value: 0x2010, one past the last jam code, gives
// 8208, and -1 stays -1.
TEST(BaseIdTest, ErrorTexts) {
  struct Case {
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {0x0100, "(open) unrecognized ID"},
      {0x0101, "(open) sharing violation"},
      {0x0102, "(open) sharing violation, attempts expired"},
      {0x1000, "(msg) wrong path"},
      {0x1001, "(msg) msg not found"},
      {0x1002, "(msg) unable to create stream"},
      {0x1003, "(msg) already closed"},
      {0x1004, "(msg) buffer overflow"},
      {0x1005, "(msg) file shorter than its header"},
      {0x2000, "(jam) absent JHR"},
      {0x2001, "(jam) absent JDX"},
      {0x2002, "(jam) absent JDT"},
      {0x2003, "(jam) can't open JHR"},
      {0x2004, "(jam) can't open JDX"},
      {0x2005, "(jam) can't open JDT"},
      {0x2006, "(jam) stream problems"},
      {0x2007, "(jam) wrong header location"},
      {0x2008, "(jam) wrong data location"},
      {0x2009, "(jam) unknown subfield"},
      {0x200A, "(jam) can't create JHR"},
      {0x200B, "(jam) can't create JDX"},
      {0x200C, "(jam) can't create JDT"},
      {0x200D, "(jam) absent JLR"},
      {0x200E, "(jam) can't open JLR"},
      {0x200F, "(jam) can't create JLR"},
      {0x3000, "(sq) absent SQD"},
      {0x3001, "(sq) absent SQI"},
      {0x3002, "(sq) can't open SQD"},
      {0x3003, "(sq) can't open SQI"},
      {0x3004, "(sq) index problems"},
      {0x3005, "(sq) unsupported"},
      {0x3006, "(sq) msg is not exists"},
      {0x3007, "(sq) grunged frame"},
      {0x3008, "(sq) data problems"},
      {0x3009, "(sq) can't create SQD"},
      {0x300A, "(sq) can't create SQI"},
      {0x4000, "error #16384"},
      {0, "error #0"},
      {-1, "error #-1"},
      {0x2010, "error #8208"},
      {0x300B, "error #12299"},
  };
  // The hex switch affects only the code printed with a failure, to match the way the table writes
  // it.
  for (const Case& c : cases) EXPECT_EQ(ErrorText(c.code), c.text) << std::hex << c.code;
}

TEST(BaseIdTest, Identification) {
  EXPECT_EQ(LibraryVersion(), "0.1b23");
  EXPECT_EQ(LibraryName(), "Varkit 0.1b23");
  const std::string banner = LibraryBanner();
  // The name has 13 characters, so a longer banner has at least the 14 compared next: the name and
  // a space. What follows them is left open, apart from the limit on the total length.
  ASSERT_GT(banner.size(), LibraryName().size());
  EXPECT_EQ(banner.substr(0, 14), "Varkit 0.1b23 ");
  EXPECT_LE(banner.size(), 71u);
}

}  // namespace
}  // namespace varkit
