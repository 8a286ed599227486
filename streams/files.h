// Whole-file and directory services of the message bases.  Paths may use
// '\' or '/' between components; names are matched without regard to case.
#pragma once

#include <string>

namespace varkit {

bool FileExists(const std::string& name);
bool DirectoryExists(const std::string& path);
bool DeleteFile(const std::string& name);
bool MakeDirectory(const std::string& path);
// Makes the directory and those above it; false, with nothing made, when the
// full path is longer than the system takes.
bool MakePath(const std::string& path);
// Directory part of the full path, or empty text.
std::string DirectoryOf(const std::string& path);

}  // namespace varkit
