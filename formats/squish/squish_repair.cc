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
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "common/coding.h"
#include "formats/squish/squish_base.h"

namespace varkit {
namespace {

// Bounded work: an index larger than this is left to maintenance tools.
constexpr int32_t kMaxRepairIndexSize = 64 * 1024 * 1024;
// Index bytes per read or write, a whole number of records.
constexpr int32_t kIndexPiece = 32760;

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

// A frame as the repair found it.
struct FoundFrame {
  int32_t offset = 0;
  SquishFrameHeader header;
  bool has_message_header = false;
  int32_t umsgid = 0;    // of its message header
  uint32_t to_hash = 0;  // SquishHash of its recipient
};

}  // namespace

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
    // About a frame a record: reserved once, so that the walk of a large
    // area does not hold a list twice as long as it needs.
    const int64_t most_frames = (data_size_ - kSquishBaseHeaderSize) / kSquishFrameHeaderSize;
    const int64_t records = std::max<int32_t>(0, base_.IndexRecordCount());
    walked_.reserve(static_cast<size_t>(
        std::min({most_frames, records + records / 8 + 16,
                  int64_t{kMaxRepairIndexSize / kSquishIndexRecordSize}})));
    WalkFrames();
    const bool index_read = LoadIndex();
    bool sound = false;
    if (index_read) {
      DropCutMoveLeftovers();
      sound = MakeIndexSound();
      if (sound) FollowRecipients();
      if (index_changed_) WriteIndex();
    }
    held_.reserve(records_.size());
    for (const SquishIndexRecord& r : records_) held_.push_back(r.ofs);
    std::sort(held_.begin(), held_.end());
    const std::vector<int32_t> unheld = UnheldMessageFrames();
    const bool relink = sound && (marked_ || unheld.size() <= 1);
    if (relink) RelinkMessageChain();
    MendFreeChain();
    if (relink) {
      CutPartialFrame();
      ReturnLostFrames();
    }
    SetCounters(index_read);
    base_.WriteBaseHeader(true);
    ok_ = ok_ && Data().Status == kStreamOk && Index().Status == kStreamOk;
    Data().Reset();
    Index().Reset();
    if (ok_) {
      base_.DropChangeMark();
      base_.WriteBaseHeader(true);
      Data().Reset();
    }
  }

 private:
  Stream& Data() { return base_.Data(); }
  Stream& Index() { return base_.Index(); }
  SquishBaseHeader& Header() { return base_.Header(); }

  bool Held(int32_t offset) const { return std::binary_search(held_.begin(), held_.end(), offset); }

  void Write(int32_t offset, const SquishFrameHeader& header) {
    ok_ = base_.WriteFrameHeader(offset, header) && ok_;
  }

  // Frame by frame from the base header on, up to the first bytes that are
  // no whole frame.
  void WalkFrames() {
    int64_t offset = kSquishBaseHeaderSize;
    uint8_t raw[kSquishBothHeadersSize];
    while (offset + kSquishFrameHeaderSize <= data_size_) {
      const uint16_t n = offset + kSquishBothHeadersSize <= data_size_ ? kSquishBothHeadersSize
                                                                        : kSquishFrameHeaderSize;
      if (!ReadAt(Data(), offset, raw, n)) break;
      FoundFrame f;
      f.offset = static_cast<int32_t>(offset);
      DecodeFrameHeader(raw, f.header);
      if (f.header.id != kSquishFrameId || f.header.frame_length < 0 ||
          offset + kSquishFrameHeaderSize + f.header.frame_length > data_size_) {
        break;
      }
      Describe(f, raw, n);
      walked_.push_back(f);
      offset += kSquishFrameHeaderSize + f.header.frame_length;
    }
    walk_end_ = offset;
  }

  static void Describe(FoundFrame& f, const uint8_t* raw, uint16_t n) {
    if (n < kSquishBothHeadersSize || f.header.frame_length < kSquishMessageHeaderSize) return;
    const uint8_t* message = raw + kSquishFrameHeaderSize;
    f.has_message_header = true;
    f.umsgid = static_cast<int32_t>(DecodeFixed32(message + 214));
    f.to_hash = SquishHash(message + 40, FixedTextLength(message + 40, 36));
  }

  // The frame at offset: one the walk found, or, past the walk's end, one
  // read there; null where no frame starts.
  FoundFrame* Find(int32_t offset) {
    const auto at = std::lower_bound(walked_.begin(), walked_.end(), offset,
                                     [](const FoundFrame& f, int32_t o) { return f.offset < o; });
    if (at != walked_.end() && at->offset == offset) return &*at;
    if (offset < walk_end_) return nullptr;
    if (const auto known = beyond_.find(offset); known != beyond_.end()) return &known->second;
    uint8_t raw[kSquishBothHeadersSize];
    FoundFrame f;
    f.offset = offset;
    if (!ReadAt(Data(), offset, raw, kSquishFrameHeaderSize)) return nullptr;
    DecodeFrameHeader(raw, f.header);
    if (f.header.id != kSquishFrameId) return nullptr;
    if (ReadAt(Data(), offset, raw, kSquishBothHeadersSize)) Describe(f, raw, kSquishBothHeadersSize);
    return &beyond_.emplace(offset, f).first->second;
  }

  bool LoadIndex() {
    Index().Reset();
    const int32_t size = Index().GetSize();
    if (size < 0 || size > kMaxRepairIndexSize) {
      Index().Reset();
      return false;
    }
    index_bytes_.resize(static_cast<size_t>(size));
    Index().Seek(0);
    for (int32_t done = 0; done < size;) {
      const uint16_t n = static_cast<uint16_t>(std::min(kIndexPiece, size - done));
      Index().Read(index_bytes_.data() + done, n);
      done += n;
    }
    const bool ok = Index().Status == kStreamOk;
    Index().Reset();
    return ok;
  }

  void DropCutMoveLeftovers() {
    const size_t count = index_bytes_.size() / kSquishIndexRecordSize;
    records_.reserve(count);
    // A record's first bytes alone: an append cut short.
    if (index_bytes_.size() % kSquishIndexRecordSize != 0) index_changed_ = true;
    const uint8_t* kept = nullptr;
    for (size_t k = 0; k < count; ++k) {
      const uint8_t* record = index_bytes_.data() + kSquishIndexRecordSize * k;
      const uint8_t* after = k + 1 < count ? record + kSquishIndexRecordSize : nullptr;
      if (kept != nullptr && (IsCutMoveLeftover(kept, record, after) || RepeatsKept(record) ||
                              IsHoleCutAfterFrame(kept, record))) {
        index_changed_ = true;
        continue;
      }
      kept = record;
      SquishIndexRecord r;
      DecodeIndexRecord(record, r);
      records_.push_back(r);
    }
  }

  // Whether the record repeats (frame and UMSGID) a record kept before it,
  // with a UMSGID not above the last one kept: what a closing up of the
  // index's holes leaves where it stopped (squish_index_holes.cc).  The
  // records kept are in ascending UMSGID order in a sound index.
  bool RepeatsKept(const uint8_t* record) const {
    if (records_.empty()) return false;
    SquishIndexRecord r;
    DecodeIndexRecord(record, r);
    if (r.umsgid > records_.back().umsgid) return false;
    const auto at = std::lower_bound(
        records_.begin(), records_.end(), r.umsgid,
        [](const SquishIndexRecord& kept, int32_t umsgid) { return kept.umsgid < umsgid; });
    return at != records_.end() && at->umsgid == r.umsgid && at->ofs == r.ofs;
  }

  // A kill's hole (a copy of the record before, squish_index_holes.cc) cut
  // after its frame field: the frame of the record before, with a UMSGID
  // that frame does not hold.
  bool IsHoleCutAfterFrame(const uint8_t* before, const uint8_t* record) {
    if (std::memcmp(record, before, 4) != 0) return false;
    SquishIndexRecord r;
    DecodeIndexRecord(record, r);
    const FoundFrame* f = Find(r.ofs);
    return f != nullptr && f->has_message_header && f->umsgid != r.umsgid;
  }

  bool IsMessageOf(int32_t offset, int32_t umsgid) {
    const FoundFrame* f = Find(offset);
    return f != nullptr && f->header.frame_type == kSquishFrameMessage && f->has_message_header &&
           f->umsgid == umsgid;
  }

  // Every record a message frame of its UMSGID, in ascending UMSGID order,
  // no frame twice; a record that is not is rebuilt from the message chain
  // where the links around it name one frame that is.
  bool MakeIndexSound() {
    const size_t n = records_.size();
    std::vector<bool> good(n);
    for (size_t k = 0; k < n; ++k) good[k] = IsMessageOf(records_[k].ofs, records_[k].umsgid);
    std::vector<SquishIndexRecord> mended = records_;
    for (size_t k = 0; k < n; ++k) {
      if (good[k]) continue;
      // Where the record's neighbours are sound, their links (or the chain's
      // ends) name its frame as the chain holds it.
      std::vector<int32_t> named;
      if (k == 0) {
        named.push_back(Header().begin_frame);
      } else if (good[k - 1]) {
        named.push_back(Find(mended[k - 1].ofs)->header.next_frame);
      }
      if (k + 1 == n) {
        named.push_back(Header().last_frame);
      } else if (good[k + 1]) {
        named.push_back(Find(records_[k + 1].ofs)->header.prev_frame);
      }
      if (named.empty() || std::adjacent_find(named.begin(), named.end(), std::not_equal_to<>()) !=
                               named.end()) {
        return false;
      }
      // The frame carries the record's UMSGID (a move keeps it, and only the
      // frame field was torn), or the record is torn further and the frame's
      // UMSGID lies between its neighbours'.
      const FoundFrame* f = Find(named.front());
      if (f == nullptr || f->header.frame_type != kSquishFrameMessage || !f->has_message_header) {
        return false;
      }
      const bool between = (k == 0 || f->umsgid > mended[k - 1].umsgid) &&
                           (k + 1 == n || f->umsgid < records_[k + 1].umsgid);
      if (f->umsgid != mended[k].umsgid && !between) return false;
      mended[k].ofs = named.front();
      mended[k].umsgid = f->umsgid;
      good[k] = true;
      index_changed_ = true;
    }
    std::vector<int32_t> frames(n);
    for (size_t k = 0; k < n; ++k) {
      frames[k] = mended[k].ofs;
      if (k > 0 && mended[k].umsgid <= mended[k - 1].umsgid) return false;
    }
    std::sort(frames.begin(), frames.end());
    if (std::adjacent_find(frames.begin(), frames.end()) != frames.end()) return false;
    records_ = std::move(mended);
    return true;
  }

  void FollowRecipients() {
    for (SquishIndexRecord& r : records_) {
      const uint32_t hash = Find(r.ofs)->to_hash;
      // Some writers leave the top bit set; the rest must agree.
      if ((r.hash & 0x7FFFFFFFu) == hash) continue;
      r.hash = hash;
      index_changed_ = true;
    }
  }

  // From the first byte that changes on, then cut to its length.  Cut short,
  // this leaves what a cut kill leaves, which the next repair mends again.
  void WriteIndex() {
    std::vector<uint8_t> bytes(records_.size() * kSquishIndexRecordSize);
    for (size_t k = 0; k < records_.size(); ++k) {
      EncodeIndexRecord(records_[k], bytes.data() + kSquishIndexRecordSize * k);
    }
    size_t from = 0;
    while (from < bytes.size() && from < index_bytes_.size() && bytes[from] == index_bytes_[from]) {
      ++from;
    }
    Index().Reset();
    Index().Seek(static_cast<int32_t>(from));
    for (size_t done = from; done < bytes.size();) {
      const uint16_t n = static_cast<uint16_t>(std::min<size_t>(kIndexPiece, bytes.size() - done));
      Index().Write(bytes.data() + done, n);
      done += n;
    }
    Index().Seek(static_cast<int32_t>(bytes.size()));
    Index().Truncate();
    ok_ = ok_ && Index().Status == kStreamOk;
    Index().Reset();
    base_.area_->ForgetIndex();
  }

  std::vector<int32_t> UnheldMessageFrames() const {
    std::vector<int32_t> unheld;
    for (const FoundFrame& f : walked_) {
      if (f.header.frame_type == kSquishFrameMessage && !Held(f.offset)) {
        unheld.push_back(f.offset);
      }
    }
    return unheld;
  }

  // The message chain in index order.  The base header lets go of frames
  // that leave it before they turn free (ReturnLostFrames).
  void RelinkMessageChain() {
    for (size_t k = 0; k < records_.size(); ++k) {
      const int32_t prev = k == 0 ? 0 : records_[k - 1].ofs;
      const int32_t next = k + 1 == records_.size() ? 0 : records_[k + 1].ofs;
      FoundFrame& f = *Find(records_[k].ofs);
      if (f.header.prev_frame == prev && f.header.next_frame == next) continue;
      f.header.prev_frame = prev;
      f.header.next_frame = next;
      Write(f.offset, f.header);
    }
    Header().begin_frame = records_.empty() ? 0 : records_.front().ofs;
    Header().last_frame = records_.empty() ? 0 : records_.back().ofs;
    base_.WriteBaseHeader(true);
    ok_ = ok_ && Data().Status == kStreamOk;
  }

  void MendFreeChain() {
    // No more frames than the file could hold, however the links run.
    const size_t most = static_cast<size_t>((data_size_ - kSquishBaseHeaderSize) / kSquishFrameHeaderSize);
    int32_t prev = 0;
    for (int32_t offset = Header().free_frame; offset != 0;) {
      FoundFrame* f = Find(offset);
      if (f == nullptr || f->header.frame_type != kSquishFrameFree || Held(offset) ||
          on_free_chain_.count(offset) != 0 || on_free_chain_.size() >= most) {
        // Cut the chain before the link that leads astray.
        if (prev == 0) {
          Header().free_frame = 0;
        } else {
          FoundFrame& last = *Find(prev);
          last.header.next_frame = 0;
          Write(prev, last.header);
        }
        break;
      }
      if (f->header.prev_frame != prev) {
        f->header.prev_frame = prev;
        Write(offset, f->header);
      }
      on_free_chain_.insert(offset);
      prev = offset;
      offset = f->header.next_frame;
    }
    Header().last_free_frame = prev;
  }

  // The walk's end is inside a frame appended only in part, unless some
  // record or free frame lies there (then the file holds damage).
  void CutPartialFrame() {
    if (walk_end_ >= data_size_) return;
    if (!held_.empty() && held_.back() >= walk_end_) return;
    if (!on_free_chain_.empty() && *on_free_chain_.rbegin() >= walk_end_) return;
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
  // (or head) points at the first of them.
  void ReturnLostFrames() {
    if (walk_end_ != data_size_) return;  // what lies past the walk is not known
    std::vector<int32_t> lost;
    for (const FoundFrame& f : walked_) {
      if (!Held(f.offset) && on_free_chain_.count(f.offset) == 0) lost.push_back(f.offset);
    }
    if (lost.empty()) return;
    const int32_t tail = Header().last_free_frame;
    for (size_t i = 0; i < lost.size(); ++i) {
      FoundFrame& f = *Find(lost[i]);
      f.header.frame_type = kSquishFrameFree;
      f.header.prev_frame = i == 0 ? tail : lost[i - 1];
      f.header.next_frame = i + 1 == lost.size() ? 0 : lost[i + 1];
      Write(f.offset, f.header);
    }
    if (tail == 0) {
      Header().free_frame = lost.front();
    } else {
      FoundFrame& last = *Find(tail);
      last.header.next_frame = lost.front();
      Write(tail, last.header);
    }
    Header().last_free_frame = lost.back();
  }

  void SetCounters(bool index_read) {
    const int32_t count =
        index_read ? static_cast<int32_t>(records_.size()) : base_.IndexRecordCount();
    Header().num_msg = count;
    Header().high_msg = count;
    for (const SquishIndexRecord& r : records_) {
      // A new message's record can reach the file before the uid it took.
      if (r.umsgid >= Header().uid && r.umsgid < INT32_MAX) Header().uid = r.umsgid + 1;
    }
    Data().Reset();
    const int32_t size = Data().GetSize();
    if (size >= kSquishBaseHeaderSize) Header().end_frame = size;
    Data().Reset();
  }

  SquishBase& base_;
  const bool marked_;
  int64_t data_size_ = 0;
  std::vector<FoundFrame> walked_;  // in file order
  int64_t walk_end_ = 0;
  std::map<int32_t, FoundFrame> beyond_;  // frames read past the walk's end
  std::vector<uint8_t> index_bytes_;      // the index as it was read
  std::vector<SquishIndexRecord> records_;
  bool index_changed_ = false;
  std::vector<int32_t> held_;        // frames of index records, ascending
  std::set<int32_t> on_free_chain_;  // after MendFreeChain
  bool ok_ = true;                   // every write worked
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
