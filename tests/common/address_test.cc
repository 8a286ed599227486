/*
 * Checks how four-part addresses are read, written and ordered. Parsing runs a table whose rows
 * each overlay a text on the same preset address, so they show which parts are kept, replaced or
 * zeroed. Formatting and comparison are pinned by single examples, negative parts included.
 */
#include <varkit/address.h>

#include <gtest/gtest.h>

#include "support/values.h"

namespace varkit {
namespace {

using testing_support::Addr;

// Non-fatal checks, so one run reports each part that differs, labelled with what.
void ExpectAddress(const FtnAddress& a, const FtnAddress& want, const std::string& what) {
  EXPECT_EQ(a.zone, want.zone) << what;
  EXPECT_EQ(a.net, want.net) << what;
  EXPECT_EQ(a.node, want.node) << what;
  EXPECT_EQ(a.point, want.point) << what;
}

// Reading a node clears the point unless the text gives one: "460/7" ends as 2:460/7.0 though the
// preset point is 1. "3:460" names no node, so node 49 and point 1 both stay.
TEST(AddressTest, ParseFillsFromDefaults) {
  struct Case {
    const char* text;
    bool ok;
    FtnAddress want;
  };
  // Every case starts from 2:450/49.1.
  const Case cases[] = {
      {"2:450/49", true, Addr(2, 450, 49, 0)},
      {"2:450/49.3", true, Addr(2, 450, 49, 3)},
      {"2:450/49.3@fidonet", true, Addr(2, 450, 49, 3)},
      {"460/7", true, Addr(2, 460, 7, 0)},
      {"460/7.2", true, Addr(2, 460, 7, 2)},
      {"12", true, Addr(2, 450, 12, 0)},
      {"12.4", true, Addr(2, 450, 12, 4)},
      {".4", true, Addr(2, 450, 49, 4)},
      {"/12", true, Addr(2, 450, 12, 0)},
      {"3:460", true, Addr(3, 460, 49, 1)},
      {"-1:-2/-3.-4", true, Addr(-1, -2, -3, -4)},
      // Reading stops at the first bad part: it becomes 0, the rest stay.
      {"2:450/4x", false, Addr(2, 450, 0, 1)},
      {"2:4x0/5", false, Addr(2, 0, 49, 1)},
      {"2:450/49 ", false, Addr(2, 450, 0, 1)},
      {"x", false, Addr(2, 450, 0, 1)},
      {".x", false, Addr(2, 450, 49, 0)},
      // Nothing to read: unchanged.
      {"", false, Addr(2, 450, 49, 1)},
      {"@fidonet", false, Addr(2, 450, 49, 1)},
      {"/", false, Addr(2, 450, 49, 1)},
  };
  for (const Case& c : cases) {
    // Made anew for each row, as ParseAddress changes its argument even when it returns false.
    FtnAddress a = Addr(2, 450, 49, 1);
    EXPECT_EQ(ParseAddress(c.text, a), c.ok) << '"' << c.text << '"';
    ExpectAddress(a, c.want, c.text);
  }
}

// FormatAddress leaves out a point of 0 but writes a negative one.
TEST(AddressTest, Format) {
  EXPECT_EQ(FormatAddress(Addr(2, 450, 49, 0)), "2:450/49");
  EXPECT_EQ(FormatAddress(Addr(2, 450, 49, 3)), "2:450/49.3");
  EXPECT_EQ(FormatAddress(Addr(0, 0, 0, 0)), "0:0/0");
  EXPECT_EQ(FormatAddress4D(Addr(2, 450, 49, 0)), "2:450/49.0");
  EXPECT_EQ(FormatAddress3D(Addr(2, 450, 49, 3)), "2:450/49");
  EXPECT_EQ(FormatAddress(Addr(-1, 0, 0, -2)), "-1:0/0.-2");
}

TEST(AddressTest, CompareAndClear) {
  // The zone decides first: 1 against 2 gives -1 although the later parts are larger.
  EXPECT_EQ(CompareAddress(Addr(1, 1, 1, 1), Addr(2, 0, 0, 0)), -1);
  EXPECT_EQ(CompareAddress(Addr(2, 450, 49, 0), Addr(2, 450, 49, 1)), -1);
  EXPECT_EQ(CompareAddress(Addr(2, 450, 49, 1), Addr(2, 450, 49, 0)), 1);
  EXPECT_EQ(CompareAddress(Addr(2, 450, 49, 1), Addr(2, 450, 49, 1)), 0);
  EXPECT_EQ(CompareAddress(Addr(-1, 0, 0, 0), Addr(0, 0, 0, 0)), -1);  // signed
  FtnAddress a = Addr(2, 450, 49, 1);
  ClearAddress(a);
  ExpectAddress(a, Addr(0, 0, 0, 0), "cleared");
}

}  // namespace
}  // namespace varkit
