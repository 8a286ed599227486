// SquishBase: what Open mends of a run that stopped in the middle of a
// change (squish_chains.cc gives the order that makes this all a stop can
// leave):
//   - the free chain, walked from free_frame, ends at the first link to
//     anything but a free frame (or a loop), its back links follow its
//     forward links, and last_free_frame is its end;
//   - num_msg and high_msg are the index's record count, uid lies above
//     every UMSGID of the index, and end_frame is the data file's size;
//   - the message chain follows the index exactly, where it differs only by
//     one frame that no index record holds (a kill or a new message cut
//     short); that frame's kill is finished: it joins the free chain.
// The index is the authority: it is what the navigation reads, and it is
// changed at the one point where a message comes, goes or moves.  The
// message chain is looked at only where a cheap sign says a change did not
// finish (the counters, end_frame, the chain's ends against the first and
// last index records).  A message moved into a free frame, stopped between
// its index record and its neighbours' links, leaves no such sign unless it
// is the first or the last: the chain then still reaches the old frame,
// which holds the message as it was, until the message is written or
// killed again.  Anything else
// (two frames amiss, an index record that is not a message of its UMSGID)
// is damage of another kind and stays as it is.
#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "common/coding.h"
#include "formats/squish/squish_base.h"

namespace varkit {
namespace {

// Repairs are bounded work: an area this large is left to maintenance tools.
constexpr int32_t kMaxRepairRecords = 4 * 1024 * 1024;

}  // namespace

bool SquishBase::FreeChainMended() {
  Data().Reset();
  const int64_t size = Data().GetSize();
  const int64_t max_frames = (size - kSquishBaseHeaderSize) / kSquishFrameHeaderSize + 1;
  std::set<int32_t> seen;
  int32_t prev = 0;
  bool changed = false;
  for (int32_t offset = Header().free_frame; offset != 0;) {
    SquishFrameHeader h;
    const bool usable = static_cast<int64_t>(seen.size()) < max_frames &&
                        seen.count(offset) == 0 && ReadLinkedFrame(offset, h) &&
                        h.frame_type == kSquishFrameFree;
    if (!usable) {
      // Cut the chain before the link that leads astray.
      if (prev == 0) {
        Header().free_frame = 0;
      } else {
        PointLink(prev, true, 0);
      }
      changed = true;
      break;
    }
    if (h.prev_frame != prev) {
      h.prev_frame = prev;
      WriteFrameHeader(offset, h);
      changed = true;
    }
    seen.insert(offset);
    prev = offset;
    offset = h.next_frame;
  }
  if (Header().last_free_frame != prev) {
    Header().last_free_frame = prev;
    changed = true;
  }
  Data().Reset();
  return changed;
}

bool SquishBase::MessageChainLooksWhole(int32_t count) {
  // A frame appended by a change that did not finish lies past end_frame.
  Data().Reset();
  if (Header().num_msg != count || Header().end_frame != Data().GetSize()) return false;
  if (count == 0) return Header().begin_frame == 0 && Header().last_frame == 0;
  SquishIndexRecord first;
  SquishIndexRecord last;
  ReadIndexRecord(0, first);
  ReadIndexRecord((count - 1) * kSquishIndexRecordSize, last);
  Index().Reset();
  SquishFrameHeader head;
  SquishFrameHeader tail;
  return first.ofs == Header().begin_frame && last.ofs == Header().last_frame &&
         last.umsgid < Header().uid &&
         ReadLinkedFrame(first.ofs, head) && head.prev_frame == 0 &&
         ReadLinkedFrame(last.ofs, tail) && tail.next_frame == 0;
}

void SquishBase::MendMessageChain(int32_t count) {
  Header().num_msg = count;
  Header().high_msg = count;
  Data().Reset();
  const int32_t size = Data().GetSize();
  if (size >= kSquishBaseHeaderSize) Header().end_frame = size;
  if (count > kMaxRepairRecords) return;
  std::vector<int32_t> order(static_cast<size_t>(count));
  std::vector<SquishFrameHeader> frames(static_cast<size_t>(count));
  Index().Seek(0);
  for (int32_t k = 0; k < count; ++k) {
    uint8_t raw[kSquishIndexRecordSize];
    Index().Read(raw, sizeof raw);
    SquishIndexRecord r;
    DecodeIndexRecord(raw, r);
    order[static_cast<size_t>(k)] = r.ofs;
    // A new message's record can reach the file before the uid it took.
    if (r.umsgid >= Header().uid && r.umsgid < INT32_MAX) Header().uid = r.umsgid + 1;
    // Each record must be a message frame carrying the record's UMSGID.
    SquishFrameHeader& f = frames[static_cast<size_t>(k)];
    uint8_t header_raw[kSquishMessageHeaderSize];
    if (Index().Status != kStreamOk || !ReadLinkedFrame(r.ofs, f) ||
        f.frame_type != kSquishFrameMessage) {
      Index().Reset();
      return;
    }
    Data().Read(header_raw, sizeof header_raw);
    if (Data().Status != kStreamOk ||
        static_cast<int32_t>(DecodeFixed32(header_raw + 214)) != r.umsgid) {
      Index().Reset();
      return;
    }
  }
  Index().Reset();
  const std::set<int32_t> held(order.begin(), order.end());
  if (held.size() != order.size()) return;

  // The frames the chain reaches that no record holds: forward from
  // begin_frame, and through every link and end of the held frames.
  std::set<int32_t> strays;
  auto note = [&](int32_t offset) {
    if (offset != 0 && held.count(offset) == 0) strays.insert(offset);
  };
  note(Header().begin_frame);
  note(Header().last_frame);
  for (const SquishFrameHeader& f : frames) {
    note(f.prev_frame);
    note(f.next_frame);
  }
  const size_t max_steps = order.size() + 2;
  size_t steps = 0;
  for (int32_t offset = Header().begin_frame; offset != 0 && steps < max_steps; ++steps) {
    SquishFrameHeader f;
    if (!ReadLinkedFrame(offset, f) || f.frame_type != kSquishFrameMessage) break;
    note(offset);
    offset = f.next_frame;
  }
  if (strays.size() > 1) return;
  SquishFrameHeader stray;
  const int32_t stray_offset = strays.empty() ? 0 : *strays.begin();
  if (stray_offset != 0 &&
      (!ReadLinkedFrame(stray_offset, stray) || stray.frame_type != kSquishFrameMessage)) {
    return;
  }

  // A stop leaves links amiss only where they lead to the stray frame
  // (the base header's ends aside, which are written last): a held frame
  // linked to another held frame out of order is damage of another kind.
  auto prev_of = [&](size_t k) { return k == 0 ? 0 : order[k - 1]; };
  auto next_of = [&](size_t k) { return k + 1 == order.size() ? 0 : order[k + 1]; };
  for (size_t k = 0; k < order.size(); ++k) {
    const SquishFrameHeader& f = frames[k];
    const bool prev_ok = f.prev_frame == prev_of(k) || (stray_offset != 0 && f.prev_frame == stray_offset);
    const bool next_ok = f.next_frame == next_of(k) || (stray_offset != 0 && f.next_frame == stray_offset);
    if (!prev_ok || !next_ok) return;
  }

  // The chain follows the index; the stray frame still claims its place
  // until it is free, so every link always points at a message frame.
  for (size_t k = 0; k < order.size(); ++k) {
    SquishFrameHeader& f = frames[k];
    if (f.prev_frame == prev_of(k) && f.next_frame == next_of(k)) continue;
    f.prev_frame = prev_of(k);
    f.next_frame = next_of(k);
    WriteFrameHeader(order[k], f);
  }
  Header().begin_frame = order.empty() ? 0 : order.front();
  Header().last_frame = order.empty() ? 0 : order.back();
  if (stray_offset != 0) {
    WriteBaseHeader(true);
    FreeFrame(stray, stray_offset);
  }
}

void SquishBase::RepairAfterStop() {
  const int32_t count = IndexRecordCount();
  bool changed = FreeChainMended();
  if (!MessageChainLooksWhole(count)) {
    MendMessageChain(count);
    changed = true;
  }
  if (changed) WriteBaseHeader(true);
  Data().Reset();
  Index().Reset();
}

}  // namespace varkit
