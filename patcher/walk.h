// What both walks share: opening the current message and moving on, and
// telling failures apart.  A message the system refuses to give (no
// permission, an I/O error, a file gone) is reported with its file and the
// system's reason and fails the run; a message whose content is damaged is
// passed over silently, as it cannot be mended (with --verbose, its number
// and the library's reason are written).
#pragma once

#include <cstdint>
#include <string>

#include <varkit/datetime.h>
#include "patcher/run.h"
#include "platform/failure_noted.h"

namespace mendrel {

// Forgets the last refusal of the system, before an operation whose
// failure is reported.
inline void WatchSystem() { varkit::platform::ForgetNotedFailure(); }
// Whether the system refused something since WatchSystem.
inline bool SystemRefused() { return varkit::platform::failure_noted; }
// ": <file>: <reason>" of that refusal, or empty text.
std::string RefusalTail();

// The result of an operation that changes the base: it failed, or the
// system refused something on its way that the operation let pass.
inline bool Succeeded(bool result) { return result && !SystemRefused(); }
// The head of the line for a failed operation: the text, and the library's
// error text when the operation itself reported the failure.
std::string FailureHead(const std::string& text, bool reported, int32_t code);

// OpenMessage on the source; false, with what is to be said said, when the
// message cannot be read.
inline bool OpenCurrentMessage(RunState& state);
// Reads the whole text of the source's open message, which a format may
// leave for when it is first looked at; false, with the message closed and
// what is to be said said, when it cannot be had (the system refused it,
// memory ran out, or it is damaged: too long to be a message).
bool ReadCurrentText(RunState& state);
// SeekNext on the source; a refusal while reading the base is reported.
inline void MoveToNextMessage(RunState& state);
// Says that the base itself could not be read (the run fails; the walk
// goes on with what it can read).
void ReportBaseUnreadable(RunState& state);

// Names and subjects as they are printed: control bytes read from a base
// would act on a terminal, so they show as '.'.
std::string Printable(const std::string& cp866);
// "2025-11-01 10:30:10".
std::string DateText(const varkit::MsgDateTime& date);

// What the walk runs for every message is inline; what is said when
// something fails is not.
bool ReportMessageUnreadable(RunState& state, bool opened);

inline bool OpenCurrentMessage(RunState& state) {
  WatchSystem();
  const bool opened = state.source->OpenMessage();
  if (opened && !SystemRefused()) return true;
  return ReportMessageUnreadable(state, opened);
}

inline void MoveToNextMessage(RunState& state) {
  WatchSystem();
  state.source->SeekNext();
  if (SystemRefused()) ReportBaseUnreadable(state);
}

}  // namespace mendrel
