// The index hashes of the recipient names a handle hashed last.  A walk
// that rewrites message after message checks each one's index hash against
// its recipient; the robot's answers go to the same few people, so most
// names have been hashed before.  The hash is a function of the name alone:
// a name found here gives the hash SquishHash gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/squish/squish_files.h"

namespace varkit {

class SquishHashMemo {
 public:
  static constexpr size_t kFieldBytes = sizeof SquishMessageHeader::to;

  // SquishHash of the text of a name field (up to its first zero, the whole
  // field when it holds none).  Fields are compared whole, so a hit needs
  // no look for the zero.
  uint32_t Hash(const uint8_t* field) {
    Entry& e = entries_[Slot(field)];
    if (e.used && std::memcmp(e.field, field, kFieldBytes) == 0) return e.hash;
    e.hash = SquishHash(field, NameTextLength(field));
    std::memcpy(e.field, field, kFieldBytes);
    e.used = true;
    return e.hash;
  }

 private:
  static constexpr size_t kEntries = 32;  // Slot gives 5 bits
  // Mixed from the first 8 bytes, which tell most names apart.
  static size_t Slot(const uint8_t* field) {
    const uint64_t key = DecodeFixed32(field) | uint64_t{DecodeFixed32(field + 4)} << 32;
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15u) >> 59);
  }
  struct Entry {
    bool used = false;
    uint8_t field[kFieldBytes] = {};
    uint32_t hash = 0;
  };
  Entry entries_[kEntries];
};

}  // namespace varkit
