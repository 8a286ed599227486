// New message files of a *.MSG directory appear whole.
//
// Other programs read every "<number>.msg" they find, at any moment, so a
// new message is written under a temporary name in the same directory and
// given its number only once all its bytes are there; that last step also
// takes the number exclusively, should another program have created the
// same one meanwhile.  A run killed before it leaves the temporary file,
// which no reader takes for a message (hidden, not "*.msg"); the writer
// holds it locked, so the next open of the directory can tell a leftover
// from a file another run is still writing, and removes only leftovers.
//
// Others may write the directory too: the temporary name carries a part
// nobody can foresee, and is only ever created anew (an existing name,
// whatever it holds, makes the writer pick another), so a name planted in
// advance catches nothing.
#pragma once

#include <string>
#include <vector>

namespace varkit {

// A temporary name (no directory) for a new message file of this process,
// a different one on every call.
std::string NewMessageTemporaryName();
// As long as any name NewMessageTemporaryName gives.
inline constexpr char kLongestMessageTemporaryName[] = ".~2147483647-18446744073709551615~";

// True for the names NewMessageTemporaryName gives.
bool IsMessageTemporaryName(const std::string& name);

// Removes those of the named temporary files (names the listing of the
// directory found) that runs stopped before finishing left behind;
// base_path ends with a separator.  A link under such a name is removed
// without being opened; anything else but a regular file is left alone.
void RemoveLeftoverTemporaries(const std::string& base_path,
                               const std::vector<std::string>& names);

}  // namespace varkit
