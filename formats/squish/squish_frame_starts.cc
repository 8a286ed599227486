/*
 * Turns a frame's offset into its number in the walk and back, trading memory for a few header
 * reads. Add and Finish lay down the marks in file order; Ordinal and Offset then start from a
 * mark, or from the cursor they share, and Step reads headers up to the target. Finish must come
 * before a search, as end_ bounds both walks.
 */
#include "formats/squish/squish_frame_starts.h"

#include <algorithm>
#include <cstdint>

#include "common/coding.h"
#include "formats/squish/squish_files.h"

namespace varkit {

bool ReadSquishFrameLength(Stream& data, int64_t offset, int32_t& frame_length) {
  if (offset < kSquishBaseHeaderSize || offset > INT32_MAX) return false;
  uint8_t raw[kSquishFrameHeaderSize];
  data.Reset();
  data.Seek(static_cast<int32_t>(offset));
  data.Read(raw, sizeof raw);
  const bool read = data.Status == kStreamOk;
  data.Reset();
  if (!read || DecodeFixed32(raw) != kSquishFrameId) return false;
  frame_length = static_cast<int32_t>(DecodeFixed32(raw + 12));
  return frame_length >= 0;
}

void SquishFrameStarts::Add(int32_t offset) {
  // One frame can be the mark of several blocks: with frames at 300 and 40000, block 0 gets 300
  // and blocks 1 and 2 both get 40000.
  while (static_cast<int64_t>(blocks_.size()) * kBlock <= offset) {
    blocks_.push_back({static_cast<int32_t>(count_), offset});
  }
  ++count_;
}

void SquishFrameStarts::Finish(int64_t walk_end) {
  end_ = walk_end;
  // Blocks behind the last frame get the end as their mark, so each offset below end_ has an entry
  // in blocks_.
  while (static_cast<int64_t>(blocks_.size()) * kBlock <= walk_end) {
    blocks_.push_back({static_cast<int32_t>(count_), static_cast<int32_t>(walk_end)});
  }
}

bool SquishFrameStarts::Step(Stream& data, Mark& at, int64_t offset, int64_t ordinal) const {
  while (at.offset < offset && at.ordinal < ordinal) {
    int32_t frame_length = 0;
    if (at.ordinal >= count_ || !ReadSquishFrameLength(data, at.offset, frame_length)) return false;
    const int64_t next = int64_t{at.offset} + kSquishFrameHeaderSize + frame_length;
    // A changed length must not lead the walk past the end it had.
    if (next > end_) return false;
    at = {at.ordinal + 1, static_cast<int32_t>(next)};
  }
  return true;
}

int64_t SquishFrameStarts::Ordinal(Stream& data, int64_t offset) {
  if (offset < kSquishBaseHeaderSize || offset >= end_) return -1;
  Mark at = blocks_[static_cast<size_t>(offset / kBlock)];
  // Searches in file order (the index of a sound area, the walks here)
  // carry on from the last one.
  if (have_cursor_ && cursor_.offset >= at.offset && cursor_.offset <= offset) at = cursor_;
  if (!Step(data, at, offset, count_)) return -1;
  cursor_ = at;
  have_cursor_ = true;
  // An offset inside a frame was stepped over, so at stands behind it.
  return at.offset == offset && at.ordinal < count_ ? at.ordinal : -1;
}

int64_t SquishFrameStarts::Offset(Stream& data, int64_t ordinal) {
  if (ordinal < 0 || ordinal >= count_) return -1;
  // The last block whose first frame comes at or before it.
  const auto after = std::upper_bound(blocks_.begin(), blocks_.end(), ordinal,
                                      [](int64_t n, const Mark& m) { return n < m.ordinal; });
  // Block 0 holds ordinal 0, so there is an entry before after.
  Mark at = *(after - 1);
  if (have_cursor_ && cursor_.ordinal >= at.ordinal && cursor_.ordinal <= ordinal) at = cursor_;
  if (!Step(data, at, end_, ordinal)) return -1;
  cursor_ = at;
  have_cursor_ = true;
  return at.ordinal == ordinal ? at.offset : -1;
}

}  // namespace varkit
