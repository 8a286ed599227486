// The lastread file of a *.MSG base: an array of 16-bit little-endian
// message numbers, entry u at byte offset 2 * u being the last-read message
// of user u (users counted from 0).  The file is as long as the highest user
// written needs; a user whose entry lies beyond its end has last-read 0.
#pragma once

#include <cstdint>
#include <string>

namespace varkit {

// The entry of the user, or 0 when the file is missing or too short, or the
// user number is negative.
int32_t ReadLastRead(const std::string& file_name, int32_t user);

// Stores the low 16 bits of the value as the user's entry, making the file
// when it is missing; bytes skipped by writing beyond the end read as zero.
// Nothing is written for a negative user number or when the file can be
// neither opened nor made.  A file made is new (never an existing name) and
// takes the permissions of the file or directory named model.
void WriteLastRead(const std::string& file_name, int32_t user, int32_t value,
                   const std::string& model);

}  // namespace varkit
