// The longest name and subject each format stores.  Longer ones are cut to
// these lengths when a message is written (a copy from JAM into *.MSG or
// Squish loses the rest).
#pragma once

#include <cstddef>
#include <cstdint>

namespace varkit {

// *.MSG: the fixed fields of the FTS-0001 header, each with its zero byte.
inline constexpr size_t kMsgMaxName = 35;
inline constexpr size_t kMsgMaxSubject = 71;
// Squish: the fixed fields of the message header, each with its zero byte.
inline constexpr size_t kSquishMaxName = 35;
inline constexpr size_t kSquishMaxSubject = 71;
// JAM: subfields, whose length is 32 bits wide; no fixed field cuts them,
// only the header file and memory bound what a message holds.
inline constexpr size_t kJamMaxName = UINT32_MAX;
inline constexpr size_t kJamMaxSubject = UINT32_MAX;

}  // namespace varkit
