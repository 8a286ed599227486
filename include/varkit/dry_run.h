// Runs that change nothing on disk.  Installed in place of the real file
// streams, the dry-run layer opens every existing file for reading only
// (taking the same locks a reader takes, so that it still meets other
// processes' locks) and keeps whatever a base writes, creates, truncates or
// deletes in memory, where later reads of this process find it.  The
// formats run exactly as they would, so the run reports what a real run
// would do; no byte and no modification time on disk changes, and no write
// permission is needed.
//
// Only what changes is held: the changed pieces of a file (a few KB each),
// never its whole content.  Directory listings and existence tests see the
// disk as it is; the bases list their files when they are opened, before
// anything is changed.  Directories are not covered: a run that opens
// existing bases makes none.
#pragma once

#include <varkit/export.h>

VARKIT_PUBLIC_BEGIN
namespace varkit {

// Replaces the file-stream factory, the file remover and the renamer;
// memory streams and directory scanners stay as they are.
void InstallDryRun();
// Drops every change kept and closes what is still held open.  The streams
// of the run must be gone.
void ForgetDryRunChanges();

}  // namespace varkit
VARKIT_PUBLIC_END
