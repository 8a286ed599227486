// /date: every message from the robot gets the current date as its written
// date and is stored back.
#include "common/datetime.h"
#include "msgbase/base_id.h"
#include "patcher/run.h"
#include "patcher/text866.h"

namespace mendrel {

void RunDateWalk(RunState& state) {
  varkit::MessageBase& source = *state.source;
  while (source.SeekFound()) {
    if (source.OpenMessage()) {
      ++state.processed;
      if (IsRobotName(source.GetFrom())) {
        ++state.matched;
        varkit::MsgDateTime now;
        varkit::GetNow(now);
        source.SetWrittenDateTime(now);
        if (!source.WriteMessage()) {
          FatalStop(state, "Unable to write message: " + varkit::ErrorText(source.GetError()));
        }
      }
      source.CloseMessage();
    }
    source.SeekNext();
  }
}

}  // namespace mendrel
