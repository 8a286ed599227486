// A growable in-memory byte store made of a chain of 8192-byte chunks, so
// that no single block is larger than 8192 bytes and growth never moves
// bytes already written.
//
// Memory that cannot be had ends no program: the stream keeps what it
// holds, its Status becomes a short write (-4), and it takes no further
// bytes; reading and truncating (which gives memory back) still work.
#pragma once

#include <memory>

#include <varkit/stream.h>

namespace varkit {

inline constexpr int32_t kChunkSize = 8192;

class MemoryStream : public Stream {
 public:
  MemoryStream();
  ~MemoryStream() override;

  void CopyFrom(Stream& source, int32_t count) override;
  void Read(void* buffer, uint16_t count) override;
  void Write(const void* buffer, uint16_t count) override;
  void Seek(int32_t position) override;
  int32_t GetPos() override;
  int32_t GetSize() override;
  void Flush() override;
  void Truncate() override;

  int32_t GetCapacity() const { return capacity_; }

 private:
  struct Chunk {
    std::unique_ptr<uint8_t[]> data;
    int32_t size = 0;
    std::unique_ptr<Chunk> next;
    Chunk* previous = nullptr;  // the chunk that owns this one through next
  };
  // False when memory for the growth could not be had (the capacity then
  // stays short of the request).
  bool SetCapacity(int32_t requested);
  // Raises capacity and size so that end fits, as a write up to end does;
  // false, with the status set, when the memory could not be had.
  bool Grow(int64_t end);
  // Zeroes the bytes [from, to), all below the capacity.
  void Fill(int32_t from, int32_t to);
  // Chunk holding position pos, with the offset in it; nullptr past capacity.
  // Walks from the chunk found last, forwards or backwards, so that reading
  // to and fro near one place costs the same wherever it is in the stream.
  Chunk* Locate(int32_t pos, int32_t& offset);

  std::unique_ptr<Chunk> first_;
  Chunk* last_ = nullptr;
  // The chunk Locate found last and the stream position where it starts.
  Chunk* cache_chunk_ = nullptr;
  int32_t cache_start_ = 0;
  int32_t position_ = 0;
  int32_t capacity_ = 0;
  int32_t size_ = 0;
};

}  // namespace varkit
