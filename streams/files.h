// Whole-file and directory services of the message bases.  Paths may use
// '\' or '/' between components; names are matched without regard to case.
#pragma once

#include <string>

#include "platform/file.h"
#include <varkit/stream.h>

namespace varkit {

// Gives a file just created the permission bits, group and owner that the
// file or directory named model gives (platform::ModelOf; a directory's
// without execute); nothing for a stream that is not a file on disk, or
// where the model names neither.
void ShapeLike(Stream& created, const std::string& model);
// True unless both are files on disk and not the same file: a name opened
// anew still holds the file opened before under it.
bool SameFile(const Stream& a, const Stream& b);

bool FileExists(const std::string& name);
bool DirectoryExists(const std::string& path);
bool DeleteFile(const std::string& name);
// What DeleteFile calls: the system's removal unless replaced (the dry run
// keeps deletions in memory).  Returns the remover it replaces.
using FileRemover = bool (*)(const std::string& name);
FileRemover SetFileRemover(FileRemover remover);
// Gives a file a new name that must not exist yet in any letter case
// (platform::RenameToNewName), unless replaced (the dry run renames in
// memory).  Returns the renamer it replaces.
platform::RenameResult RenameToNewName(const std::string& from, const std::string& to);
using FileRenamer = platform::RenameResult (*)(const std::string& from, const std::string& to);
FileRenamer SetFileRenamer(FileRenamer renamer);
bool MakeDirectory(const std::string& path);
// Makes the directory and those above it; false, with nothing made, when the
// full path is longer than the system takes.
bool MakePath(const std::string& path);
// Directory part of the full path, or empty text.
std::string DirectoryOf(const std::string& path);

}  // namespace varkit
