// Little-endian encoding of fixed-width integers, one field at a time.
// Every on-disk layout of the library is read and written through these
// helpers; no packed struct is ever cast onto file bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace varkit {

inline void EncodeFixed16(uint8_t* dst, uint16_t v) {
  dst[0] = static_cast<uint8_t>(v);
  dst[1] = static_cast<uint8_t>(v >> 8);
}

inline void EncodeFixed32(uint8_t* dst, uint32_t v) {
  dst[0] = static_cast<uint8_t>(v);
  dst[1] = static_cast<uint8_t>(v >> 8);
  dst[2] = static_cast<uint8_t>(v >> 16);
  dst[3] = static_cast<uint8_t>(v >> 24);
}

inline uint16_t DecodeFixed16(const uint8_t* src) {
  return static_cast<uint16_t>(src[0] | (src[1] << 8));
}

inline uint32_t DecodeFixed32(const uint8_t* src) {
  return static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 8) |
         (static_cast<uint32_t>(src[2]) << 16) | (static_cast<uint32_t>(src[3]) << 24);
}

// A zero-terminated text field of fixed width: reads up to the first zero
// byte and never past the field, whether or not the field holds a zero.
inline std::string DecodeFixedText(const uint8_t* src, size_t width) {
  size_t n = 0;
  while (n < width && src[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(src), n);
}

}  // namespace varkit
