// Every change of a Squish area stopped at each of its writes, inside this
// process: the writes from the n-th on are dropped (as if the process had
// ended there), or the n-th fails (a full disk); then the area is opened
// again.  As the stop left it, no
// index record, chain link or tail field points at a frame that is not what
// it claims; after the next open the chains, free chain, index and counters
// agree, and every message reads.  The table covers the changes the modes
// never make too: kills at either end, new messages in free frames at either
// end of the free chain, and messages that grow out of their frames (one
// that moves into a free frame in the middle of the chain is held to the
// reader's rules only: see squish_repair.cc).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "faults/faulty_file_stream.h"
#include "formats/squish/squish_test_util.h"

namespace varkit::squish_test {
namespace {

struct Change {
  const char* name;
  // The area before the change: texts of 1, 2, ... bytes' length, in order;
  // the UMSGIDs listed in `killed` are killed afterwards (free frames).
  std::vector<int> lengths;
  std::vector<int32_t> killed;
  std::function<bool(SquishBase&)> change;
  // False where a stop can leave the chain reaching an older frame of the
  // moved message than the index (readable, but not mended by Open).
  bool whole_after_open = true;
};

// Each gives whether it worked (the changes run on failing disks too).
bool Kill(SquishBase& base, int32_t umsgid) {
  base.Seek(umsgid);
  return base.Current() == umsgid && base.KillMessage();
}

bool Grow(SquishBase& base, int32_t umsgid, int length) {
  base.Seek(umsgid);
  if (!base.OpenMessage()) return false;
  ReplaceText(base, std::string(static_cast<size_t>(length), 'G'));
  const bool written = base.WriteMessage();
  base.CloseMessage();
  return written;
}

bool Add(SquishBase& base, int length) {
  const bool written = AddMessage(base, "Someone", std::string(static_cast<size_t>(length), 'N'));
  base.CloseMessage();
  return written;
}

const std::vector<Change>& Changes() {
  static const std::vector<Change> changes = {
      {"AddToEmptyArea", {}, {}, [](SquishBase& b) { return Add(b, 40); }},
      {"AddBehindMessages", {30, 30}, {}, [](SquishBase& b) { return Add(b, 40); }},
      {"AddIntoFreeHead", {30, 300, 30, 30}, {2, 3}, [](SquishBase& b) { return Add(b, 200); }},
      {"AddIntoFreeTail", {30, 30, 300, 30}, {2, 3}, [](SquishBase& b) { return Add(b, 200); }},
      {"AddIntoOnlyFreeFrame", {30, 300, 30}, {2}, [](SquishBase& b) { return Add(b, 200); }},
      {"KillOnly", {30}, {}, [](SquishBase& b) { return Kill(b, 1); }},
      {"KillFirst", {30, 30, 30}, {}, [](SquishBase& b) { return Kill(b, 1); }},
      {"KillMiddle", {30, 30, 30}, {}, [](SquishBase& b) { return Kill(b, 2); }},
      {"KillLastOntoFreeChain", {30, 30, 30, 30}, {2}, [](SquishBase& b) { return Kill(b, 4); }},
      {"GrowToTheEnd", {30, 30, 30}, {}, [](SquishBase& b) { return Grow(b, 2, 500); }},
      {"GrowIntoAFreeFrame", {30, 30, 600, 30}, {3}, [](SquishBase& b) { return Grow(b, 1, 500); }},
      {"GrowTheLast", {30, 30}, {}, [](SquishBase& b) { return Grow(b, 2, 500); }},
      {"GrowInTheMiddleIntoAFreeFrame", {30, 30, 30, 600, 30}, {4},
       [](SquishBase& b) { return Grow(b, 2, 500); }, false},
  };
  return changes;
}

class SquishStopTest : public ::testing::TestWithParam<Change> {
 protected:
  void SetUp() override { InstallStreamFactories(); }
  void TearDown() override { InstallStreamFactories(); }

  void Prepare(const TempArea& t) {
    SquishBase base;
    ASSERT_TRUE(base.Create(t.base()));
    for (int length : GetParam().lengths) ASSERT_TRUE(Add(base, length));
    for (int32_t umsgid : GetParam().killed) ASSERT_TRUE(Kill(base, umsgid));
  }

  // The change, with the file streams of the fault tests in place.
  int64_t Run(const TempArea& t, faults::FaultKind kind, int64_t at) {
    faults::InstallFaultyFiles(kind, at);
    {
      SquishBase base;
      EXPECT_TRUE(base.Open(t.base()));
      GetParam().change(base);
    }
    const int64_t writes = faults::Plan().writes;
    InstallStreamFactories();
    return writes;
  }
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

// The area after a change cut short, as the next open finds it.
void ExpectWholeAgain(const TempArea& t, bool whole_after_open) {
  for (const std::string& p : CheckSquishReadable(t.base())) ADD_FAILURE() << "as left: " << p;
  SquishBase base;
  ASSERT_TRUE(base.Open(t.base()));
  int count = 0;
  for (base.Seek(0); base.SeekFound(); base.SeekNext()) {
    EXPECT_TRUE(base.OpenMessage()) << base.Current();
    ++count;
  }
  EXPECT_EQ(base.GetCount(), count);
  base.Close();
  if (whole_after_open) {
    EXPECT_AREA_SOUND(t.base());
  } else {
    for (const std::string& p : CheckSquishReadable(t.base())) ADD_FAILURE() << "reopened: " << p;
  }
}

TEST_P(SquishStopTest, StoppedAtEveryWriteTheNextOpenFindsTheAreaWhole) {
  int64_t writes = 0;
  {
    TempArea t;
    Prepare(t);
    writes = Run(t, faults::FaultKind::kNone, 0);
    EXPECT_AREA_SOUND(t.base());
  }
  ASSERT_GT(writes, 0);
  for (int64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("stopped before write " + std::to_string(n) + " of " + std::to_string(writes));
    TempArea t;
    Prepare(t);
    Run(t, faults::FaultKind::kStop, n);
    ExpectWholeAgain(t, GetParam().whole_after_open);
  }
}

// A write that fails (a full disk) ends the change there with the area
// left as a stop leaves it, or better.
TEST_P(SquishStopTest, AFailingWriteLeavesTheAreaWhole) {
  int64_t writes = 0;
  {
    TempArea t;
    Prepare(t);
    writes = Run(t, faults::FaultKind::kNone, 0);
  }
  for (int64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + " fails");
    TempArea t;
    Prepare(t);
    Run(t, faults::FaultKind::kFail, n);
    ExpectWholeAgain(t, GetParam().whole_after_open);
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, SquishStopTest, ::testing::ValuesIn(Changes()),
                         [](const ::testing::TestParamInfo<Change>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace varkit::squish_test
