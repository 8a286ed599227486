// Little-endian fields of file bytes held in a string, for laying down and
// checking files in tests.  Written apart from common/coding.h, so that a
// fault there does not hide itself in both the code and its tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace testing_support {

inline std::string Le16(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

inline std::string Le32(uint32_t v) {
  return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16));
}

// A field outside the bytes fails the test instead of reading or writing
// past them: Get16/Get32 then give all ones, Put16/Put32 change nothing.
inline bool FieldInside(const std::string& bytes, size_t at, size_t width) {
  if (at <= bytes.size() && width <= bytes.size() - at) return true;
  ADD_FAILURE() << "field of " << width << " bytes at " << at << " is outside " << bytes.size()
                << " bytes";
  return false;
}

inline uint16_t Get16(const std::string& bytes, size_t at) {
  if (!FieldInside(bytes, at, 2)) return 0xFFFF;
  const uint8_t low = static_cast<uint8_t>(bytes[at]);
  const uint8_t high = static_cast<uint8_t>(bytes[at + 1]);
  return static_cast<uint16_t>(low | high << 8);
}

inline uint32_t Get32(const std::string& bytes, size_t at) {
  if (!FieldInside(bytes, at, 4)) return 0xFFFFFFFF;
  return Get16(bytes, at) | static_cast<uint32_t>(Get16(bytes, at + 2)) << 16;
}

inline void Put16(std::string& bytes, size_t at, uint16_t v) {
  if (FieldInside(bytes, at, 2)) bytes.replace(at, 2, Le16(v));
}

inline void Put32(std::string& bytes, size_t at, uint32_t v) {
  if (FieldInside(bytes, at, 4)) bytes.replace(at, 4, Le32(v));
}

}  // namespace testing_support
