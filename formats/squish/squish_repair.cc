// SquishBase: what Open mends of a run that stopped in the middle of a
// change, even in the middle of one of its writes (a kill at a page
// boundary, a full disk or a file-size limit lands only a prefix of it).
//
// How a stop is recognised.  Before the first write of a change the base
// header gets the change mark (squish_files.h); it loses the mark when the
// last handle closes with every change finished.  An area opened with the
// mark is mended from its frames (SquishRepair below).  An area without it
// is trusted as far as a few cheap signs agree: the index holds whole
// records, num_msg and high_msg count them, end_frame is the data file's
// size, each chain's ends are frames of its kind that end it, the message
// chain's are the first and last index records, and uid lies above the last
// record.  That costs a fixed number of reads, whatever the area holds; only
// when a sign disagrees (an area that other software or an older version
// left half changed) is the area mended from its frames too.  So Open reads
// the whole area only after a stop.
//
// Mending from the frames.  Frames lie end to end from the base header on,
// and no write changes a frame's id or frame_length once the frame is in the
// file: a walk from frame to frame finds every frame, however the chains
// and the index were left.  Then
//   - the index: a record that a cut move of the records (a kill) left
//     behind, its first bytes those of the record after it and the rest
//     those of the one before it, or a repeat of the one before, is dropped;
//     a record that is no message frame of its UMSGID is rebuilt from the
//     message chain where the links around it name a frame that is; a
//     trailing piece of a record is cut off; hashes follow the recipients;
//   - the message chain is relinked to follow the index, which is the
//     authority (it is what readers see, and it changes at the one point
//     where a message comes, goes or moves); its ends are the first and the
//     last record;
//   - the free chain is cut at its first link astray, and its back links
//     follow its forward links;
//   - a frame appended only in part (the walk ends inside it) that nothing
//     reaches is cut off the file;
//   - every frame on neither chain (a kill or a move cut short, a frame that
//     left the free chain and was never linked in, one freed and never
//     linked into the free chain) joins the free chain, in file order;
//   - num_msg, high_msg, uid and end_frame follow the index and the file.
// Where the index cannot be made whole (a record no frame explains), the
// area holds damage of another kind: only the counters and the free chain
// are mended.  Frames past a walk that stops at damage something still
// points beyond are not known, and none of them is taken.  Without the
// mark, message frames that no record holds are freed only when there is
// one (what one change cut short leaves); several stay where they are, and
// so does the message chain.
//
// In memory that does not grow with the area.  The walk keeps a mark a
// 16 KiB block of the data file (squish_frame_starts.h), and a frame is
// found again from its block's mark; its headers are read from the file
// where a step needs them.  Which index records are kept, and which frames
// a record or the free chain holds, is a bit each.  The index is read in
// pieces, once for the leftovers and once to check the mended records
// (their frames' links and the index bytes to change noted on the way, up
// to a bound), and rewritten in place behind the reading, each piece over
// records already read.  The decisions are those of a repair that held it
// all.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "common/coding.h"
#include "formats/squish/squish_base.h"
#include "formats/squish/squish_frame_starts.h"
#include "formats/squish/squish_repair.h"
#include "formats/squish/squish_repair_bits.h"

namespace varkit {
namespace {

// Bounded work: an index larger than this is left to maintenance tools.
constexpr int32_t kMaxRepairIndexSize = 64 * 1024 * 1024;
// Index bytes per read or write, a whole number of records.
constexpr int32_t kIndexPiece = 32760;
static_assert(kIndexPiece % kSquishIndexRecordSize == 0);

size_t noted_limit = kSquishRepairNotedChanges;

// Reads count bytes at offset without setting an error code; false when the
// file does not hold them.
bool ReadAt(Stream& s, int64_t offset, uint8_t* bytes, uint16_t count) {
  s.Reset();
  if (offset < 0 || offset > INT32_MAX) return false;
  s.Seek(static_cast<int32_t>(offset));
  s.Read(bytes, count);
  const bool ok = s.Status == kStreamOk;
  s.Reset();
  return ok;
}

bool PeekFrame(Stream& data, int32_t offset, SquishFrameHeader& header) {
  uint8_t raw[kSquishFrameHeaderSize];
  if (offset < kSquishBaseHeaderSize || !ReadAt(data, offset, raw, sizeof raw)) return false;
  DecodeFrameHeader(raw, header);
  return header.id == kSquishFrameId;
}

// A chain's head and tail as a finished change leaves them: both 0, or
// frames of the chain's kind that begin and end it.
bool ChainEndsLookWhole(Stream& data, int32_t head, int32_t tail, uint16_t type) {
  if ((head == 0) != (tail == 0)) return false;
  if (head == 0) return true;
  SquishFrameHeader h;
  SquishFrameHeader t;
  return PeekFrame(data, head, h) && h.frame_type == type && h.prev_frame == 0 &&
         PeekFrame(data, tail, t) && t.frame_type == type && t.next_frame == 0;
}

// A frame as the repair found it, read from the file.
struct FoundFrame {
  int32_t offset = 0;
  int64_t ordinal = -1;  // its number in the walk; -1 past the walk's end
  SquishFrameHeader header;
  bool has_message_header = false;
  int32_t umsgid = 0;    // of its message header
  uint32_t to_hash = 0;  // SquishHash of its recipient
};

// The index file read front to back a piece at a time, into a buffer of
// its own: what it holds stays as read while the repair writes the file
// behind it.
class IndexPieces {
 public:
  IndexPieces(Stream& index, int64_t size)
      : index_(index), size_(size), bytes_(std::make_unique_for_overwrite<uint8_t[]>(kIndexPiece)) {}

  // The bytes from position on, count of them up to the end of the piece
  // or the file; null past the end or where the file could not be read.
  const uint8_t* At(int64_t position, int64_t& count) {
    if (position < start_ || position >= start_ + length_) {
      start_ = position / kIndexPiece * kIndexPiece;
      length_ = std::min<int64_t>(kIndexPiece, size_ - start_);
      if (position < 0 || length_ <= 0) {
        length_ = 0;
        return nullptr;
      }
      index_.Reset();
      index_.Seek(static_cast<int32_t>(start_));
      index_.Read(bytes_.get(), static_cast<uint16_t>(length_));
      const bool read = index_.Status == kStreamOk;
      index_.Reset();
      if (!read) {
        failed_ = true;
        length_ = 0;
        return nullptr;
      }
    }
    count = start_ + length_ - position;
    return bytes_.get() + (position - start_);
  }

  // Record k; null where the file holds no whole record there.  Pieces
  // hold whole records.
  const uint8_t* Record(int64_t k) {
    int64_t count = 0;
    const uint8_t* at = At(k * kSquishIndexRecordSize, count);
    return at != nullptr && count >= kSquishIndexRecordSize ? at : nullptr;
  }

  bool Failed() const { return failed_; }

 private:
  Stream& index_;
  const int64_t size_;
  std::unique_ptr<uint8_t[]> bytes_;
  int64_t start_ = 0;
  int64_t length_ = 0;
  bool failed_ = false;
};

// The records the repair keeps, front to back: the index's records whose
// bits are set.
class KeptRecords {
 public:
  KeptRecords(Stream& index, int64_t size, const SquishKeptBits& kept) : pieces_(index, size), kept_(kept) {}

  // False at the end, and where the index could not be read (Failed()).
  bool Next(SquishIndexRecord& r) {
    while (position_ < kept_.Size() && !kept_.Test(position_)) ++position_;
    if (position_ >= kept_.Size()) return false;
    const uint8_t* record = pieces_.Record(position_++);
    if (record == nullptr) {
      failed_ = true;
      return false;
    }
    DecodeIndexRecord(record, r);
    return true;
  }
  bool Failed() const { return failed_; }

 private:
  IndexPieces pieces_;
  const SquishKeptBits& kept_;
  int64_t position_ = 0;
  bool failed_ = false;
};

// What the repair needs to know of a list of records without holding it.
struct RecordsSeen {
  int64_t count = 0;
  int64_t walked = 0;  // records whose frame the walk found
  bool any_umsgid = false;
  int32_t top_umsgid = 0;  // the highest UMSGID below INT32_MAX
  int32_t top_frame = 0;   // the highest frame offset
  int32_t first_frame = 0;
  int32_t last_frame = 0;

  void Note(const SquishIndexRecord& r) {
    if (count == 0) first_frame = r.ofs;
    top_frame = count == 0 ? r.ofs : std::max(top_frame, r.ofs);
    last_frame = r.ofs;
    ++count;
    if (r.umsgid < INT32_MAX && (!any_umsgid || r.umsgid > top_umsgid)) {
      top_umsgid = r.umsgid;
      any_umsgid = true;
    }
  }
};

}  // namespace

void SetSquishRepairNotedLimit(size_t changes) { noted_limit = changes; }
size_t SquishRepairNotedLimit() { return noted_limit; }

// The repair holds no list that grows with the area: frames are found again
// through SquishFrameStarts and read from the file where needed, the index
// is read and rewritten piece by piece (in as many passes as the steps
// below need), and what it must remember of each frame or record is a bit.
class SquishRepair {
 public:
  SquishRepair(SquishBase& base, bool marked) : base_(base), marked_(marked) {}

  void Run() {
    Data().Reset();
    data_size_ = Data().GetSize();
    Data().Reset();
    if (data_size_ < kSquishBaseHeaderSize) return;
    // The mark first: a repair cut short is done again at the next open.
    if (!base_.MarkChange()) return;
    WalkFrames();
    claimed_.Resize(frames_.Count());
    const bool index_read = ReadIndexSize() && DropCutMoveLeftovers();
    bool sound = false;
    bool index_written = true;  // the index file holds the records kept
    if (index_read) {
      sound = MendedIndexIsSound();
      if (abandoned_) return;
      if (sound) {
        // Hashes follow the recipients.
        if (hashes_differ_) index_changed_ = true;
        final_ = mended_;
      } else {
        ClaimKeptFrames();
        final_ = kept_seen_;
      }
      if (abandoned_) return;
      if (index_changed_) index_written = WriteIndex(sound);
      if (abandoned_) return;
    }
    const int64_t unheld = message_frames_ - final_.walked;
    // Relinking follows the records the index file holds.
    const bool relink = sound && index_written && (marked_ || unheld <= 1);
    if (relink) RelinkMessageChain();
    if (abandoned_) return;
    MendFreeChain();
    if (relink) {
      CutPartialFrame();
      ReturnLostFrames();
    }
    if (abandoned_) return;
    SetCounters(index_read);
    base_.WriteBaseHeader(true);
    ok_ = ok_ && Data().Status == kStreamOk && Index().Status == kStreamOk;
    Data().Reset();
    Index().Reset();
    if (ok_) {
      base_.DropChangeMark();
      base_.WriteBaseHeader(true);
      Data().Reset();
    } else {
      // Not even the last handle's close takes the mark off.
      base_.area_->change_failed = true;
    }
  }

 private:
  Stream& Data() { return base_.Data(); }
  Stream& Index() { return base_.Index(); }
  SquishBaseHeader& Header() { return base_.Header(); }

  void Write(int32_t offset, const SquishFrameHeader& header) {
    ok_ = base_.WriteFrameHeader(offset, header) && ok_;
  }

  // A read that worked before failed: nothing more is written, and the
  // mark stays for the next open.
  void Abandon() {
    abandoned_ = true;
    ok_ = false;
    base_.area_->change_failed = true;
    Data().Reset();
    Index().Reset();
  }

  // Frame by frame from the base header on, up to the first bytes that are
  // no whole frame.
  void WalkFrames() {
    int64_t offset = kSquishBaseHeaderSize;
    uint8_t raw[kSquishFrameHeaderSize];
    while (offset + kSquishFrameHeaderSize <= data_size_) {
      if (!ReadAt(Data(), offset, raw, sizeof raw)) break;
      SquishFrameHeader header;
      DecodeFrameHeader(raw, header);
      if (header.id != kSquishFrameId || header.frame_length < 0 ||
          offset + kSquishFrameHeaderSize + header.frame_length > data_size_) {
        break;
      }
      frames_.Add(static_cast<int32_t>(offset));
      if (header.frame_type == kSquishFrameMessage) ++message_frames_;
      offset += kSquishFrameHeaderSize + header.frame_length;
    }
    walk_end_ = offset;
    frames_.Finish(walk_end_);
  }

  // The frame at offset as the file holds it now: one the walk found, or,
  // past the walk's end, one read there; false where no frame starts.
  bool Find(int64_t offset, FoundFrame& f) {
    f = FoundFrame();
    if (offset < walk_end_) {
      f.ordinal = frames_.Ordinal(Data(), offset);
      if (f.ordinal < 0) return false;
    }
    uint8_t raw[kSquishBothHeadersSize];
    const bool both = offset + kSquishBothHeadersSize <= data_size_;
    if (!ReadAt(Data(), offset, raw, both ? kSquishBothHeadersSize : kSquishFrameHeaderSize)) {
      return false;
    }
    f.offset = static_cast<int32_t>(offset);
    DecodeFrameHeader(raw, f.header);
    if (f.header.id != kSquishFrameId) return false;
    if (both && f.header.frame_length >= kSquishMessageHeaderSize) {
      const uint8_t* message = raw + kSquishFrameHeaderSize;
      f.has_message_header = true;
      f.umsgid = static_cast<int32_t>(DecodeFixed32(message + kSquishMessageUmsgidOffset));
      f.to_hash = SquishHash(message + kSquishMessageToOffset,
                             FixedTextLength(message + kSquishMessageToOffset, 36));
    }
    return true;
  }

  bool IsMessageOf(const SquishIndexRecord& r, FoundFrame& f) {
    return Find(r.ofs, f) && f.header.frame_type == kSquishFrameMessage && f.has_message_header &&
           f.umsgid == r.umsgid;
  }

  bool ReadIndexSize() {
    Index().Reset();
    index_size_ = Index().GetSize();
    Index().Reset();
    // An index that is the data file (a link) holds no records to mend
    // from; what the repair wrote there would land on frames.
    return index_size_ >= 0 && index_size_ <= kMaxRepairIndexSize && base_.area_->separate_files;
  }

  // Which records of the index are kept: every one but what a cut move of
  // the records (a kill), a closing up of holes cut short, or a hole's
  // write cut after its frame field left.
  bool DropCutMoveLeftovers() {
    IndexPieces raw(Index(), index_size_);
    const int64_t count = index_size_ / kSquishIndexRecordSize;
    // A record's first bytes alone: an append cut short.
    if (index_size_ % kSquishIndexRecordSize != 0) {
      index_changed_ = true;
      int64_t n = 0;
      if (raw.At(count * kSquishIndexRecordSize, n) == nullptr) return false;
    }
    uint8_t kept[kSquishIndexRecordSize];
    bool have_kept = false;
    uint8_t record[kSquishIndexRecordSize];
    uint8_t after[kSquishIndexRecordSize];
    if (count > 0) {
      const uint8_t* first = raw.Record(0);
      if (first == nullptr) return false;
      std::memcpy(after, first, sizeof after);
    }
    for (int64_t k = 0; k < count; ++k) {
      std::memcpy(record, after, sizeof record);
      const bool last = k + 1 == count;
      if (!last) {
        const uint8_t* next = raw.Record(k + 1);
        if (next == nullptr) return false;
        std::memcpy(after, next, sizeof after);
      }
      bool drop = false;
      if (have_kept) {
        drop = IsCutMoveLeftover(kept, record, last ? nullptr : after);
        if (!drop) {
          const int repeats = RepeatsKept(record);
          if (repeats < 0) return false;
          drop = repeats == 1;
        }
        if (!drop) drop = IsHoleCutAfterFrame(kept, record);
      }
      kept_.Push(!drop);
      if (drop) {
        index_changed_ = true;
        continue;
      }
      std::memcpy(kept, record, sizeof kept);
      have_kept = true;
      SquishIndexRecord r;
      DecodeIndexRecord(record, r);
      last_kept_umsgid_ = r.umsgid;
      kept_seen_.Note(r);
    }
    return !raw.Failed();
  }

  // Kept record n, read from the index file (which nothing has written yet).
  bool KeptRecord(int64_t n, SquishIndexRecord& r) {
    uint8_t raw[kSquishIndexRecordSize];
    if (!ReadAt(Index(), kept_.Select(n) * kSquishIndexRecordSize, raw, sizeof raw)) return false;
    DecodeIndexRecord(raw, r);
    return true;
  }

  // 1 where the record repeats (frame and UMSGID) a record kept before it,
  // with a UMSGID not above the last one kept: what a closing up of the
  // index's holes leaves where it stopped (squish_index_holes.cc).  The
  // records kept are in ascending UMSGID order in a sound index; the search
  // halves them as std::lower_bound does, so that it finds what it finds
  // in one that is not.  -1 where the index could not be read.
  int RepeatsKept(const uint8_t* record) {
    SquishIndexRecord r;
    DecodeIndexRecord(record, r);
    if (r.umsgid > last_kept_umsgid_) return 0;
    int64_t first = 0;
    for (int64_t length = kept_.SetCount(); length > 0;) {
      const int64_t half = length >> 1;
      SquishIndexRecord middle;
      if (!KeptRecord(first + half, middle)) return -1;
      if (middle.umsgid < r.umsgid) {
        first += half + 1;
        length -= half + 1;
      } else {
        length = half;
      }
    }
    if (first == kept_.SetCount()) return 0;
    SquishIndexRecord at;
    if (!KeptRecord(first, at)) return -1;
    return at.umsgid == r.umsgid && at.ofs == r.ofs ? 1 : 0;
  }

  // A kill's hole (a copy of the record before, squish_index_holes.cc) cut
  // after its frame field: the frame of the record before, with a UMSGID
  // that frame does not hold.
  bool IsHoleCutAfterFrame(const uint8_t* before, const uint8_t* record) {
    if (std::memcmp(record, before, 4) != 0) return false;
    SquishIndexRecord r;
    DecodeIndexRecord(record, r);
    FoundFrame f;
    return Find(r.ofs, f) && f.has_message_header && f.umsgid != r.umsgid;
  }

  // The records kept, each a message frame of its UMSGID, handed to fn in
  // order with that frame and whether the record was rebuilt; a record that is not is
  // rebuilt from the message chain where the links around it name one frame
  // that is.  False where one cannot be (fn then saw only those before it),
  // or where fn says so.
  template <typename Fn>
  bool ForEachMended(Fn&& fn) {
    KeptRecords in(Index(), index_size_, kept_);
    const int64_t n = kept_.SetCount();
    SquishIndexRecord prev;
    SquishIndexRecord cur;
    SquishIndexRecord next;
    FoundFrame cur_frame;
    FoundFrame next_frame;
    if (n == 0) return true;
    if (!in.Next(cur)) return ReadFailed();
    bool cur_good = IsMessageOf(cur, cur_frame);
    for (int64_t k = 0; k < n; ++k) {
      bool next_good = false;
      if (k + 1 < n) {
        if (!in.Next(next)) return ReadFailed();
        next_good = IsMessageOf(next, next_frame);
      }
      SquishIndexRecord m = cur;
      const FoundFrame* frame = &cur_frame;
      FoundFrame f;
      if (!cur_good) {
        // Every record before this one is sound by now: its link (or the
        // chain's head) and the next record's, where that one is sound,
        // name this record's frame as the chain holds it.
        int32_t named[2];
        int count = 0;
        if (k == 0) {
          named[count++] = Header().begin_frame;
        } else {
          FoundFrame before;
          if (!Find(prev.ofs, before)) return false;
          named[count++] = before.header.next_frame;
        }
        if (k + 1 == n) {
          named[count++] = Header().last_frame;
        } else if (next_good) {
          named[count++] = next_frame.header.prev_frame;
        }
        if (count == 2 && named[0] != named[1]) return false;
        // The frame carries the record's UMSGID (a move keeps it, and only
        // the frame field was torn), or the record is torn further and the
        // frame's UMSGID lies between its neighbours'.
        if (!Find(named[0], f) || f.header.frame_type != kSquishFrameMessage ||
            !f.has_message_header) {
          return false;
        }
        const bool between =
            (k == 0 || f.umsgid > prev.umsgid) && (k + 1 == n || f.umsgid < next.umsgid);
        if (f.umsgid != m.umsgid && !between) return false;
        m.ofs = named[0];
        m.umsgid = f.umsgid;
        frame = &f;
        index_changed_ = true;
      }
      if (!fn(k, m, *frame, !cur_good)) return false;
      prev = m;
      cur = next;
      cur_frame = next_frame;
      cur_good = next_good;
    }
    return true;
  }

  bool ReadFailed() {
    Abandon();
    return false;
  }

  // Marks the frame at offset (ordinal in the walk, or -1) as taken: a bit
  // for a frame of the walk, else a list of those past its end (before it,
  // where no frame of the walk starts, Find finds none to ask about).
  // False where a record took it already.
  bool ClaimForRecord(int32_t offset, int64_t ordinal) {
    if (ordinal < 0) {
      if (offset >= walk_end_) held_elsewhere_.push_back(offset);
      return true;
    }
    return !claimed_.TestAndSet(ordinal);
  }

  // Whether the mended records are sound: every one a message frame of its
  // UMSGID, in ascending UMSGID order, no frame twice.  Their frames are
  // claimed on the way, and what the index and the message chain would
  // need written noted, as far as a bounded list holds it.
  bool MendedIndexIsSound() {
    bool ascending = true;
    bool once = true;
    // The frame of the record before, until the next record gives its link.
    FoundFrame before;
    int32_t before_prev = 0;
    auto link = [&](int32_t next) {
      if (mended_.count == 0) return;
      if (before.header.prev_frame == before_prev && before.header.next_frame == next) return;
      before.header.prev_frame = before_prev;
      before.header.next_frame = next;
      if (links_.size() < noted_limit) {
        links_.push_back({before.offset, before.header});
      } else {
        links_whole_ = false;
      }
    };
    const bool whole = ForEachMended([&](int64_t k, SquishIndexRecord m, const FoundFrame& frame,
                                         bool rebuilt) {
      if (mended_.count > 0 && m.umsgid <= last_mended_umsgid_) ascending = false;
      last_mended_umsgid_ = m.umsgid;
      if (!ClaimForRecord(m.ofs, frame.ordinal)) once = false;
      if (frame.ordinal >= 0) ++mended_.walked;
      link(m.ofs);
      const int32_t prev = mended_.count == 0 ? 0 : mended_.last_frame;
      before = frame;
      before_prev = prev;
      mended_.Note(m);
      // Some writers leave the top bit set; the rest must agree.
      const bool rehash = (m.hash & 0x7FFFFFFFu) != frame.to_hash;
      if (rehash) {
        hashes_differ_ = true;
        m.hash = frame.to_hash;
      }
      if (rebuilt || rehash) {
        if (changes_.size() < noted_limit) {
          changes_.push_back({k, m});
        } else {
          changes_whole_ = false;
        }
      }
      return true;
    });
    if (whole) link(0);
    std::sort(held_elsewhere_.begin(), held_elsewhere_.end());
    if (std::adjacent_find(held_elsewhere_.begin(), held_elsewhere_.end()) != held_elsewhere_.end()) {
      once = false;
    }
    return whole && ascending && once;
  }

  // The records kept as they are hold their frames.
  void ClaimKeptFrames() {
    claimed_.Clear();
    held_elsewhere_.clear();
    KeptRecords in(Index(), index_size_, kept_);
    for (SquishIndexRecord r; in.Next(r);) ClaimForRecord(r.ofs, frames_.Ordinal(Data(), r.ofs));
    if (in.Failed()) Abandon();
    std::sort(held_elsewhere_.begin(), held_elsewhere_.end());
  }

  bool Claimed(const FoundFrame& f) const {
    if (f.ordinal >= 0) return claimed_.Test(f.ordinal);
    return std::binary_search(held_elsewhere_.begin(), held_elsewhere_.end(), f.offset) ||
           free_elsewhere_.count(f.offset) != 0;
  }

  // From the first byte that changes on, in pieces, then cut to its length;
  // each piece is written over records already read.  Cut short, this
  // leaves what a cut kill leaves, which the next repair mends again.
  // False where a write failed.
  bool WriteIndex(bool sound) {
    const int64_t size = kept_.SetCount() * kSquishIndexRecordSize;
    IndexPieces original(Index(), index_size_);
    const auto piece = std::make_unique_for_overwrite<uint8_t[]>(kIndexPiece);
    int64_t position = 0;  // of the next record's first byte
    bool writing = false;
    int64_t piece_at = 0;
    int32_t held = 0;
    bool ok = true;
    auto flush = [&] {
      Index().Reset();
      Index().Seek(static_cast<int32_t>(piece_at));
      Index().Write(piece.get(), static_cast<uint16_t>(held));
      ok = Index().Status == kStreamOk;
      Index().Reset();
      piece_at += held;
      held = 0;
    };
    auto put = [&](const SquishIndexRecord& r) {
      uint8_t bytes[kSquishIndexRecordSize];
      EncodeIndexRecord(r, bytes);
      int from = 0;
      if (!writing) {
        int64_t count = 0;
        const uint8_t* was = original.At(position, count);
        if (was == nullptr) return ReadFailed();
        while (from < kSquishIndexRecordSize && bytes[from] == was[from]) ++from;
        if (from < kSquishIndexRecordSize) {
          writing = true;
          piece_at = position + from;
        }
      }
      for (int j = from; j < kSquishIndexRecordSize && writing; ++j) {
        piece[static_cast<size_t>(held++)] = bytes[j];
        if (held == kIndexPiece) flush();
        if (!ok) return false;
      }
      position += kSquishIndexRecordSize;
      return true;
    };
    if (sound && !changes_whole_) {
      ForEachMended([&](int64_t, SquishIndexRecord m, const FoundFrame& frame, bool) {
        if ((m.hash & 0x7FFFFFFFu) != frame.to_hash) m.hash = frame.to_hash;
        return put(m);
      });
    } else {
      // The records kept, with the changes noted (none where not sound).
      size_t change = 0;
      int64_t k = 0;
      auto changed = [&](SquishIndexRecord& r) -> SquishIndexRecord& {
        if (sound && change < changes_.size() && changes_[change].first == k) r = changes_[change++].second;
        ++k;
        return r;
      };
      KeptRecords in(Index(), index_size_, kept_);
      for (SquishIndexRecord r; in.Next(r) && put(changed(r));) {
      }
      if (in.Failed()) Abandon();
    }
    if (abandoned_) return false;
    if (ok && held > 0) flush();
    if (ok) {
      Index().Reset();
      Index().Seek(static_cast<int32_t>(size));
      Index().Truncate();
      ok = Index().Status == kStreamOk;
    }
    Index().Reset();
    base_.area_->ForgetIndex();
    ok_ = ok_ && ok;
    index_size_ = size;
    return ok;
  }

  // The message chain in index order, the records read back from the
  // index file.  The base header lets go of frames that leave it before
  // they turn free (ReturnLostFrames).
  void RelinkMessageChain() {
    if (links_whole_) {
      for (const auto& [offset, header] : links_) Write(offset, header);
    } else {
      RelinkFromIndexFile();
    }
    Header().begin_frame = final_.count == 0 ? 0 : final_.first_frame;
    Header().last_frame = final_.count == 0 ? 0 : final_.last_frame;
    base_.WriteBaseHeader(true);
    ok_ = ok_ && Data().Status == kStreamOk;
  }

  // Every frame's links compared with the records read back from the index
  // file, where the list of links to write would not hold them all.
  void RelinkFromIndexFile() {
    IndexPieces in(Index(), index_size_);
    const int64_t n = final_.count;
    auto frame_of = [&](int64_t k, int32_t& offset) {
      const uint8_t* record = in.Record(k);
      if (record != nullptr) offset = static_cast<int32_t>(DecodeFixed32(record));
      return record != nullptr;
    };
    int32_t prev = 0;
    int32_t offset = 0;
    if (n > 0 && !frame_of(0, offset)) return Abandon();
    for (int64_t k = 0; k < n; ++k) {
      int32_t next = 0;
      if (k + 1 < n && !frame_of(k + 1, next)) return Abandon();
      FoundFrame f;
      if (!Find(offset, f)) return Abandon();
      if (f.header.prev_frame != prev || f.header.next_frame != next) {
        f.header.prev_frame = prev;
        f.header.next_frame = next;
        Write(f.offset, f.header);
      }
      prev = offset;
      offset = next;
    }
  }

  void MendFreeChain() {
    // No more frames than the file could hold, however the links run.
    const int64_t most = (data_size_ - kSquishBaseHeaderSize) / kSquishFrameHeaderSize;
    int32_t prev = 0;
    for (int32_t offset = Header().free_frame; offset != 0;) {
      FoundFrame f;
      if (!Find(offset, f) || f.header.frame_type != kSquishFrameFree || Claimed(f) ||
          free_count_ >= most) {
        // Cut the chain before the link that leads astray.
        if (prev == 0) {
          Header().free_frame = 0;
        } else {
          FoundFrame last;
          if (!Find(prev, last)) return Abandon();
          last.header.next_frame = 0;
          Write(prev, last.header);
        }
        break;
      }
      if (f.header.prev_frame != prev) {
        f.header.prev_frame = prev;
        Write(offset, f.header);
      }
      if (f.ordinal >= 0) {
        claimed_.TestAndSet(f.ordinal);
      } else {
        free_elsewhere_.insert(offset);
      }
      free_top_ = free_count_ == 0 ? offset : std::max(free_top_, offset);
      ++free_count_;
      prev = offset;
      offset = f.header.next_frame;
    }
    Header().last_free_frame = prev;
  }

  // The walk's end is inside a frame appended only in part, unless some
  // record or free frame lies there (then the file holds damage).
  void CutPartialFrame() {
    if (walk_end_ >= data_size_) return;
    if (final_.count > 0 && final_.top_frame >= walk_end_) return;
    if (free_count_ > 0 && free_top_ >= walk_end_) return;
    Data().Reset();
    Data().Seek(static_cast<int32_t>(walk_end_));
    ++base_.area_->frame_writes;
    Data().Truncate();
    if (Data().Status != kStreamOk) {
      ok_ = false;
      Data().Reset();
      return;
    }
    data_size_ = walk_end_;
  }

  // Frames on neither chain join the free chain's end, in file order: their
  // own links first, while nothing reaches them, then the chain's last frame
  // (or head) points at the first of them.  Each is written once the next
  // one is known.
  void ReturnLostFrames() {
    if (walk_end_ != data_size_) return;  // what lies past the walk is not known
    const int32_t tail = Header().last_free_frame;
    FoundFrame pending;
    bool have_pending = false;
    int32_t first_lost = 0;
    for (int64_t k = 0; k < frames_.Count(); ++k) {
      if (claimed_.Test(k)) continue;
      FoundFrame f;
      if (!Find(frames_.Offset(Data(), k), f)) return Abandon();
      if (have_pending) {
        pending.header.next_frame = f.offset;
        Write(pending.offset, pending.header);
      } else {
        first_lost = f.offset;
      }
      f.header.frame_type = kSquishFrameFree;
      f.header.prev_frame = have_pending ? pending.offset : tail;
      pending = f;
      have_pending = true;
    }
    if (!have_pending) return;
    pending.header.next_frame = 0;
    Write(pending.offset, pending.header);
    if (tail == 0) {
      Header().free_frame = first_lost;
    } else {
      FoundFrame last;
      if (!Find(tail, last)) return Abandon();
      last.header.next_frame = first_lost;
      Write(tail, last.header);
    }
    Header().last_free_frame = pending.offset;
  }

  void SetCounters(bool index_read) {
    const int32_t count =
        index_read ? static_cast<int32_t>(final_.count) : base_.IndexRecordCount();
    Header().num_msg = count;
    Header().high_msg = count;
    // A new message's record can reach the file before the uid it took.
    if (final_.any_umsgid && final_.top_umsgid >= Header().uid) Header().uid = final_.top_umsgid + 1;
    Data().Reset();
    const int32_t size = Data().GetSize();
    if (size >= kSquishBaseHeaderSize) Header().end_frame = size;
    Data().Reset();
  }

  SquishBase& base_;
  const bool marked_;
  int64_t data_size_ = 0;
  SquishFrameStarts frames_;
  int64_t walk_end_ = 0;
  int64_t message_frames_ = 0;  // frames of the walk of the message kind
  int64_t index_size_ = 0;
  SquishKeptBits kept_;         // a bit a record of the index: kept
  int32_t last_kept_umsgid_ = 0;
  RecordsSeen kept_seen_;       // the records kept
  RecordsSeen mended_;          // the records kept, mended
  int32_t last_mended_umsgid_ = 0;
  bool hashes_differ_ = false;
  RecordsSeen final_;           // the records the index holds after the repair
  bool index_changed_ = false;
  // Frames a record or the free chain holds: a bit a frame of the walk,
  // and the offsets of those past its end or where no frame of it starts.
  SquishBits claimed_;
  std::vector<int32_t> held_elsewhere_;  // past the walk's end; ascending once claimed
  std::set<int32_t> free_elsewhere_;
  // What the index and the message chain need written, noted while the
  // records were checked; whole unless more than the noted limit were
  // needed (then the records are gone through again).
  std::vector<std::pair<int64_t, SquishIndexRecord>> changes_;  // final records by number
  bool changes_whole_ = true;
  std::vector<std::pair<int32_t, SquishFrameHeader>> links_;  // in index order
  bool links_whole_ = true;
  int64_t free_count_ = 0;
  int32_t free_top_ = 0;
  bool ok_ = true;         // every write worked
  bool abandoned_ = false;
};

bool SquishBase::LooksWhole() {
  const int32_t index_size = IndexSize();
  Data().Reset();
  const int64_t data_size = Data().GetSize();
  Data().Reset();
  if (index_size < 0 || index_size % kSquishIndexRecordSize != 0) return false;
  const int32_t count = index_size / kSquishIndexRecordSize;
  const SquishBaseHeader& h = Header();
  if (h.num_msg != count || h.high_msg != count || h.end_frame != data_size) return false;
  if (!ChainEndsLookWhole(Data(), h.begin_frame, h.last_frame, kSquishFrameMessage) ||
      !ChainEndsLookWhole(Data(), h.free_frame, h.last_free_frame, kSquishFrameFree)) {
    return false;
  }
  if (count == 0) return h.begin_frame == 0;
  SquishIndexRecord first;
  SquishIndexRecord last;
  // The last first: the block of records kept after it is the first one,
  // where a walk from the start begins.
  ReadIndexRecord((count - 1) * kSquishIndexRecordSize, last);
  ReadIndexRecord(0, first);
  const bool read = Index().Status == kStreamOk;
  Index().Reset();
  return read && first.ofs == h.begin_frame && last.ofs == h.last_frame && last.umsgid < h.uid;
}

void SquishBase::RepairAfterStop() {
  const bool marked = area_->change_marked;
  if (marked || !LooksWhole()) SquishRepair(*this, marked).Run();
  // Whatever the repair changed, the free chain is read anew when needed.
  area_->free_index.Drop();
  Data().Reset();
  Index().Reset();
}

}  // namespace varkit
