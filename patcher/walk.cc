#include "patcher/walk.h"

#include <cstdio>

#include "patcher/console.h"
#include <varkit/platform/failure.h>

namespace mendrel {

std::string RefusalTail() {
  const std::string where = varkit::platform::DescribeFailure();
  return where.empty() ? where : ": " + where;
}

std::string FailureHead(const std::string& text, bool reported, int32_t code) {
  return reported ? text + ": " + varkit::ErrorText(code) : text;
}

namespace {

// Says why the current message cannot be had: a refusal of the system fails
// the run; damage (also a name that holds no message file, a link or a
// pipe) is passed over, and named with --verbose.
void ReportUnreadable(RunState& state) {
  varkit::MessageBase& source = *state.source;
  const std::string number = std::to_string(source.Current());
  const bool not_a_file = varkit::platform::LastFailure().not_a_file != nullptr;
  if (SystemRefused() && !not_a_file) {
    WriteErrorLine("Unable to open message " + number, RefusalTail());
    state.failed = true;
  } else if (state.verbose) {
    WriteVerbose(state, "Message " + number + " skipped: " + varkit::ErrorText(source.GetError()) +
                            (not_a_file ? RefusalTail() : std::string()));
  }
}

}  // namespace

bool ReportMessageUnreadable(RunState& state, bool opened) {
  // A text read only in part is no text to write back.
  if (opened) state.source->CloseMessage();
  ReportUnreadable(state);
  return false;
}

bool ReadCurrentText(RunState& state) {
  varkit::MessageBase& source = *state.source;
  WatchSystem();
  // Reading one byte at the start reads the whole text where a format
  // leaves it for when it is first read.
  source.SetTextPos(0);
  uint8_t first = 0;
  source.ReadText(&first, source.GetTextSize() > 0 ? 1 : 0);
  source.SetTextPos(0);
  const varkit::Stream* text = source.GetTextStream();
  if (!SystemRefused() && (text == nullptr || text->Status == varkit::kStreamOk)) return true;
  source.CloseMessage();
  ReportUnreadable(state);
  return false;
}

void ReportBaseUnreadable(RunState& state) {
  WriteErrorLine("Unable to read messagebase", RefusalTail());
  state.failed = true;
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
