// /date: every message from the robot gets the current date as its written
// date and is stored back.
#include <varkit/datetime.h>
#include "patcher/console.h"
#include "patcher/run.h"
#include "patcher/text866.h"
#include "patcher/walk.h"

namespace mendrel {
namespace {

// The open message is the robot's: the date is now, as the message is
// written.
void MendDate(RunState& state) {
  varkit::MessageBase& source = *state.source;
  ++state.matched;
  // The old date is only printed.
  varkit::MsgDateTime old_date;
  if (state.verbose) source.GetWrittenDateTime(old_date);
  varkit::MsgDateTime now;
  varkit::GetNow(now);
  source.SetWrittenDateTime(now);
  const bool written = source.WriteMessage();
  if (!Succeeded(written)) {
    FatalStop(state, FailureHead("Unable to write message", !written, source.GetError()),
              RefusalTail());
  }
  if (state.verbose) {
    WriteVerbose(state, "Message " + std::to_string(source.Current()) + " from " +
                            Printable(source.GetFrom()) + ": written " + DateText(old_date) +
                            (state.dry_run ? " would become " : " -> ") + DateText(now));
  }
}

}  // namespace

void RunDateWalk(RunState& state) {
  varkit::MessageBase& source = *state.source;
  const NameMatcher robot(state.robot);
  while (source.SeekFound()) {
    if (OpenCurrentMessage(state)) {
      ++state.processed;
      if (robot.FoundIn(source.GetFrom())) MendDate(state);
      source.CloseMessage();
    }
    MoveToNextMessage(state);
  }
}

}  // namespace mendrel
