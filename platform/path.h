// Names of files and directories.  Both '\' and '/' separate components on
// input; the library's own separator is '/'.  A DOS drive prefix has no
// meaning here: "C:\MAIL" is the POSIX path "C:/MAIL".
//
// The bases written by DOS and OS/2 software name their files in any
// letter case, and their users name them in another (12.MSG for 12.msg,
// NETMAIL.JHR for netmail.jhr), so a name that does not exist exactly as
// given is looked up without regard to case.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace varkit::platform {

// The path with every '\' turned into '/'.
std::string ToPosix(const std::string& path);

// The path naming an existing entry: the name as given when it exists
// exactly (so the exact name wins over other spellings), otherwise one whose
// components match without regard to ASCII letter case.  Components that
// match nothing are kept as given, so a name to be created lands in the
// existing directory of whatever spelling.  Cheap when the name exists as
// given or differs only by the case of its last component (all lower or all
// upper); only then is a directory listed.
std::string ResolvePath(const std::string& path);

// ResolvePath, keeping what its own look at the name it gives found: where
// that look was made (the name exists as given, or differs only by the case
// of its last component), `seen` is true and `looked` holds its lstat; else
// `seen` is false and the caller looks itself.  Saves the second look at a
// name that every open, existence test and identity asks for.
std::string ResolvePathLooking(const std::string& path, struct ::stat* looked, bool* seen);

// Lexical expansion to an absolute path: a relative path is taken from the
// current directory, "." and ".." are resolved, repeated '/' collapse.  A
// trailing '/' is kept.  The root is "/".  The current directory is taken
// however long it is; when the system cannot name it, the path is given back
// relative, as it came.
std::string FullPath(const std::string& path);

// True when the system takes the path as a name: shorter than PATH_MAX
// (its terminating zero included) and no component longer than NAME_MAX.
// Nothing is ever cut to make a path fit; a path that does not fit is
// refused, with errno set to ENAMETOOLONG and the refusal noted
// (failure.h).
bool PathFits(const std::string& path);

// Identity of a file on this system, to recognise two paths naming the same
// file (hard links, other spellings, relative versus absolute).
struct FileId {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// The identity of what the path names (after ResolvePath); false when it
// does not exist.
bool GetFileId(const std::string& path, FileId* id);

// ASCII letter case folding as names are compared.
bool NamesEqualIgnoringCase(const std::string& a, const std::string& b);

}  // namespace varkit::platform
