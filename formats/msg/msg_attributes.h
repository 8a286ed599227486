// The attribute word of a *.MSG header and how the library's attribute
// values map onto it.
//
//   bit     meaning                    bit     meaning
//   0x0001  private                    0x0100  local
//   0x0002  crash                      0x0200  hold for pickup
//   0x0004  received                   0x0400  (not used)
//   0x0008  sent                       0x0800  file request
//   0x0010  file attached              0x1000  return receipt request
//   0x0020  in transit                 0x2000  is return receipt
//   0x0040  orphan                     0x4000  audit request
//   0x0080  kill when sent             0x8000  file update request
//
// The library's values 0x0001 to 0x0200 are the same bits; from
// AttrFileRequest (0x0400) on, each library value sits one bit lower than
// the word's bit, because the word keeps 0x0400 unused.
#pragma once

#include <cstdint>

namespace varkit {

// The attribute word bit of a library attribute value, or 0 when the *.MSG
// header cannot hold it.  Only the low 16 bits of the value are looked at,
// and they must be exactly one of the library's single-bit values.
inline uint16_t MapMsgAttribute(uint32_t value) {
  const uint16_t v = static_cast<uint16_t>(value);
  if (v == 0 || (v & (v - 1)) != 0) return 0;  // not exactly one bit
  if (v <= 0x0200) return v;
  if (v <= 0x4000) return static_cast<uint16_t>(v << 1);
  return 0;  // 0x8000 has no place in the word
}

}  // namespace varkit
