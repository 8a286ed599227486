// What both programs check in a base identifier before anything is opened,
// and what they tell beyond the library's error texts.
#pragma once

#include <string>

namespace mendrel {

// A format letter with no path after it, as "F$NETMAIL" gives with the
// variable unset: opening it would work on the current directory, which the
// user did not name.
bool NamesNoPath(const std::string& id);

// Said after "(open) unrecognized ID": the identifier as given and the
// letters that are recognised.
std::string UnrecognizedIdTail(const std::string& id);

// Whether the open that failed last was refused by another process's lock.
bool RefusedByLock();

}  // namespace mendrel
