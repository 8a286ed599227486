// The files and directories that SyncWrittenFiles (varkit/durable.h) makes
// durable: every File open for writing registers here while it is open,
// and every name made in a directory notes the directory.
#pragma once

#include <string>

namespace varkit::platform {

class File;

void RegisterWritable(File* file);
void ForgetWritable(File* file);
// The directory of a name just made or given.
void NoteNameMade(const std::string& path);
// Sync of the open file of this path, if there is one.
void SyncOpenFile(const std::string& path);
// Whether written files are made durable before they are closed (and
// before they are renamed).
bool SyncOnClose();
// fdatasync of every registered file that was written since its last sync,
// then fsync of every noted directory; false when one was refused.
bool SyncAll();

}  // namespace varkit::platform
