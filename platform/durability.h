// The files and directories that SyncWrittenFiles (varkit/durable.h) makes
// durable: every File open for writing registers here while it is open, a
// written one closed meanwhile leaves its descriptor here, and every name
// made in a directory notes the directory.
#pragma once

#include <string>

namespace varkit::platform {

class File;

void RegisterWritable(File* file);
void ForgetWritable(File* file);
// The directory of a name just made or given.
void NoteNameMade(const std::string& path);
// A written file being closed while SyncWrittenFiles is wanted: its
// descriptor stays open, unlocked, until the next SyncAll syncs and closes
// it.  False (the caller closes it) when no sync is wanted.
struct Parked {
  int fd;
  std::string path;  // for the failure a sync notes
};
bool Park(const Parked& closed);
// fdatasync of every registered file that was written since its last sync
// and of every parked one, then fsync of every noted directory; false when
// one was refused.
bool SyncAll();

}  // namespace varkit::platform
