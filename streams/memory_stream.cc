#include "streams/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace varkit {
namespace {

// The largest end a stream may reach: its capacity, always above the end,
// must still fit in 32 bits.
constexpr int64_t kMaxEnd = std::numeric_limits<int32_t>::max() - kChunkSize;

}  // namespace

MemoryStream::MemoryStream() : Stream(std::string(), 0), first_(std::make_unique<Chunk>()) {
  last_ = first_.get();
  cache_chunk_ = first_.get();
  NotifyCreated();
}

MemoryStream::~MemoryStream() {
  // Unlink iteratively: a long chain must not recurse once per chunk.
  std::unique_ptr<Chunk> chunk = std::move(first_);
  while (chunk) chunk = std::move(chunk->next);
}

bool MemoryStream::SetCapacity(int32_t requested) {
  if (requested < 0) requested = 0;
  const int32_t target = (requested / kChunkSize + 1) * kChunkSize;
  bool enough = true;
  while (enough && capacity_ < target) {
    const int32_t need = std::min(target - capacity_, kChunkSize);
    if (last_->size < need) {
      std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[need]);
      enough = data != nullptr;
      if (!enough) break;
      if (last_->size > 0) std::memcpy(data.get(), last_->data.get(), last_->size);
      capacity_ += need - last_->size;
      last_->data = std::move(data);
      last_->size = need;
    } else {
      std::unique_ptr<Chunk> chunk(new (std::nothrow) Chunk);
      if (chunk != nullptr) chunk->data.reset(new (std::nothrow) uint8_t[need]);
      enough = chunk != nullptr && chunk->data != nullptr;
      if (!enough) break;
      chunk->previous = last_;
      chunk->size = need;
      last_->next = std::move(chunk);
      last_ = last_->next.get();
      capacity_ += need;
    }
  }
  while (capacity_ > target) {
    const int32_t excess = capacity_ - target;
    if (excess > last_->size) {
      // The target is at least one chunk, so the first chunk never goes.
      Chunk* previous = last_->previous;
      capacity_ -= last_->size;
      previous->next.reset();
      last_ = previous;
    } else {
      // Where no smaller block can be had, the larger one stays, used only
      // up to its new size.
      const int32_t keep = last_->size - excess;
      std::unique_ptr<uint8_t[]> data(keep > 0 ? new (std::nothrow) uint8_t[keep] : nullptr);
      if (keep > 0 && data != nullptr) std::memcpy(data.get(), last_->data.get(), keep);
      if (keep == 0 || data != nullptr) last_->data = std::move(data);
      last_->size = keep;
      capacity_ -= excess;
    }
  }
  cache_chunk_ = first_.get();
  cache_start_ = 0;
  return enough;
}

MemoryStream::Chunk* MemoryStream::Locate(int32_t pos, int32_t& offset) {
  if (pos < 0 || pos >= capacity_) return nullptr;
  Chunk* chunk = cache_chunk_;
  int32_t start = cache_start_;
  // Back to the start is one step; anything else walks from the last find.
  if (pos < start && pos < first_->size) {
    chunk = first_.get();
    start = 0;
  }
  while (pos < start) {
    chunk = chunk->previous;
    start -= chunk->size;
  }
  // Chunks of size 0 are passed over; the position is below the capacity,
  // so a chunk holding it follows.
  while (pos - start >= chunk->size) {
    start += chunk->size;
    chunk = chunk->next.get();
  }
  cache_chunk_ = chunk;
  cache_start_ = start;
  offset = pos - start;
  return chunk;
}

// Grows also when the end reaches the capacity exactly, so that the
// capacity stays above the size: writing 8191 bytes and then one more ends
// with capacity 16384, as writing 8192 at once does.
bool MemoryStream::Grow(int64_t end) {
  if (end >= capacity_ && !SetCapacity(static_cast<int32_t>(end))) {
    // Out of memory: the stream keeps what it holds and takes no more.
    Status = kStreamWriteShort;
    return false;
  }
  if (end > size_) size_ = static_cast<int32_t>(end);
  return true;
}

void MemoryStream::Write(const void* buffer, uint16_t count) {
  const int64_t end = static_cast<int64_t>(position_) + count;
  // Bytes before the start or beyond 32-bit positions have nowhere to go.
  // A write of no bytes still moves the end up to the position, as any
  // write does.
  if (position_ < 0 || end > kMaxEnd || Status != kStreamOk) return;
  // Chunks come uninitialised: bytes skipped by a write beyond the end are
  // zeroed, so that every byte below the size is one that was put there.
  const int32_t gap_start = size_;
  if (!Grow(end)) return;
  if (position_ > gap_start) Fill(gap_start, position_);
  const uint8_t* from = static_cast<const uint8_t*>(buffer);
  int32_t remaining = count;
  while (remaining > 0) {
    int32_t offset = 0;
    Chunk* chunk = Locate(position_, offset);
    if (chunk == nullptr) break;
    const int32_t n = std::min(chunk->size - offset, remaining);
    std::memcpy(chunk->data.get() + offset, from, n);
    from += n;
    remaining -= n;
    position_ += n;
  }
}

void MemoryStream::Fill(int32_t from, int32_t to) {
  while (from < to) {
    int32_t offset = 0;
    Chunk* chunk = Locate(from, offset);
    if (chunk == nullptr) break;
    const int32_t n = std::min(chunk->size - offset, to - from);
    std::memset(chunk->data.get() + offset, 0, n);
    from += n;
  }
}

void MemoryStream::Read(void* buffer, uint16_t count) {
  uint8_t* to = static_cast<uint8_t*>(buffer);
  int32_t remaining = count;
  while (remaining > 0) {
    int32_t offset = 0;
    Chunk* chunk = Locate(position_, offset);
    if (chunk == nullptr) break;
    const int32_t n = std::min(chunk->size - offset, remaining);
    std::memcpy(to, chunk->data.get() + offset, n);
    to += n;
    remaining -= n;
    position_ += n;
  }
}

void MemoryStream::CopyFrom(Stream& source, int32_t count) {
  if (count <= 0 || Status != kStreamOk) return;
  // Grow once, before copying.
  const int64_t end = static_cast<int64_t>(position_) + count;
  if (position_ >= 0 && end <= kMaxEnd && !Grow(end)) return;
  Stream::CopyFrom(source, count);
}

void MemoryStream::Seek(int32_t position) { position_ = position; }

int32_t MemoryStream::GetPos() { return position_; }

int32_t MemoryStream::GetSize() { return size_; }

void MemoryStream::Flush() {}

void MemoryStream::Truncate() {
  if (!SetCapacity(position_)) {
    Status = kStreamWriteShort;  // an end beyond the memory that could be had
    return;
  }
  size_ = std::max<int32_t>(position_, 0);
}

}  // namespace varkit
