// Walking one open area from several threads at once.
//
// A walk that only reads message headers and rewrites them in place (a new
// date, an attribute) can be cut into shares, one a thread: each share is a
// run of message numbers whose stored headers lie in a byte range of the
// area's files that no other share's headers touch, so that each thread
// reads and writes back its own bytes and nothing another thread changed.
// Each thread walks its run through a handle of its own made from the
// area's handle, over the files that handle holds open and locked: nothing
// is opened again by name, and the lock that covers the area covers every
// share.
//
// *.MSG offers no shares (one file a message: there is nothing to gather).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <varkit/export.h>
#include <varkit/message_base.h>

VARKIT_PUBLIC_BEGIN
namespace varkit {

// The messages numbered `first` to `last` (both included; some may not
// exist) that one share walks.
struct ShareRun {
  int32_t first = 0;
  int32_t last = 0;
};

// Cuts the messages of the area open on `base` into at most `count` runs in
// number order, each of at least `min_messages` messages, whose stored
// headers lie in byte ranges of the files that do not meet.  Empty when the
// area cannot be walked in shares: a format that offers none, a handle not
// opened for writing or with a message open, headers not stored in the
// order of their numbers (an area whose frames were reused), or too few
// messages for two runs.
std::vector<ShareRun> PlanShares(MessageBase& base, int count, int32_t min_messages);

// A handle for one more thread over the area open on `base`.  It walks
// (Seek, SeekNext, Current), opens messages and their headers, answers
// every Get operation, takes the Set operations of header fields and
// rewrites the header in place with WriteMessage or UpdateHeader.  What
// would add, kill or move a message, or write a text, fails on it
// (CreateMessage, KillMessage, a WriteMessage that would move the message)
// and leaves the area as it was.
//
// While any share of `base` is alive, `base` itself is not used by any
// thread; each share is used by one thread at a time, and different shares
// by different threads at once, each within its own run.  OpenShare is
// called on the thread that used `base`, while no share walks.  A share is
// closed by destroying it (or by Close), on the thread that walked it or
// once that thread has ended: it hands what it changed to `base`, whose
// Close stores it, as if `base` had made the changes itself.  Every share
// is closed before `base` is used again.  Null when the area offers no
// shares.
std::unique_ptr<MessageBase> OpenShare(MessageBase& base);

}  // namespace varkit
VARKIT_PUBLIC_END
