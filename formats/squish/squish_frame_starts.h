// Where a walk from frame to frame through a Squish data file found frames,
// in memory that does not grow with the number of frames: one mark for
// each 16 KiB block of the file (the first frame that starts at or after
// the block's start, and its number in the walk).  A frame is found again
// by walking from its block's mark through the frame headers in the file,
// which stays true while no frame's id or frame_length changes: no write
// changes them once the frame is in the file.
#pragma once

#include <cstdint>
#include <vector>

#include <varkit/stream.h>

namespace varkit {

class SquishFrameStarts {
 public:
  static constexpr int64_t kBlock = 16 * 1024;

  // The frames of the walk, in file order, then the walk's end.
  void Add(int32_t offset);
  void Finish(int64_t walk_end);

  int64_t Count() const { return count_; }
  int64_t End() const { return end_; }

  // The number in the walk of the frame that starts at offset; -1 where no
  // frame of the walk starts (also where the frame headers read on the way
  // are no longer what the walk found).
  int64_t Ordinal(Stream& data, int64_t offset);
  // Where frame `ordinal` (below Count()) starts; -1 where the frame
  // headers read on the way are no longer what the walk found.
  int64_t Offset(Stream& data, int64_t ordinal);

 private:
  struct Mark;
  // From at, frame by frame until the offset reaches `offset` or the
  // ordinal `ordinal`; false where a header read on the way is amiss.
  bool Step(Stream& data, Mark& at, int64_t offset, int64_t ordinal) const;

  struct Mark {
    int32_t ordinal = 0;
    int32_t offset = 0;
  };
  std::vector<Mark> blocks_;  // blocks_[b]: the first frame at or after b * kBlock
  Mark cursor_;               // where the last search ended, a frame start or the end
  bool have_cursor_ = false;
  int64_t count_ = 0;
  int64_t end_ = 0;
};

// The frame_length of the frame at offset, read from the file; false
// where no frame header with the frame id lies there.
bool ReadSquishFrameLength(Stream& data, int64_t offset, int32_t& frame_length);

}  // namespace varkit
