#include "patcher/walk.h"

#include <cstdio>

#include "patcher/console.h"
#include <varkit/platform/failure.h>

namespace mendrel {

void WatchSystem() { varkit::platform::ForgetFailure(); }

bool SystemRefused() {
  const varkit::platform::SystemFailure& failure = varkit::platform::LastFailure();
  return failure.error != 0 || failure.locked;
}

std::string RefusalTail() {
  const std::string where = varkit::platform::DescribeFailure();
  return where.empty() ? where : ": " + where;
}

std::string FailureHead(const std::string& text, bool reported, int32_t code) {
  return reported ? text + ": " + varkit::ErrorText(code) : text;
}

bool OpenCurrentMessage(RunState& state) {
  varkit::MessageBase& source = *state.source;
  WatchSystem();
  const bool opened = source.OpenMessage();
  if (opened && !SystemRefused()) return true;
  // A text read only in part is no text to write back.
  if (opened) source.CloseMessage();
  const std::string number = std::to_string(source.Current());
  if (SystemRefused()) {
    WriteErrorLine("Unable to open message " + number, RefusalTail());
    state.failed = true;
  } else if (state.verbose) {
    WriteVerbose(state, "Message " + number + " skipped: " + varkit::ErrorText(source.GetError()));
  }
  return false;
}

void MoveToNextMessage(RunState& state) {
  WatchSystem();
  state.source->SeekNext();
  if (SystemRefused()) {
    WriteErrorLine("Unable to read messagebase", RefusalTail());
    state.failed = true;
  }
}

std::string Printable(const std::string& cp866) {
  std::string shown = cp866;
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
  }
  return shown;
}

std::string DateText(const varkit::MsgDateTime& date) {
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{date.Year},
                unsigned{date.Month}, unsigned{date.Day}, unsigned{date.Hour},
                unsigned{date.Minute}, unsigned{date.Second});
  return text;
}

}  // namespace mendrel
