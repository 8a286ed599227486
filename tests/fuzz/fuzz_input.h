// Splits one fuzz input into the small decisions and byte strings a target
// needs.  Reading past the end gives zeros and empty strings, so every input
// is a complete program for the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varkit::fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Empty() const { return pos_ >= size_; }
  size_t Left() const { return size_ - pos_; }

  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }

  // A string whose length is the next byte (so at most 255 bytes).
  std::string Short() { return Bytes(Byte()); }
  // A string whose length is the next two bytes.
  std::string Long() { return Bytes(U16()); }
  std::string Bytes(size_t n) {
    if (n > Left()) n = Left();
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  std::string Rest() { return Bytes(Left()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace varkit::fuzz
