// SquishBase: kills that leave a hole in the index instead of moving every
// record behind the killed one up, and closing the holes up once.
//
// Moving the rest of the index on every kill made a run that kills k
// messages of n cost k * n / 2 record moves.  Instead a kill overwrites the
// killed record with a copy of the record before it: one record's write,
// after which the message is gone from the index as before.  A record that
// repeats the one before it (frame and UMSGID) is what a move of the records
// cut short always left, so everything that reads the index already passes
// over it: the walk here, Open after a stop.  The holes are closed up in one
// pass when the last handle closes the area, or before a change that needs
// the index whole (a kill of the first record, a message moved to another
// frame while a copy of its record follows it).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "common/coding.h"
#include "formats/squish/squish_base.h"

namespace varkit {
namespace {

// ofs and umsgid are the first 8 bytes of a record.
bool SameMessage(const SquishIndexRecord& a, const SquishIndexRecord& b) {
  return a.ofs == b.ofs && a.umsgid == b.umsgid;
}

constexpr int32_t kPiece = 32760;  // a whole number of records

}  // namespace

bool SquishBase::IsIndexHole(int32_t position, const SquishIndexRecord& record) {
  if (!area_ || area_->index_holes == 0 || position < kSquishIndexRecordSize) return false;
  SquishIndexRecord before;
  ReadIndexRecord(position - kSquishIndexRecordSize, before);
  const bool read = Index().Status == kStreamOk;
  Index().Reset();
  return read && SameMessage(before, record);
}

bool SquishBase::CanLeaveIndexHole(int32_t position, const SquishIndexRecord& removed) {
  // The first record has none before it to repeat; in an area whose index
  // is its data file nothing read is trusted to stay.
  if (!area_->separate_files || position < kSquishIndexRecordSize) return false;
  const int32_t size = IndexSize();
  if (size < 0 || position + kSquishIndexRecordSize > size) return false;
  if (position + 2 * kSquishIndexRecordSize > size) return true;
  // A hole behind it that repeats it would bring the message back.
  SquishIndexRecord after;
  ReadIndexRecord(position + kSquishIndexRecordSize, after);
  const bool read = Index().Status == kStreamOk;
  Index().Reset();
  return read && !SameMessage(after, removed);
}

bool SquishBase::LeaveIndexHole(int32_t position, const SquishIndexRecord& removed) {
  SquishIndexRecord before;
  ReadIndexRecord(position - kSquishIndexRecordSize, before);
  if (Index().Status != kStreamOk) {
    Index().Reset();
    return false;
  }
  WriteIndexRecord(position, before);
  if (Index().Status != kStreamOk) {
    // Whatever of the write landed, the record goes back.
    Index().Reset();
    WriteIndexRecord(position, removed);
    Index().Reset();
    return false;
  }
  ++area_->index_holes;
  return true;
}

void SquishBase::OnIndexHole(int32_t position, int32_t frame_offset) {
  if (!is_new_message_ && frame_offset_ != 0 && frame_offset_ == frame_offset) {
    message_gone_ = true;
  }
  // Our current message is the one deleted: its frame is free now, so
  // nothing may be read from it; the next SeekNext lands on the message
  // that followed it, as nothing moved.
  if (Current() != 0 && index_position_ == position) current_index_.ofs = 0;
}

void SquishBase::CloseUpIndexBehind(int32_t position) {
  if (!area_ || area_->index_holes == 0) return;
  SquishIndexRecord at;
  SquishIndexRecord after;
  ReadIndexRecord(position, at);
  ReadIndexRecord(position + kSquishIndexRecordSize, after);
  const bool read = Index().Status == kStreamOk;
  Index().Reset();
  if (read && SameMessage(at, after)) CloseUpIndex();
}

bool SquishBase::CloseUpIndex() {
  SquishArea& area = *area_;
  if (area.index_holes == 0) return true;
  const int32_t size = IndexSize();
  if (size < 0) return false;
  // The positions of every handle move with the records they stand on; one
  // on a hole stands behind the record before it, as after a kill that
  // moved the records up.
  std::vector<std::pair<int32_t, int32_t*>> marks;
  for (SquishBase* h = area.first_handle; h != nullptr; h = h->next_sharer_) {
    marks.emplace_back(h->index_position_, &h->index_position_);
    marks.emplace_back(h->open_position_, &h->open_position_);
  }
  std::sort(marks.begin(), marks.end());
  std::vector<std::pair<int32_t*, int32_t>> moved_to;
  size_t mark = 0;
  while (mark < marks.size() && marks[mark].first < 0) ++mark;

  const auto in = std::make_unique_for_overwrite<uint8_t[]>(kPiece);
  const auto out = std::make_unique_for_overwrite<uint8_t[]>(kPiece);
  const int32_t whole = size / kSquishIndexRecordSize * kSquishIndexRecordSize;
  int32_t read = 0;
  int32_t written = 0;  // bytes of out already in the file
  int32_t held = 0;     // bytes in out
  uint8_t last[kSquishIndexRecordSize] = {};
  bool have_last = false;
  bool ok = true;
  // Front to back: every piece is written only over bytes already read, so
  // a stop leaves each record where it was or in its place, and the ones in
  // between repeat records before them.
  const auto was = std::make_unique_for_overwrite<uint8_t[]>(kPiece);
  auto flush = [&] {
    // What the bytes held before, to put back should the write land only
    // in part: no record is left torn.
    Index().Seek(written);
    Index().Read(was.get(), static_cast<uint16_t>(held));
    if (Index().Status != kStreamOk) {
      ok = false;
      return;
    }
    Index().Seek(written);
    Index().Write(out.get(), static_cast<uint16_t>(held));
    if (Index().Status != kStreamOk) {
      ok = false;
      Index().Reset();
      Index().Seek(written);
      Index().Write(was.get(), static_cast<uint16_t>(held));
      return;
    }
    written += held;
    held = 0;
  };
  while (ok && read < whole) {
    const int32_t n = std::min(kPiece, whole - read);
    Index().Seek(read);
    Index().Read(in.get(), static_cast<uint16_t>(n));
    if (Index().Status != kStreamOk) {
      ok = false;
      break;
    }
    for (int32_t k = 0; k < n; k += kSquishIndexRecordSize) {
      const uint8_t* record = in.get() + k;
      const bool hole = have_last && std::memcmp(record, last, 8) == 0;
      const int32_t lands = written + held;
      for (; mark < marks.size() && marks[mark].first <= read + k; ++mark) {
        moved_to.emplace_back(marks[mark].second, hole ? lands - kSquishIndexRecordSize : lands);
      }
      if (hole) continue;
      std::memcpy(last, record, sizeof last);
      have_last = true;
      std::memcpy(out.get() + held, record, kSquishIndexRecordSize);
      held += kSquishIndexRecordSize;
      if (held == kPiece) flush();
    }
    read += n;
  }
  if (ok && held > 0) flush();
  // A trailing piece of a record goes along, as the repair at Open keeps it.
  const int32_t tail = size - whole;
  if (ok && tail > 0) {
    uint8_t piece[kSquishIndexRecordSize];
    Index().Seek(whole);
    Index().Read(piece, static_cast<uint16_t>(tail));
    Index().Seek(written);
    Index().Write(piece, static_cast<uint16_t>(tail));
    ok = Index().Status == kStreamOk;
  }
  if (ok) {
    Index().Seek(written + tail);
    Index().Truncate();
    ok = Index().Status == kStreamOk;
  }
  Index().Reset();
  area.ForgetIndex();
  if (!ok) return false;
  const int32_t removed = whole - written;
  for (; mark < marks.size(); ++mark) moved_to.emplace_back(marks[mark].second, marks[mark].first - removed);
  for (const auto& [where, value] : moved_to) *where = value;
  area.index_holes = 0;
  return true;
}

}  // namespace varkit
