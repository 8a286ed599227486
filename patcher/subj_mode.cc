// /subj: every message to the robot whose subject holds several requests
// (separated by blanks only) becomes one message per request; the source is
// deleted once all its copies are written and on the disk.  Copies that a
// stopped run wrote already are not written again (existing_copies.h).
#include <string>
#include <vector>

#include <varkit/address.h>
#include <varkit/datetime.h>
#include <varkit/base_id.h>
#include <varkit/durable.h>
#include <varkit/format_extras.h>
#include "patcher/console.h"
#include "patcher/existing_copies.h"
#include "patcher/run.h"
#include "patcher/text866.h"
#include "patcher/walk.h"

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

// The number the message just made got.  A JAM base leaves its current
// number one past the message it makes, so where no message has the
// current number, the one before it is the new one.
int32_t NewMessageNumber(varkit::MessageBase& target) {
  const int32_t current = target.Current();
  if (target.MessageExists(current) || !target.MessageExists(current - 1)) return current;
  return current - 1;
}

// Writes one copy of the source's open message with the given subject;
// false when the copy's subject does not hold the request whole (a format
// whose subject field is shorter than the request).
bool WriteCopy(RunState& state, const std::string& request) {
  varkit::MessageBase& source = *state.source;
  varkit::MessageBase& target = *state.target;
  WatchSystem();
  const bool created = target.CreateMessage();
  if (!Succeeded(created)) {
    source.CloseMessage();
    FatalStop(state, FailureHead("Unable to create message", !created, target.GetError()),
              RefusalTail());
  }
  // Line by line, each line whole and ended with one CR.
  source.SetTextPos(0);
  while (!source.EndOfText()) target.PutString(source.GetLine());
  // What the format stores beside the text (JAM subfields of kinds shown
  // nowhere): the copy goes to the source's own base, which holds it all.
  varkit::CopyFormatExtras(source, target);
  target.SetFrom(source.GetFrom());
  target.SetTo(source.GetTo());
  target.SetSubject(request);
  const bool whole = target.GetSubject() == request;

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
  const bool written = target.WriteMessage();
  if (!Succeeded(written)) {
    FatalStop(state, FailureHead("Unable to write message", !written, target.GetError()),
              RefusalTail());
  }
  if (state.verbose) {
    WriteVerbose(state, (state.dry_run ? "  would create message " : "  message ") +
                            std::to_string(NewMessageNumber(target)) + ": " + Printable(request));
  }
  target.CloseMessage();
  return whole;
}

void SplitMessage(RunState& state, const NameMatcher& robot, ExistingCopies& existing) {
  varkit::MessageBase& source = *state.source;
  if (!robot.FoundIn(source.GetTo())) {
    source.CloseMessage();
    return;
  }
  std::string subject = source.GetSubject();
  TrimBlanks(subject);
  if (subject.find(' ') == std::string::npos) {
    source.CloseMessage();
    return;
  }
  // The copies need the whole text: one that cannot be had leaves the
  // message as it is, and the walk goes on.
  if (!ReadCurrentText(state)) return;
  // A source is deleted only once every request of its subject as stored
  // has a copy: one that could not be read whole is not split at all, and
  // one whose request a copy could not hold stays beside its copies.
  if (source.ReadInPart()) {
    source.CloseMessage();
    WriteErrorLine("Unable to split message " + std::to_string(source.Current()) +
                   ": it could not be read whole");
    state.failed = true;
    return;
  }
  ++state.matched;
  const int32_t number = source.Current();
  if (state.verbose) {
    WriteVerbose(state, "Message " + std::to_string(number) + " to " + Printable(source.GetTo()) +
                            ", subject \"" + Printable(source.GetSubject()) +
                            (state.dry_run ? "\", would be split:" : "\":"));
  }
  // Each pass takes one request; the last pass takes the final request
  // whole, with the blanks before it, and leaves the subject empty.
  std::vector<std::string> requests;
  while (subject.find(' ') != std::string::npos) requests.push_back(NextRequest(subject));
  // A run stopped while splitting this message left some of its copies:
  // only the others are written.
  const std::vector<ExistingCopies::Copy> copies =
      existing.Find(source, *state.target, requests, state.robot);
  bool all_whole = true;
  for (size_t i = 0; i < requests.size(); ++i) {
    if (copies[i] == ExistingCopies::Copy::kMissing) {
      all_whole = WriteCopy(state, requests[i]) && all_whole;
      continue;
    }
    all_whole = copies[i] == ExistingCopies::Copy::kWhole && all_whole;
    if (state.verbose) WriteVerbose(state, "  " + Printable(requests[i]) + ": copied before");
  }
  source.CloseMessage();
  if (!all_whole) {
    WriteErrorLine("Unable to delete message " + std::to_string(number) +
                   ": a request does not fit the subject of its copy");
    state.failed = true;
    return;
  }
  state.split.push_back(number);
}

// Makes the copies of the split sources durable, then deletes the sources:
// a power cut loses at most deletions still to be made, never a request.
// One sync serves many sources, as a sync costs as much as writing
// thousands of copies.
void DeleteSplitSources(RunState& state) {
  varkit::MessageBase& source = *state.source;
  WatchSystem();
  if (!varkit::SyncWrittenFiles()) FatalStop(state, "Unable to write message", RefusalTail());
  for (int32_t number : state.split) {
    // A source left beside its copies is finished by the next run: say so,
    // go on, and end the run with a failure code.
    WatchSystem();
    source.Seek(number);
    const bool killed = source.Current() == number && source.KillMessage();
    if (!Succeeded(killed)) {
      WriteErrorLine(FailureHead("Unable to kill message", !killed, source.GetError()),
                     RefusalTail());
      state.failed = true;
    } else if (state.verbose) {
      WriteVerbose(state, state.dry_run ? "  would delete message " + std::to_string(number)
                                        : "  message " + std::to_string(number) + " deleted");
    }
  }
  std::vector<int32_t>().swap(state.split);
}

}  // namespace

// Sources split between two syncs, at most.
constexpr size_t kSourcesPerSync = 100;

void RunSubjectWalk(RunState& state) {
  varkit::MessageBase& source = *state.source;
  const NameMatcher robot(state.robot);
  ExistingCopies existing;
  varkit::SetSyncOnClose(true);
  while (source.SeekFound()) {
    if (OpenCurrentMessage(state)) {
      ++state.processed;
      SplitMessage(state, robot, existing);
    }
    MoveToNextMessage(state);
    if (state.split.size() >= kSourcesPerSync && source.SeekFound()) {
      // The walk goes on where it was: the deleted sources lie behind it.
      const int32_t next = source.Current();
      DeleteSplitSources(state);
      source.Seek(next);
    }
  }
  DeleteSplitSources(state);
  varkit::SetSyncOnClose(false);
}

}  // namespace mendrel
