// Making what was written durable: on stable storage, so that a power cut
// cannot take it back while leaving a later change in place.
//
// A program that deletes something once copies of it are written (the
// patcher's split) asks for the copies to be durable first.  With the
// kernel's own write-back, a deletion may reach the disk before the copies
// it was waiting for.
#pragma once

#include <varkit/export.h>

VARKIT_PUBLIC_BEGIN
namespace varkit {

// Makes durable everything this thread has written to the files it has
// open for writing, and the names it has made or given in directories (new
// message files): a thread syncs what its own handles wrote.  False when the
// system refused (an I/O error): the failure is noted with its file
// (varkit/platform/failure.h).
bool SyncWrittenFiles();

// While on (for the whole process), a file written and closed is made
// durable with the next SyncWrittenFiles of its thread (its descriptor waits
// for it, the file unlocked), so that files written and closed before it
// (new message files of a *.MSG base) are durable too.  Off at start.
void SetSyncOnClose(bool on);

}  // namespace varkit
VARKIT_PUBLIC_END
