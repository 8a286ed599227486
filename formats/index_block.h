// A block of an index file's records kept in memory, so that a walk asks
// the index stream once a block instead of once or twice a record.  Blocks
// start at multiples of their size: a walk backwards reads as few of them
// as one forwards.  The owner decides when what the block holds may no
// longer be what the file holds (a write of the index) and forgets it then.
#pragma once

#include <algorithm>
#include <cstdint>

#include <varkit/stream.h>

namespace varkit {

template <int32_t kRecords, int32_t kRecordSize>
class IndexBlock {
 public:
  static constexpr int32_t kBytes = kRecords * kRecordSize;
  static_assert(kBytes <= 65535, "a block is read in one stream read");

  // The bytes of the record at byte offset `position`, or nullptr when the
  // block does not hold it whole.
  const uint8_t* Find(int64_t position) const {
    if (position < start_ || position - start_ > length_ - kRecordSize) return nullptr;
    return bytes_ + (position - start_);
  }

  // Reads the block around `position` from `index`, a file of `size` bytes
  // of which the record there lies wholly inside; the record's bytes, or
  // nullptr (the block forgotten, the stream's status telling why) when the
  // read fails.
  const uint8_t* Fill(Stream& index, int64_t position, int64_t size) {
    length_ = 0;
    const int64_t start = position - position % kBytes;
    const int64_t length = std::min<int64_t>(kBytes, size - start);
    index.Seek(static_cast<int32_t>(start));
    if (index.Status != kStreamOk) return nullptr;
    index.Read(bytes_, static_cast<uint16_t>(length));
    if (index.Status != kStreamOk) return nullptr;
    start_ = start;
    length_ = length;
    return bytes_ + (position - start);
  }

  void Forget() { length_ = 0; }

 private:
  uint8_t bytes_[kBytes] = {};
  int64_t start_ = 0;   // the file offset of bytes_[0]
  int64_t length_ = 0;  // bytes held, whole records; 0 when none
};

}  // namespace varkit
