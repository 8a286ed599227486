// SquishBase: the two frame chains and the free-frame search.
//
// Every change is ordered so that a run stopped between any two writes
// leaves nothing pointing at a frame that is not what it claims to be: a
// frame is written whole (header with its final links, then body) before a
// neighbour or the base header points at it; a frame leaves a chain (its
// neighbours and the base header's ends let go of it) before it changes
// kind; a frame that turns free is marked free before the free chain's last
// frame links to it.  What a stop between two writes can leave is a frame
// on no chain, a chain end in the base header one frame short, or a frame
// still on the message chain although its index record is gone; a stop
// inside a write can leave a link or an index record half old, half new.
// The base header carries the change mark meanwhile, and Open mends all of
// these (squish_repair.cc).
//
// The chains are trusted only as far as they look sound: a neighbour that
// is not a frame of the chain's kind, or that is the frame itself, counts
// as no neighbour (nothing is written into it), and the free-chain search
// gives up after as many steps as the data file could hold frames, so a
// looping chain ends it.
//
// The search takes the first free frame that fits, in chain order, from the
// area's index of the free chain where that holds the chain
// (squish_free_index.h), else by walking the chain on disk; both choose the
// same frame.  FreeFrame and TakeFreeFrame keep the index in step with the
// chain they change, and check the ends they leave against it.
#include <cstddef>
#include <cstdint>

#include "formats/squish/squish_base.h"
#include "formats/squish/squish_free_index.h"

namespace varkit {

bool SquishBase::ReadLinkedFrame(int32_t offset, SquishFrameHeader& header) {
  return ReadFrameHeader(offset, header) && header.id == kSquishFrameId;
}

int32_t SquishBase::Neighbour(int32_t offset, int32_t self, uint16_t type) {
  SquishFrameHeader h;
  if (offset == self || !ReadLinkedFrame(offset, h) || h.frame_type != type) return 0;
  return offset;
}

void SquishBase::PointLink(int32_t offset, bool forward, int32_t target) {
  SquishFrameHeader h;
  if (!ReadLinkedFrame(offset, h)) return;
  (forward ? h.next_frame : h.prev_frame) = target;
  WriteFrameHeader(offset, h);
}

void SquishBase::SetChainEnds(const SquishFrameHeader& header, int32_t& head, int32_t& tail,
                              int32_t self) {
  if (header.next_frame == 0) tail = self;
  if (header.prev_frame == 0) head = self;
}

void SquishBase::UnlinkFrame(const SquishFrameHeader& header, int32_t self, uint16_t type,
                             int32_t& head, int32_t& tail) {
  const int32_t prev = header.prev_frame == self ? 0 : Neighbour(header.prev_frame, self, type);
  const int32_t next = header.next_frame == self ? 0 : Neighbour(header.next_frame, self, type);
  // The back link first: a stop between the two writes leaves the forward
  // chain, which readers and the free-frame search follow, as it was.
  if (next != 0) {
    PointLink(next, false, prev);
  } else {
    tail = prev;
  }
  if (prev != 0) {
    PointLink(prev, true, next);
  } else {
    head = next;
  }
}

void SquishBase::LinkInto(const SquishFrameHeader& header, int32_t self, int32_t& head,
                          int32_t& tail) {
  if (header.next_frame != 0) PointLink(header.next_frame, false, self);
  if (header.prev_frame != 0) PointLink(header.prev_frame, true, self);
  SetChainEnds(header, head, tail, self);
}

bool SquishBase::FreeFrame(SquishFrameHeader header, int32_t self) {
  SquishFreeIndex& index = area_->free_index;
  // The index follows a frame joining the end of the chain it holds; of a
  // chain it holds only the first frames of, the end is not its own.
  const bool follow = FreeIndexHoldsChain() && !index.Holds(self);
  if (!follow && index.Holds(self)) index.Drop();
  const bool whole = follow && index.Rest() == 0;
  if (whole) index.ExpectLinks(index.Tail(), 0);
  header.frame_type = kSquishFrameFree;
  header.next_frame = 0;
  header.prev_frame = Neighbour(Header().last_free_frame, self, kSquishFrameFree);
  const bool ok = WriteFrameHeader(self, header);
  if (ok) {
    int32_t tail = Header().last_free_frame;
    LinkInto(header, self, Header().free_frame, tail);
    Header().last_free_frame = tail;
  }
  index.ExpectNoLinks();
  if (!follow || !index.InSync(area_->frame_writes)) return ok;
  if (!ok || Header().last_free_frame != self) {
    index.Drop();
  } else if (!whole) {
    if (Header().free_frame != index.Head()) index.Drop();
  } else if (header.prev_frame != index.Tail() ||
             Header().free_frame != (index.Empty() ? self : index.Head())) {
    index.Drop();
  } else if (!index.Append(self, header.frame_length)) {
    index.SetRest(self);  // full: it holds the frames before this one
  }
  return ok;
}

bool SquishBase::TakeFreeFrame(const SquishFrameHeader& header, int32_t self) {
  SquishFreeIndex& index = area_->free_index;
  const ptrdiff_t place = index.InSync(area_->frame_writes) ? index.ChosenPlace(self) : -1;
  // The first frame behind the ones held: the last one held links past it.
  const bool takes_rest =
      place < 0 && FreeIndexHoldsChain() && !index.Empty() && self == index.Rest();
  bool last_held = false;
  if (place >= 0) {
    index.ExpectLinks(index.Before(place), index.After(place));
    last_held = index.Rest() != 0 && index.After(place) == index.Rest();
  } else if (takes_rest) {
    index.ExpectLinks(index.Tail(), 0);
  } else if (index.Holds(self)) {
    index.Drop();
  }
  const int32_t head = Header().free_frame;
  const int32_t tail = Header().last_free_frame;
  UnlinkFrame(header, self, kSquishFrameFree, Header().free_frame, Header().last_free_frame);
  // The base header must let go of the frame before it becomes a message.
  if (Header().free_frame == self) Header().free_frame = 0;
  if (Header().last_free_frame == self) Header().last_free_frame = 0;
  index.ExpectNoLinks();
  if (index.InSync(area_->frame_writes)) {
    if (place >= 0) {
      index.Remove(place);
      // Holding the first frames of a longer chain, it is read again once
      // half of them are gone, rather than walking ever more of the rest.
      if (last_held || !FreeIndexHoldsChain() ||
          (index.Rest() != 0 && index.Size() < SquishFreeIndex::Limit() / 2)) {
        index.Drop();
      }
    } else if (takes_rest) {
      // The chain ends at the last frame held, or goes on where this one did.
      if (Header().last_free_frame == index.Tail()) {
        index.Drop();
      } else {
        index.SetRest(header.next_frame);
        if (!FreeIndexHoldsChain()) index.Drop();
      }
    }
  }
  if (Header().free_frame == head && Header().last_free_frame == tail) return true;
  WriteBaseHeader();
  return Data().Status == kStreamOk;
}

bool SquishBase::FreeIndexHoldsChain() {
  const SquishFreeIndex& index = area_->free_index;
  return index.InSync(area_->frame_writes) && index.Head() == Header().free_frame &&
         (index.Rest() != 0 || index.Tail() == Header().last_free_frame);
}

bool SquishBase::PeekFreeFrame(int32_t offset, SquishFrameHeader& header) {
  if (offset < kSquishBaseHeaderSize) return false;
  uint8_t raw[kSquishFrameHeaderSize];
  Data().Reset();
  Data().Seek(offset);
  Data().Read(raw, sizeof raw);
  const bool read = Data().Status == kStreamOk;
  Data().Reset();
  if (!read) return false;
  DecodeFrameHeader(raw, header);
  return header.id == kSquishFrameId && header.frame_type == kSquishFrameFree;
}

bool SquishBase::FreeIndexReady(int64_t size) {
  SquishFreeIndex& index = area_->free_index;
  // An index file that is the data file changes frames behind its back.
  if (SquishFreeIndex::Limit() == 0 || !area_->separate_files || index.Refused()) return false;
  if (FreeIndexHoldsChain()) return true;
  // Built from the chain as it is, if it is whole: every frame free, each
  // one's back link naming the frame before it (which also ends a loop),
  // the last one the base header's.  Of a longer chain than it may hold,
  // the first frames.
  index.Begin();
  const int64_t max_frames = (size - kSquishBaseHeaderSize) / kSquishFrameHeaderSize + 1;
  int64_t steps = 0;
  int32_t prev = 0;
  int32_t offset = Header().free_frame;
  for (; offset != 0 && !index.Full(); ++steps) {
    SquishFrameHeader h;
    if (steps >= max_frames || !PeekFreeFrame(offset, h) || h.prev_frame != prev) {
      index.Refuse();
      return false;
    }
    index.Add(offset, h.frame_length);
    prev = offset;
    offset = h.next_frame;
  }
  if (offset == 0 && prev != Header().last_free_frame) {
    index.Refuse();
    return false;
  }
  index.SetRest(offset);
  index.Finish(area_->frame_writes);
  return true;
}

int32_t SquishBase::FindFreeFrame(int32_t needed, int32_t exclude, SquishFrameHeader& found) {
  Data().Reset();
  const int64_t size = Data().GetSize();
  SquishFreeIndex& index = area_->free_index;
  if (FreeIndexReady(size)) {
    // The excluded frame (the message's own) is no free frame of a chain
    // the index holds truly; should it be one, the walk decides.
    if (exclude == 0 || !index.Holds(exclude)) {
      const ptrdiff_t place = index.FirstFit(needed, size);
      if (place < 0) {
        // None of the frames held fits: the rest of the chain is walked.
        if (index.Rest() == 0) return 0;
        return WalkFreeChain(index.Rest(), static_cast<int64_t>(index.Size()), needed, exclude,
                             size, found);
      }
      // The frame's header as the file has it, which must be the one held.
      const int32_t offset = index.OffsetAt(place);
      SquishFrameHeader h;
      if (ReadLinkedFrame(offset, h) && h.frame_type == kSquishFrameFree &&
          h.frame_length == index.LengthAt(place) && h.prev_frame == index.Before(place) &&
          h.next_frame == index.After(place)) {
        index.Chose(place);
        found = h;
        return offset;
      }
    }
    index.Drop();
  }
  return WalkFreeChain(Header().free_frame, 0, needed, exclude, size, found);
}

int32_t SquishBase::WalkFreeChain(int32_t from, int64_t steps, int32_t needed, int32_t exclude,
                                  int64_t size, SquishFrameHeader& found) {
  const int64_t max_frames = (size - kSquishBaseHeaderSize) / kSquishFrameHeaderSize + 1;
  int32_t offset = from;
  for (; offset != 0 && steps < max_frames; ++steps) {
    SquishFrameHeader h;
    // A link to anything but a free frame ends the search: the chain is
    // broken there, and taking a message frame would overwrite a message.
    if (offset == exclude || !ReadLinkedFrame(offset, h) || h.frame_type != kSquishFrameFree) {
      return 0;
    }
    if (h.frame_length >= needed &&
        int64_t{offset} + kSquishFrameHeaderSize + h.frame_length <= size) {
      found = h;
      return offset;
    }
    offset = h.next_frame;
  }
  return 0;
}

}  // namespace varkit
