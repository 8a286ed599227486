// Whole-file and directory services of the message bases.  Paths may use
// '\' or '/' between components; names are matched without regard to case.
#pragma once

#include <string>

namespace varkit {

bool FileExists(const std::string& name);
bool DirectoryExists(const std::string& path);
bool DeleteFile(const std::string& name);
// What DeleteFile calls: the system's removal unless replaced (the dry run
// keeps deletions in memory).  Returns the remover it replaces.
using FileRemover = bool (*)(const std::string& name);
FileRemover SetFileRemover(FileRemover remover);
bool MakeDirectory(const std::string& path);
// Makes the directory and those above it; false, with nothing made, when the
// full path is longer than the system takes.
bool MakePath(const std::string& path);
// Directory part of the full path, or empty text.
std::string DirectoryOf(const std::string& path);

}  // namespace varkit
