// The longest name and subject each format stores.  Longer ones are cut to
// these lengths when a message is written (a copy from JAM into *.MSG or
// Squish loses the rest); the library's strings hold at most 255 bytes.
#pragma once

#include <cstddef>

#include <varkit/strings.h>

namespace varkit {

// *.MSG: the fixed fields of the FTS-0001 header, each with its zero byte.
inline constexpr size_t kMsgMaxName = 35;
inline constexpr size_t kMsgMaxSubject = 71;
// Squish: the fixed fields of the message header, each with its zero byte.
inline constexpr size_t kSquishMaxName = 35;
inline constexpr size_t kSquishMaxSubject = 71;
// JAM: subfields, as long as the library's strings.
inline constexpr size_t kJamMaxName = kMaxShortString;
inline constexpr size_t kJamMaxSubject = kMaxShortString;

}  // namespace varkit
