// A structural check of a Squish area on disk, for tests and diagnosis.
//
// It reads the data and index files without locking them and reports every
// broken rule it finds:
//   - the base header's num_msg (and high_msg) equal the index's record count;
//     a record that repeats the one before it (frame and UMSGID) is a hole
//     a kill leaves while the area is open (squish_index_holes.cc), which
//     every reader passes over, and is not counted;
//   - index records are in ascending UMSGID order and uid is above every one;
//   - the message chain, walked from begin_frame, visits exactly the frames
//     of the index records, in index order, ending at last_frame;
//   - the free chain, walked from free_frame, ends at last_free_frame and
//     holds only free frames;
//   - every link is mutual (a frame's prev_frame is the frame before it);
//   - no frame lies on both chains or twice on one; the frames of the two
//     chains cover every byte after the base header, without overlapping
//     ("N bytes at X belong to no frame" where they do not); every frame
//     lies inside the file, and end_frame is the file's size;
//   - every message frame's lengths agree (msg_length <= frame_length,
//     clen in range), its header carries the record's UMSGID, and the
//     record's hash is the SquishHash of its recipient (the top bit, which
//     some writers leave set, aside).
#pragma once

#include <string>
#include <vector>

namespace varkit {

// Problems of the area at base path P (as SquishBasePath gives it, or any
// path that SquishBasePath turns into it); empty when the area is sound.
std::vector<std::string> CheckSquishArea(const std::string& path);

// The weaker rules that hold at every moment, also in the middle of a
// change or after a run stopped there: nothing points at a frame that is
// not what it claims to be.  Every index record is a message frame of its
// UMSGID and recipient hash with sound lengths; each chain, followed
// forward from its head, reaches only frames of its kind and ends; each
// tail field names a frame of its chain's kind.  The counters, the back
// links and frames that a chain holds but the index does not are left to
// the next Open (a message chain so followed may hold one message more).
std::vector<std::string> CheckSquishReadable(const std::string& path);

// The rules above as far as they hold right after a write that landed only
// in part (a kill at a page boundary, a full disk): besides, an index
// record may be what a move of the records cut there leaves (see
// IsCutMoveLeftover; readers meet a message twice, or a damaged frame) or
// a hole's write cut after its frame field, and
// a chain link may lead to no frame at all (its bytes half old, half new),
// where a reader stops.  The next Open mends both.
std::vector<std::string> CheckSquishReadableAfterCut(const std::string& path);

}  // namespace varkit
