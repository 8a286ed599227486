// /subj: every message to the robot whose subject holds several requests
// (separated by blanks only) becomes one message per request; the source is
// deleted once all its copies are written.
#include <string>

#include "common/address.h"
#include "common/datetime.h"
#include "msgbase/base_id.h"
#include "patcher/console.h"
#include "patcher/run.h"
#include "patcher/text866.h"

namespace mendrel {
namespace {

void TrimBlanks(std::string& s) {
  size_t end = s.find_last_not_of(' ');
  if (end == std::string::npos) {
    s.clear();
    return;
  }
  s.erase(end + 1);
  s.erase(0, s.find_first_not_of(' '));
}

// Takes the next request off the front of the working subject.
std::string NextRequest(std::string& subject) {
  subject.erase(0, subject.find_first_not_of(' '));
  size_t blank = subject.find(' ');
  std::string request = subject.substr(0, blank);
  subject.erase(0, request.size());
  return request;
}

// Writes one copy of the source's open message with the given subject.
void WriteCopy(RunState& state, const std::string& request) {
  varkit::MessageBase& source = *state.source;
  varkit::MessageBase& target = *state.target;
  if (!target.CreateMessage()) {
    source.CloseMessage();
    FatalStop(state, "Unable to create message: " + varkit::ErrorText(target.GetError()));
  }
  source.SetTextPos(0);
  while (!source.EndOfText()) target.PutString(source.GetString());
  target.SetFrom(source.GetFrom());
  target.SetTo(source.GetTo());
  target.SetSubject(request);

  varkit::FtnAddress from;
  varkit::FtnAddress to;
  source.GetFromAndToAddress(from, to);
  target.SetFromAndToAddress(from, to, false);

  varkit::MsgDateTime date;
  source.GetWrittenDateTime(date);
  target.SetWrittenDateTime(date);
  source.GetArrivedDateTime(date);
  target.SetArrivedDateTime(date);

  for (uint32_t mask = 0x0001; mask <= 0x8000; mask <<= 1) {
    target.SetAttribute(mask, source.GetAttribute(mask));
  }
  if (!target.WriteMessage()) {
    FatalStop(state, "Unable to write message: " + varkit::ErrorText(target.GetError()));
  }
  target.CloseMessage();
}

void SplitMessage(RunState& state) {
  varkit::MessageBase& source = *state.source;
  if (!IsRobotName(source.GetTo())) {
    source.CloseMessage();
    return;
  }
  std::string subject = source.GetSubject();
  TrimBlanks(subject);
  if (subject.find(' ') == std::string::npos) {
    source.CloseMessage();
    return;
  }
  ++state.matched;
  // Each pass takes one request; the last pass takes the final request
  // whole, with the blanks before it, and leaves the subject empty.
  while (subject.find(' ') != std::string::npos) WriteCopy(state, NextRequest(subject));
  source.CloseMessage();
  // A source left beside its copies would be split again by the next run:
  // say so, go on, and end the run with a failure code.
  if (!source.KillMessage()) {
    WriteLine("Unable to kill message: " + varkit::ErrorText(source.GetError()));
    state.failed = true;
  }
}

}  // namespace

void RunSubjectWalk(RunState& state) {
  varkit::MessageBase& source = *state.source;
  while (source.SeekFound()) {
    if (source.OpenMessage()) {
      ++state.processed;
      SplitMessage(state);
    }
    source.SeekNext();
  }
}

}  // namespace mendrel
