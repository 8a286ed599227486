// /date: every message from the robot gets the current date as its written
// date and is stored back.
#include <varkit/datetime.h>
#include "patcher/console.h"
#include "patcher/run.h"
#include "patcher/text866.h"
#include "patcher/walk.h"

namespace mendrel {

void RunDateWalk(RunState& state) {
  varkit::MessageBase& source = *state.source;
  while (source.SeekFound()) {
    if (OpenCurrentMessage(state)) {
      ++state.processed;
      if (NameContains(source.GetFrom(), state.robot)) {
        ++state.matched;
        varkit::MsgDateTime old_date;
        source.GetWrittenDateTime(old_date);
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
                                  Printable(source.GetFrom()) + ": written " +
                                  DateText(old_date) +
                                  (state.dry_run ? " would become " : " -> ") + DateText(now));
        }
      }
      source.CloseMessage();
    }
    MoveToNextMessage(state);
  }
}

}  // namespace mendrel
