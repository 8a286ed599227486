#include "patcher/walk.h"

#include <string>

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

namespace {

// The decimal digits of value, with zeros in front to `width` at least.
void PutNumber(std::string& text, unsigned value, size_t width) {
  char digits[10];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (size_t k = count; k < width; ++k) text.push_back('0');
  while (count > 0) text.push_back(digits[--count]);
}

}  // namespace

// Put together by hand: /subj's search for copies makes two of these for
// every header it passes, and a formatted print costs ten times as much.
std::string DateText(const varkit::MsgDateTime& date) {
  std::string text;
  text.reserve(19);
  PutNumber(text, date.Year, 4);
  text.push_back('-');
  PutNumber(text, date.Month, 2);
  text.push_back('-');
  PutNumber(text, date.Day, 2);
  text.push_back(' ');
  PutNumber(text, date.Hour, 2);
  text.push_back(':');
  PutNumber(text, date.Minute, 2);
  text.push_back(':');
  PutNumber(text, date.Second, 2);
  return text;
}

}  // namespace mendrel
