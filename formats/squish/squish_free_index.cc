/*
 * Answers first-fit searches over a chain of free frames from memory and notices when writes make
 * that copy stale. Frames stand in chain order in frames_, where a taken one stays as a gap with
 * offset 0; per-block maxima and live counts let searches skip whole blocks, and sorted_ finds
 * frames by offset. Begin, Add and Finish build it, Remove and Append follow the chain, and
 * NoteWrite and NoteHeaderWrite either advance the write count or drop everything.
 */
#include "formats/squish/squish_free_index.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "formats/squish/squish_files.h"

namespace varkit {
namespace {

// Shared by all indexes of the process, and read anew at each Full().
std::atomic<size_t> limit{SquishFreeIndex::kMaxFrames};

}  // namespace

void SquishFreeIndex::SetLimit(size_t frames) { limit = std::min(frames, kMaxFrames); }
size_t SquishFreeIndex::Limit() { return limit; }

void SquishFreeIndex::Drop() {
  valid_ = false;
  frames_.clear();
  block_max_.clear();
  block_live_.clear();
  sorted_.clear();
  live_ = 0;
  rest_ = 0;
  chosen_ = -1;
  ExpectNoLinks();
}

// Drop keeps the vectors' capacity for the next build; here none is to follow, so the memory is
// offered back.
void SquishFreeIndex::Refuse() {
  Drop();
  refused_ = true;
  frames_.shrink_to_fit();
  block_max_.shrink_to_fit();
  block_live_.shrink_to_fit();
  sorted_.shrink_to_fit();
}

void SquishFreeIndex::Begin() { Drop(); }

bool SquishFreeIndex::Add(int32_t offset, int32_t length) {
  if (Full()) return false;
  Push(offset, length);
  return true;
}

void SquishFreeIndex::Push(int32_t offset, int32_t length) {
  if (frames_.size() % kBlock == 0) {
    // The lowest value lets the first length become the maximum, whatever it is.
    block_max_.push_back(INT32_MIN);
    block_live_.push_back(0);
  }
  frames_.push_back({offset, length});
  block_max_.back() = std::max(block_max_.back(), length);
  ++block_live_.back();
  ++live_;
}

void SquishFreeIndex::Finish(uint64_t frame_writes) {
  // Add leaves sorted_ alone, so a build sorts once instead of inserting frame by frame.
  sorted_.assign(frames_.begin(), frames_.end());
  std::sort(sorted_.begin(), sorted_.end(), ByOffset);
  writes_seen_ = frame_writes;
  valid_ = true;
}

ptrdiff_t SquishFreeIndex::LiveAtOrAfter(size_t place) const {
  while (place < frames_.size()) {
    const size_t block = place / kBlock;
    if (block_live_[block] == 0) {
      // No frame is left here, so go on at the next block's start: from place 70 to 128.
      place = (block + 1) * kBlock;
      continue;
    }
    if (frames_[place].offset != 0) return static_cast<ptrdiff_t>(place);
    ++place;
  }
  return -1;
}

ptrdiff_t SquishFreeIndex::LiveBefore(size_t place) const {
  while (place > 0) {
    // place is exclusive: from 128 the search looks at block 1, whose last place is 127.
    const size_t block = (place - 1) / kBlock;
    if (block_live_[block] == 0) {
      place = block * kBlock;
      continue;
    }
    --place;
    if (frames_[place].offset != 0) return static_cast<ptrdiff_t>(place);
  }
  return -1;
}

int32_t SquishFreeIndex::Head() const {
  const ptrdiff_t p = LiveAtOrAfter(0);
  return p < 0 ? 0 : OffsetAt(p);
}

int32_t SquishFreeIndex::Tail() const {
  const ptrdiff_t p = LiveBefore(frames_.size());
  return p < 0 ? 0 : OffsetAt(p);
}

int32_t SquishFreeIndex::Before(ptrdiff_t place) const {
  const ptrdiff_t p = LiveBefore(static_cast<size_t>(place));
  return p < 0 ? 0 : OffsetAt(p);
}

int32_t SquishFreeIndex::After(ptrdiff_t place) const {
  const ptrdiff_t p = LiveAtOrAfter(static_cast<size_t>(place) + 1);
  // The last held frame links to the part of the chain not held, if there is one.
  return p < 0 ? rest_ : OffsetAt(p);
}

ptrdiff_t SquishFreeIndex::FirstFit(int32_t needed, int64_t size) const {
  for (size_t block = 0; block < block_max_.size(); ++block) {
    // The maximum covers live frames only, so a block of gaps is passed over. One that gets
    // through may still give nothing, when its long frames end beyond size.
    if (block_max_[block] < needed) continue;
    const size_t end = std::min(frames_.size(), (block + 1) * kBlock);
    for (size_t i = block * kBlock; i < end; ++i) {
      const Frame& f = frames_[i];
      if (f.offset != 0 && f.length >= needed &&
          int64_t{f.offset} + kSquishFrameHeaderSize + f.length <= size) {
        return static_cast<ptrdiff_t>(i);
      }
    }
  }
  return -1;
}

const SquishFreeIndex::Frame* SquishFreeIndex::Held(int32_t offset) const {
  const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), Frame{offset, 0}, ByOffset);
  // The pointer leads into sorted_ and holds only until that vector changes.
  return at != sorted_.end() && at->offset == offset ? &*at : nullptr;
}

void SquishFreeIndex::RefreshBlock(size_t block) {
  const size_t end = std::min(frames_.size(), (block + 1) * kBlock);
  int32_t longest = INT32_MIN;
  for (size_t i = block * kBlock; i < end; ++i) {
    if (frames_[i].offset != 0) longest = std::max(longest, frames_[i].length);
  }
  block_max_[block] = longest;
}

void SquishFreeIndex::Remove(ptrdiff_t place) {
  // A compaction below renumbers the places, so an earlier choice cannot stand.
  chosen_ = -1;
  Frame& f = frames_[static_cast<size_t>(place)];
  // The search needs the frame's offset, so it comes before the offset is set to 0.
  const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), f, ByOffset);
  if (at != sorted_.end() && at->offset == f.offset) sorted_.erase(at);
  f.offset = 0;
  const size_t block = static_cast<size_t>(place) / kBlock;
  --block_live_[block];
  // The frame taken may have been the longest; a maximum left too high would cost needless scans
  // of the block.
  RefreshBlock(block);
  --live_;
  // Frames taken stay as gaps until they outnumber an eighth of the rest.
  if (frames_.size() - live_ > live_ / 8 + kBlock) Compact();
}

bool SquishFreeIndex::Append(int32_t offset, int32_t length) {
  chosen_ = -1;
  if (!Add(offset, length)) return false;
  const Frame f{offset, length};
  sorted_.insert(std::upper_bound(sorted_.begin(), sorted_.end(), f, ByOffset), f);
  return true;
}

// Closes the gaps without changing the chain order, but places held from before no longer fit.
// With 800 frames live, Remove calls this at the 165th gap (800 / 8 + 64 = 164 are allowed).
// sorted_ holds no gaps and stays as it is.
void SquishFreeIndex::Compact() {
  std::vector<Frame> kept;
  kept.reserve(live_);
  for (const Frame& f : frames_) {
    if (f.offset != 0) kept.push_back(f);
  }
  frames_.clear();
  block_max_.clear();
  block_live_.clear();
  live_ = 0;
  for (const Frame& f : kept) Push(f.offset, f.length);
}

void SquishFreeIndex::ExpectLinks(int32_t first, int32_t second) {
  expected_[0] = first;
  expected_[1] = second;
}

// A header overlaps the range if it starts less than its own size before it and ahead of its end:
// for 10 bytes at 1000, those starting from 973 to 1009.
bool SquishFreeIndex::Touches(int64_t offset, int64_t length, int32_t except) const {
  // Headers starting up to 27 bytes before the range reach into it.
  auto at = std::upper_bound(sorted_.begin(), sorted_.end(), offset - kSquishFrameHeaderSize,
                             [](int64_t o, const Frame& held) { return o < held.offset; });
  for (; at != sorted_.end() && at->offset < offset + length; ++at) {
    if (at->offset != except) return true;
  }
  return false;
}

void SquishFreeIndex::NoteWrite(uint64_t frame_writes, int64_t offset, int64_t length, bool ok) {
  if (!valid_) return;
  // The count must go up by exactly one. If 7 was seen and 9 comes, write 8 was never told and may
  // have changed a held header.
  if (!ok || frame_writes != writes_seen_ + 1 || Touches(offset, length, 0)) {
    Drop();
    return;
  }
  writes_seen_ = frame_writes;
}

void SquishFreeIndex::NoteHeaderWrite(uint64_t frame_writes, int32_t offset, uint16_t frame_type,
                                      int32_t frame_length, bool ok) {
  if (!valid_) return;
  const Frame* held = Held(offset);
  const bool expected = offset == expected_[0] || offset == expected_[1];
  // A held header that was not announced takes the ordinary path too, where it touches itself and
  // the index is dropped.
  if (held == nullptr || !expected) {
    NoteWrite(frame_writes, offset, kSquishFrameHeaderSize, ok);
    return;
  }
  // A link of a held frame: the frame must stay the free frame it was.
  if (!ok || frame_writes != writes_seen_ + 1 || frame_type != kSquishFrameFree ||
      held->length != frame_length ||
      Touches(offset, kSquishFrameHeaderSize, offset)) {
    Drop();
    return;
  }
  // Nothing else to update: links are not stored but follow from the order of frames_.
  writes_seen_ = frame_writes;
}

}  // namespace varkit
