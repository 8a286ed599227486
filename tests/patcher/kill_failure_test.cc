// A source message that cannot be killed must not pass silently: the next
// run would split it again into duplicates.
#include <gtest/gtest.h>

#include <varkit/base_formats.h>
#include "formats/msg/msg_base.h"
#include "formats/msg/msg_test_files.h"
#include <varkit/error_codes.h>
#include "patcher/run.h"
#include <varkit/stream_factories.h>
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFileBytes;
using varkit::testing::MsgFields;

// A real *.MSG base in everything but KillMessage, which fails with an error set, since the walk
// reports the text of that error.
class UnkillableMsgBase : public varkit::MsgBase {
 public:
  bool KillMessage() override {
    SetError(varkit::kErrMsgNotFound);
    return false;
  }
};

TEST(KillFailureTest, IsReportedAndTheWalkGoesOn) {
  varkit::InstallStreamFactories();
  TempDir dir;
  MsgFields f;
  f.to = "FileServer";
  f.subject = "a b";
  WriteFileBytes(dir.File("1.msg"), varkit::testing::MsgFileBytes(f, "text\r"));
  WriteFileBytes(dir.File("2.msg"), varkit::testing::MsgFileBytes(f, "text\r"));

  // The walk is called directly, so the test does the opening itself: source is the class above on
  // the bare path, target a second handle on the same directory, opened by an identifier with the
  // letter F.
  mendrel::RunState state;
  state.source = std::make_unique<UnkillableMsgBase>();
  ASSERT_TRUE(state.source->Open(dir.path()));
  ASSERT_TRUE(varkit::OpenBase(state.target, "F" + dir.path()));
  state.source->SetBaseType(0);
  state.source->Seek(0);

  ::testing::internal::CaptureStderr();
  mendrel::RunSubjectWalk(state);
  std::string err = ::testing::internal::GetCapturedStderr();

  // One line per source: the walk went on after the first failure.
  EXPECT_EQ(err,
            "Unable to kill message: (msg) msg not found\n"
            "Unable to kill message: (msg) msg not found\n");
  EXPECT_TRUE(state.failed);
  EXPECT_EQ(state.matched, 2);
  EXPECT_EQ(state.processed, 2);
  varkit::CloseBase(state.source);
  varkit::CloseBase(state.target);
  // Both sources stay beside their copies.
  EXPECT_EQ(dir.Names().size(), 6u);
}

}  // namespace
