/*
 * Reads the data and index files of a Squish area whole into memory and returns what is wrong with
 * them as a list of texts; an empty list means that no problem was found. The strict check wants
 * index, both frame chains, base header and file size to agree with each other. The readable check
 * asks only that records and forward links lead to frames of the right kind, and can also pass
 * over what a write cut short leaves. Both decode the base header first, since the chain heads
 * come from it, and go no further when the data file is too short.
 */
#include "formats/squish/squish_check.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>

#include "common/coding.h"
#include "formats/squish/squish_area.h"
#include "formats/squish/squish_files.h"
#include <varkit/stream_factories.h>

namespace varkit {
namespace {

// The whole file, read without taking a lock (the area may be open).
bool ReadWhole(const std::string& name, std::string& bytes) {
  std::unique_ptr<Stream> s = OpenFileStream(name, StreamOpenRead);
  if (s == nullptr || s->Status != kStreamOk) return false;
  const int32_t size = s->GetSize();
  if (size < 0) return false;
  bytes.assign(static_cast<size_t>(size), '\0');
  // The piece length is kept in 16 bits, so a file of 70000 bytes is read as 32768, 32768 and
  // 4464. The status is looked at once, after the last piece.
  for (int32_t done = 0; done < size;) {
    const uint16_t n = static_cast<uint16_t>(std::min<int32_t>(size - done, 32768));
    s->Read(&bytes[static_cast<size_t>(done)], n);
    done += n;
  }
  return s->Status == kStreamOk;
}

std::string At(int32_t offset) { return "frame " + std::to_string(offset); }

// Holds references to the two file images, so both strings must outlive it. One object serves one
// run: records, frames and problems gather in its members and are not cleared.
class Checker {
 public:
  Checker(const std::string& data, const std::string& index) : data_(data), index_(index) {}

  // The order matters: CheckIndex fills records_, which the message chain is compared with, and
  // the two chain walks fill frames_, from which the coverage is worked out.
  std::vector<std::string> Run() {
    if (!LoadBaseHeader()) return problems_;
    CheckIndex();
    CheckMessageChain();
    CheckFreeChain();
    CheckCoverage();
    return problems_;
  }

  // after_cut: the files may also hold what one write cut short leaves.
  std::vector<std::string> RunReadable(bool after_cut) {
    after_cut_ = after_cut;
    if (!LoadBaseHeader()) return problems_;
    // Bytes after the last whole record are ignored here: an index of 100 bytes counts as 8
    // records. CheckIndex reports such a rest.
    const size_t count = index_.size() / kSquishIndexRecordSize;
    const auto* records = reinterpret_cast<const uint8_t*>(index_.data());
    for (size_t k = 0; k < count; ++k) {
      if (IsHole(k)) continue;
      const uint8_t* at = records + kSquishIndexRecordSize * k;
      // What a move of the records, cut inside a write, leaves where it
      // stopped (readers meet a message twice there, or a damaged frame).
      const uint8_t* after = k + 1 < count ? at + kSquishIndexRecordSize : nullptr;
      // With records A, B, C and B being removed, a cut after the first 4 bytes leaves C's frame
      // with the rest of B, followed by the whole C; the middle comparison recognises that.
      if (after_cut && ((k > 0 && IsCutMoveLeftover(at - kSquishIndexRecordSize, at, after)) ||
                        // the first record the move reached: its first bytes
                        // are those after it, the others the removed record's
                        (after != nullptr && std::memcmp(at, after, 4) == 0) ||
                        (k > 0 && IsHoleCutAfterFrame(at - kSquishIndexRecordSize, at)))) {
        continue;
      }
      SquishIndexRecord r;
      DecodeIndexRecord(at, r);
      SquishFrameHeader f;
      // LoadFrame has already noted the problem, so the record is just left.
      if (!LoadFrame(r.ofs, f)) continue;
      if (f.frame_type != kSquishFrameMessage) {
        Problem("index record " + std::to_string(k) + " points at a free frame");
        continue;
      }
      CheckMessageFrame(r, f);
    }
    Follow(header_.begin_frame, kSquishFrameMessage, "message");
    Follow(header_.free_frame, kSquishFrameFree, "free");
    // A tail is tested for its kind only, not for being where the chain ends, because a stop
    // between two writes can leave it one frame short.
    for (const auto& [end, type] : {std::pair{header_.last_frame, kSquishFrameMessage},
                                    std::pair{header_.last_free_frame, kSquishFrameFree}}) {
      SquishFrameHeader f;
      if (end != 0 && LoadFrame(end, f) && f.frame_type != type) {
        Problem(At(end) + ": a chain's tail field points at a frame of the other kind");
      }
    }
    return problems_;
  }

 private:
  // Does no range check; the caller must know that the bytes it decodes lie inside the data file.
  const uint8_t* Bytes(size_t offset) const {
    return reinterpret_cast<const uint8_t*>(data_.data()) + offset;
  }
  void Problem(const std::string& text) { problems_.push_back(text); }

  // A kill's hole (a copy of the record before) cut after its frame field:
  // the frame of the record before, and a UMSGID that frame does not hold.
  bool IsHoleCutAfterFrame(const uint8_t* before, const uint8_t* record) const {
    if (std::memcmp(record, before, 4) != 0) return false;
    SquishIndexRecord r;
    DecodeIndexRecord(record, r);
    // The frame has not been through LoadFrame yet, so the range is tested before the UMSGID is
    // read. If it lies outside, the answer is false and the record is checked like an ordinary
    // one.
    const int64_t umsgid_at = int64_t{r.ofs} + kSquishFrameHeaderSize + 214;
    return r.ofs >= kSquishBaseHeaderSize && umsgid_at + 4 <= static_cast<int64_t>(data_.size()) &&
           static_cast<int32_t>(DecodeFixed32(Bytes(static_cast<size_t>(umsgid_at)))) != r.umsgid;
  }

  // A record that repeats the one before it (frame and UMSGID) is no
  // message of its own: a hole a kill leaves in an open area until the
  // area is closed, which every reader of the index passes over.
  bool IsHole(size_t k) const {
    // Compares the first 8 of the 12 bytes, leaving the hash out. Each record is held against its
    // direct predecessor, so three equal ones in a row are one message and two holes.
    return k > 0 && std::memcmp(index_.data() + 12 * k, index_.data() + 12 * (k - 1), 8) == 0;
  }

  bool LoadBaseHeader() {
    if (data_.size() < static_cast<size_t>(kSquishBaseHeaderSize)) {
      Problem("data file shorter than its base header");
      return false;
    }
    DecodeBaseHeader(Bytes(0), header_);
    return true;
  }

  // Forward along a chain: every frame it reaches is of its kind.  After a
  // cut write a link may lead to no frame at all (its bytes half old, half
  // new), where a reader stops.
  void Follow(int32_t head, uint16_t type, const char* name) {
    // Local to one chain: a frame reached from both heads is reported by its type, not as a loop.
    std::map<int32_t, bool> seen;
    for (int32_t offset = head; offset != 0;) {
      SquishFrameHeader f;
      if (seen.count(offset) != 0) {
        Problem(At(offset) + std::string(": the ") + name + " chain loops");
        return;
      }
      seen[offset] = true;
      if (after_cut_ && !IsFrameStart(offset)) return;
      if (!LoadFrame(offset, f)) return;
      if (f.frame_type != type) {
        Problem(At(offset) + std::string(": the ") + name + " chain runs into a frame of the other kind");
        return;
      }
      offset = f.next_frame;
    }
  }

  // Expects f to be the frame at r.ofs, already accepted by LoadFrame.
  void CheckMessageFrame(const SquishIndexRecord& r, const SquishFrameHeader& f) {
    if (f.msg_length > f.frame_length) Problem(At(r.ofs) + ": msg_length above frame_length");
    // The message header and the clen bytes both count towards msg_length: with a header of 238
    // bytes, a msg_length of 300 allows a clen of at most 62.
    if (f.clen < 0 || f.clen > kSquishMaxClen ||
        int64_t{kSquishMessageHeaderSize} + f.clen > f.msg_length) {
      Problem(At(r.ofs) + ": clen out of range");
      return;
    }
    SquishMessageHeader h;
    DecodeMessageHeader(Bytes(static_cast<size_t>(r.ofs) + kSquishFrameHeaderSize), h);
    if (static_cast<int32_t>(h.umsgid) != r.umsgid) Problem(At(r.ofs) + ": UMSGID differs from index");
    // Some writers leave the hash's top bit set; the rest must agree.
    if (SquishHash(DecodeFixedText(h.to, sizeof h.to)) != (r.hash & 0x7FFFFFFFu)) {
      Problem(At(r.ofs) + ": index hash is not that of the recipient");
    }
  }

  // Asks the same as the first two tests of LoadFrame, but without noting a problem.
  bool IsFrameStart(int32_t offset) const {
    return offset >= kSquishBaseHeaderSize &&
           int64_t{offset} + kSquishFrameHeaderSize <= static_cast<int64_t>(data_.size()) &&
           DecodeFixed32(Bytes(static_cast<size_t>(offset))) == kSquishFrameId;
  }

  bool LoadFrame(int32_t offset, SquishFrameHeader& frame) {
    if (offset < kSquishBaseHeaderSize ||
        int64_t{offset} + kSquishFrameHeaderSize > static_cast<int64_t>(data_.size())) {
      Problem(At(offset) + ": outside the data file");
      return false;
    }
    DecodeFrameHeader(Bytes(static_cast<size_t>(offset)), frame);
    if (frame.id != kSquishFrameId) {
      Problem(At(offset) + ": no frame signature");
      return false;
    }
    // Summed in 64 bits, since a damaged length near the 32-bit limit would overflow and could
    // seem to fit.
    if (frame.frame_length < 0 || int64_t{offset} + kSquishFrameHeaderSize + frame.frame_length >
                                      static_cast<int64_t>(data_.size())) {
      Problem(At(offset) + ": frame_length runs past the file");
      return false;
    }
    return true;
  }

  void CheckIndex() {
    const size_t records = index_.size() / kSquishIndexRecordSize;
    if (index_.size() % kSquishIndexRecordSize != 0) Problem("index size is not a multiple of 12");
    size_t count = 0;
    for (size_t k = 0; k < records; ++k) {
      SquishIndexRecord r;
      DecodeIndexRecord(reinterpret_cast<const uint8_t*>(index_.data()) + 12 * k, r);
      if (IsHole(k)) continue;
      ++count;
      // Compared with the last record that is no hole; equal UMSGIDs are a problem too.
      if (!records_.empty() && r.umsgid <= records_.back().umsgid) {
        Problem("index record " + std::to_string(k) + ": UMSGID not ascending");
      }
      // uid is the next number to hand out, so each number in use lies below it.
      if (r.umsgid >= header_.uid) {
        Problem("index record " + std::to_string(k) + ": UMSGID not below uid");
      }
      records_.push_back(r);
    }
    if (header_.num_msg != static_cast<int32_t>(count)) {
      Problem("num_msg " + std::to_string(header_.num_msg) + " but " + std::to_string(count) +
              " index records");
    }
    if (header_.high_msg != header_.num_msg) Problem("high_msg differs from num_msg");
  }

  // Walks one chain; returns the frames in chain order.
  std::vector<int32_t> Walk(int32_t head, int32_t tail, uint16_t type, const char* name) {
    std::vector<int32_t> order;
    int32_t prev = 0;
    for (int32_t offset = head; offset != 0;) {
      // chain_of_ is shared by both walks, so this ends a loop and also catches a frame that the
      // other chain already holds.
      if (chain_of_.count(offset) != 0) {
        Problem(At(offset) + std::string(": met again on the ") + name + " chain");
        break;
      }
      SquishFrameHeader frame;
      if (!LoadFrame(offset, frame)) break;
      chain_of_[offset] = type;
      frames_[offset] = frame;
      order.push_back(offset);
      if (frame.frame_type != type) Problem(At(offset) + ": wrong frame type on the " + name + " chain");
      if (frame.prev_frame != prev) Problem(At(offset) + ": prev_frame does not lead back");
      prev = offset;
      offset = frame.next_frame;
    }
    // prev is the last frame reached, or 0 for an empty chain, whose tail field must then be 0 as
    // well.
    if (prev != tail) Problem(std::string(name) + " chain does not end at its tail field");
    return order;
  }

  void CheckMessageChain() {
    const std::vector<int32_t> order =
        Walk(header_.begin_frame, header_.last_frame, kSquishFrameMessage, "message");
    if (order.size() != records_.size()) {
      Problem("message chain has " + std::to_string(order.size()) + " frames, index " +
              std::to_string(records_.size()));
    }
    // Here k counts records without the holes. A frame missing from the middle of the chain shifts
    // those after it, so one fault can bring a problem for each later record.
    for (size_t k = 0; k < std::min(order.size(), records_.size()); ++k) {
      const SquishIndexRecord& r = records_[k];
      if (order[k] != r.ofs) {
        Problem("index record " + std::to_string(k) + " is not the chain's frame " +
                std::to_string(k));
        continue;
      }
      // The entry exists, because Walk stored each frame it put into order.
      CheckMessageFrame(r, frames_[r.ofs]);
    }
  }

  void CheckFreeChain() {
    Walk(header_.free_frame, header_.last_free_frame, kSquishFrameFree, "free");
  }

  // The frames of the two chains lie end to end: each byte after the base
  // header belongs to one of them.
  void CheckCoverage() {
    int64_t end = kSquishBaseHeaderSize;
    // Takes end by reference, so it reports the gap from where the frames seen so far stop.
    auto gap = [&](int64_t to) {
      Problem(std::to_string(to - end) + " bytes at " + std::to_string(end) +
              " belong to no frame");
    };
    // The map yields the frames by rising offset. With a frame header of 28 bytes, a frame at 1000
    // of length 300 ends at 1328: a next frame at 1400 leaves a gap of 72 bytes, one at 1300
    // overlaps.
    for (const auto& [offset, frame] : frames_) {
      if (offset < end) Problem(At(offset) + ": overlaps the frame before it");
      if (offset > end) gap(offset);
      // The maximum keeps a short frame lying inside a longer one from moving the end back.
      end = std::max<int64_t>(end, int64_t{offset} + kSquishFrameHeaderSize + frame.frame_length);
    }
    if (end < static_cast<int64_t>(data_.size())) gap(static_cast<int64_t>(data_.size()));
    if (header_.end_frame != static_cast<int64_t>(data_.size())) {
      Problem("end_frame " + std::to_string(header_.end_frame) + " but a data file of " +
              std::to_string(data_.size()) + " bytes");
    }
  }

  const std::string& data_;
  const std::string& index_;
  SquishBaseHeader header_;
  // The index records without the holes, in file order.
  std::vector<SquishIndexRecord> records_;
  std::map<int32_t, uint16_t> chain_of_;
  std::map<int32_t, SquishFrameHeader> frames_;
  std::vector<std::string> problems_;
  bool after_cut_ = false;
};

}  // namespace

namespace {

// kWhole selects Run; the other two select RunReadable and differ only in after_cut.
enum class Rules { kWhole, kReadable, kReadableAfterCut };

std::vector<std::string> CheckFiles(const std::string& path, Rules rules) {
  const std::string base_path = SquishBasePath(path);
  std::string data;
  std::string index;
  if (!ReadWhole(SquishFileName(base_path, "SQD"), data)) return {"cannot read the data file"};
  if (!ReadWhole(SquishFileName(base_path, "SQI"), index)) return {"cannot read the index file"};
  Checker checker(data, index);
  if (rules == Rules::kWhole) return checker.Run();
  return checker.RunReadable(rules == Rules::kReadableAfterCut);
}

}  // namespace

// Holes alone are no problem here, as num_msg is compared with the count without them.
std::vector<std::string> CheckSquishArea(const std::string& path) {
  return CheckFiles(path, Rules::kWhole);
}

// Leaves out the header's counts, the order of the UMSGIDs, the back links and the coverage.
std::vector<std::string> CheckSquishReadable(const std::string& path) {
  return CheckFiles(path, Rules::kReadable);
}

std::vector<std::string> CheckSquishReadableAfterCut(const std::string& path) {
  return CheckFiles(path, Rules::kReadableAfterCut);
}

}  // namespace varkit
