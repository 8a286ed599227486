// The free chain of a Squish area held in memory for the first-fit search of
// a new frame, so that a write does not read the header of every free frame
// before the one it takes.
//
// The index holds each free frame's offset and frame_length, in chain order,
// and is true to the file only as a copy of what this process read and
// wrote: it is built by one walk of the chain (headers only) when a frame is
// first needed, and every write of this process into the data file is told
// to it (SquishArea::frame_writes counts them).  A write it is told of that
// covers a frame header it holds, other than the links the chain operations
// change, a write that fails, or a write it is not told of at all, makes it
// forget everything; it is built again when next needed.  A chain it cannot
// hold as it is (a link astray, back links that do not follow the forward
// ones, ends that disagree with the base header) is never held: the search
// then walks the chain on disk, frame by frame.  Of a chain longer than its
// bound it holds the first frames, and the search walks the rest on disk
// only where none of them fits.
//
// Taking a frame from it, the caller still reads that frame's header from
// the file and checks it against the index (frame_length and both links):
// the bytes the search decides on are the file's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varkit {

class SquishFreeIndex {
 public:
  // At most this many free frames are held: about 1 MiB with the tombstones
  // and the sorted offsets.
  static constexpr size_t kMaxFrames = 65536;

  // How many frames an index holds at most (0: none is built), for tests
  // that compare the search with and without it, or with a short one.
  static void SetLimit(size_t frames);
  static size_t Limit();

  // Whether the index holds the chain: built, and every data-file write
  // since (frame_writes of them) told to it.
  bool InSync(uint64_t frame_writes) const { return valid_ && writes_seen_ == frame_writes; }
  // Whether a chain may be held at all (false after a failed build, until
  // the area closes).
  bool Refused() const { return refused_; }

  // Forgets everything; built again when next needed.
  void Drop();
  // Forgets everything, for good: the chain is not one the index can hold.
  void Refuse();

  // Building: Begin, Add each frame of the chain in order (false when the
  // bound is reached), then Finish with the writes counted so far.
  void Begin();
  bool Add(int32_t offset, int32_t length);
  void Finish(uint64_t frame_writes);

  // Where the chain goes on behind the last frame held: 0 when the index
  // holds it whole.
  int32_t Rest() const { return rest_; }
  void SetRest(int32_t offset) { rest_ = offset; }

  bool Empty() const { return live_ == 0; }
  size_t Size() const { return live_; }
  bool Full() const { return live_ >= Limit(); }
  // The first and the last frame held (0 when none).
  int32_t Head() const;
  int32_t Tail() const;

  // The place of the first frame (in chain order) of at least `needed`
  // bytes whose body ends inside a file of `size` bytes, or -1.
  ptrdiff_t FirstFit(int32_t needed, int64_t size) const;
  int32_t OffsetAt(ptrdiff_t place) const { return frames_[static_cast<size_t>(place)].offset; }
  int32_t LengthAt(ptrdiff_t place) const { return frames_[static_cast<size_t>(place)].length; }
  // The offsets of the frames before and after the one at place (0 when
  // none, Rest() after the last one): what its links must hold.
  int32_t Before(ptrdiff_t place) const;
  int32_t After(ptrdiff_t place) const;
  bool Holds(int32_t offset) const { return Held(offset) != nullptr; }

  // The search's choice, kept for the TakeFreeFrame that follows it: the
  // place of the frame at offset, or -1 when the index changed since.
  void Chose(ptrdiff_t place) { chosen_ = place; }
  ptrdiff_t ChosenPlace(int32_t offset) const {
    return chosen_ >= 0 && OffsetAt(chosen_) == offset ? chosen_ : -1;
  }

  // The frame at place leaves the chain / a frame joins its end (false when
  // the bound is reached).
  void Remove(ptrdiff_t place);
  bool Append(int32_t offset, int32_t length);

  // The chain operations announce the held frames whose links they are
  // about to set (at most two), and clear that when done.
  void ExpectLinks(int32_t first, int32_t second);
  void ExpectNoLinks() { expected_[0] = expected_[1] = 0; }

  // A write of `length` bytes at `offset` into the data file, counted as
  // the frame_writes'th; ok when it landed whole.  A frame header write
  // passes its frame_type and frame_length.
  void NoteWrite(uint64_t frame_writes, int64_t offset, int64_t length, bool ok);
  void NoteHeaderWrite(uint64_t frame_writes, int32_t offset, uint16_t frame_type,
                       int32_t frame_length, bool ok);

 private:
  struct Frame {
    int32_t offset;  // 0: the frame has left the chain
    int32_t length;
  };
  static constexpr size_t kBlock = 64;
  static bool ByOffset(const Frame& a, const Frame& b) { return a.offset < b.offset; }

  const Frame* Held(int32_t offset) const;

  // Whether a header the index holds, other than `except`, has bytes in
  // [offset, offset + length).
  bool Touches(int64_t offset, int64_t length, int32_t except) const;
  void Push(int32_t offset, int32_t length);
  void Compact();
  void RefreshBlock(size_t block);
  ptrdiff_t LiveAtOrAfter(size_t place) const;
  ptrdiff_t LiveBefore(size_t place) const;

  bool valid_ = false;
  bool refused_ = false;
  uint64_t writes_seen_ = 0;
  std::vector<Frame> frames_;          // chain order, with the frames taken
  std::vector<int32_t> block_max_;     // longest frame_length of each block
  std::vector<uint16_t> block_live_;   // frames still on the chain per block
  std::vector<Frame> sorted_;          // the frames held, by offset
  size_t live_ = 0;
  int32_t rest_ = 0;
  int32_t expected_[2] = {0, 0};
  ptrdiff_t chosen_ = -1;
};

}  // namespace varkit
