// SquishBase: new messages, header setters, writing a message into a frame,
// and deleting a message.  The order of the writes into the chains is
// explained in squish_chains.cc.
#include <errno.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <varkit/strings.h>
#include "common/coding.h"
#include "formats/squish/squish_base.h"
#include <varkit/error_codes.h>
#include <varkit/platform/failure.h>
#include "streams/file_stream.h"
#include <varkit/stream_factories.h>

namespace varkit {
namespace {

void StoreText(const std::string& text, uint8_t* field, size_t width) {
  const size_t n = std::min(text.size(), width - 1);
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}


// Reads a stream byte by byte through a small buffer.
class ByteReader {
 public:
  explicit ByteReader(Stream& s) : stream_(s), size_(s.GetSize()) { stream_.Seek(0); }
  int32_t Position() const { return pos_; }
  bool AtEnd() const { return pos_ >= size_; }
  uint8_t Peek() {
    if (pos_ >= buffer_start_ + buffer_length_) Fill();
    return buffer_[pos_ - buffer_start_];
  }
  void Advance() { ++pos_; }

 private:
  void Fill() {
    buffer_start_ = pos_;
    buffer_length_ = std::min<int32_t>(size_ - pos_, sizeof buffer_);
    stream_.Seek(pos_);
    stream_.Read(buffer_, static_cast<uint16_t>(buffer_length_));
  }
  Stream& stream_;
  int32_t size_;
  int32_t pos_ = 0;
  int32_t buffer_start_ = 0;
  int32_t buffer_length_ = 0;
  uint8_t buffer_[1024] = {};
};

bool IsLineEnd(uint8_t c) { return c == 0x00 || c == 0x0A || c == 0x0D; }

// Takes the unbroken run of kludge lines (first byte 0x01) at the start of
// the text into control, without their line ends, and returns where the
// message text begins.  Lines end as the line reader ends them (CR, LF or
// NUL, with one LF after the end consumed).  Control information holds at
// most kSquishMaxKludgeText bytes: the first kludge line that would not fit
// and everything after it stay in the message text, where a reader finds
// them again right after the other kludge lines, so nothing is lost.
int32_t GatherControl(Stream& text, std::string& control) {
  ByteReader in(text);
  int32_t text_start = 0;
  std::string line;
  while (!in.AtEnd() && in.Peek() == 0x01) {
    line.clear();
    bool fits = true;
    while (!in.AtEnd() && !IsLineEnd(in.Peek())) {
      if (fits) {
        line.push_back(static_cast<char>(in.Peek()));
        fits = control.size() + line.size() <= static_cast<size_t>(kSquishMaxKludgeText);
      }
      in.Advance();
    }
    if (!fits) break;
    if (!in.AtEnd()) {
      in.Advance();
      if (!in.AtEnd() && in.Peek() == 0x0A) in.Advance();
    }
    control += line;
    text_start = in.Position();
  }
  return text_start;
}

// Where a frame appended to the data file starts: at its end, but never
// inside the frame header of the last frame of either chain.  A file cut
// short inside such a header keeps that header's offset in the chains, and
// relinking writes all 28 bytes of it there: a new frame overlapping them
// would lose its own first bytes.
int32_t NewFrameOffset(int32_t size, const SquishBaseHeader& header) {
  int32_t offset = size;
  for (const int32_t tail : {header.last_frame, header.last_free_frame}) {
    if (tail >= kSquishBaseHeaderSize && tail < size &&
        tail <= INT32_MAX - kSquishFrameHeaderSize) {
      offset = std::max(offset, tail + kSquishFrameHeaderSize);
    }
  }
  return offset;
}

// For the functions that write the index file directly, however they end.
struct ForgetIndexAtEnd {
  explicit ForgetIndexAtEnd(SquishArea& a) : area(a) {}
  ~ForgetIndexAtEnd() { area.ForgetIndex(); }
  ForgetIndexAtEnd(const ForgetIndexAtEnd&) = delete;
  ForgetIndexAtEnd& operator=(const ForgetIndexAtEnd&) = delete;
  SquishArea& area;
};

// Marks the area's change failed unless the change says it finished: the
// change mark then stays on disk for the next open to mend what is left.
struct ChangeInProgress {
  explicit ChangeInProgress(SquishArea& a) : area(a) {}
  ~ChangeInProgress() {
    if (!finished) area.change_failed = true;
  }
  ChangeInProgress(const ChangeInProgress&) = delete;
  ChangeInProgress& operator=(const ChangeInProgress&) = delete;
  SquishArea& area;
  bool finished = false;
};

// A counter of the base header moved by one; a damaged header's extreme
// value wraps round as the 32-bit field would, instead of overflowing.
int32_t Step(int32_t counter, int32_t by) {
  return static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(by));
}

}  // namespace

// ---- New messages and header setters -----------------------------------------

bool SquishBase::CreateMessage() {
  if (!BeginWrite() || !area_ || RefusedOnShare()) return false;
  header_pending_ = false;
  ftsc_owed_ = false;
  message_header_ = SquishMessageHeader();
  frame_header_ = SquishFrameHeader();
  current_index_ = SquishIndexRecord();
  // The UMSGID is taken now (it is never given out twice, even if this
  // message is never written); the message counters rise only when the
  // message is written, so that num_msg always equals the index's records.
  // A damaged header's uid of 0 or less would give a number that reads as
  // "no message".
  const int32_t uid = Header().uid > 0 ? Header().uid : 1;
  if (uid == INT32_MAX) {
    // No number is left above it.
    SetError(kErrSqData);
    return false;
  }
  SetCurrent(uid);
  MessageHeader().umsgid = static_cast<uint32_t>(uid);
  current_index_.umsgid = uid;
  Header().uid = uid + 1;
  frame_header_.id = kSquishFrameId;
  frame_offset_ = 0;
  MessageHeader().attr = kSquishAttrNewMessage;
  index_position_ = IndexRecordCount() * kSquishIndexRecordSize;
  SetTextStream(NewMemoryStream(65536));
  StampNewMessage();
  is_new_message_ = true;
  header_only_ = false;
  message_gone_ = false;
  return true;
}

void SquishBase::SetFrom(const std::string& name) {
  StoreText(name, MessageHeader().from, sizeof(SquishMessageHeader::from));
}

void SquishBase::SetTo(const std::string& name) {
  StoreText(name, MessageHeader().to, sizeof(SquishMessageHeader::to));
}

void SquishBase::SetSubject(const std::string& subject) {
  StoreText(subject, MessageHeader().subj, sizeof(SquishMessageHeader::subj));
}

// Besides the kludge lines, the header keeps the address, so that it
// survives on a base that writes no INTL line (no netmail flag).
void SquishBase::SetFromAddress(const FtnAddress& addr, bool new_serial) {
  MessageHeader().orig = addr;
  MessageBase::SetFromAddress(addr, new_serial);
}

void SquishBase::SetToAddress(const FtnAddress& addr) {
  MessageHeader().dest = addr;
  MessageBase::SetToAddress(addr);
}

void SquishBase::SetAttribute(uint32_t mask, bool on) {
  const uint32_t bit = MapAttribute(mask);
  if (bit == 0) return;
  if (on) {
    MessageHeader().attr |= bit;
  } else {
    MessageHeader().attr &= ~bit;
  }
}

void SquishBase::SetRead(bool value) {
  if (value) {
    MessageHeader().attr |= kSquishAttrRead;
  } else {
    MessageHeader().attr &= ~kSquishAttrRead;
  }
}

void SquishBase::SetWrittenDateTime(const MsgDateTime& dt) {
  const uint32_t packed = SwapHalves(PackDosTime(dt));
  if (header_pending_) {
    EncodeFixed32(PendingHeader() + kSquishMessageWrittenOffset, packed);
  } else {
    message_header_.date_written = packed;
  }
}

void SquishBase::SetArrivedDateTime(const MsgDateTime& dt) {
  const uint32_t packed = SwapHalves(PackDosTime(dt));
  if (header_pending_) {
    EncodeFixed32(PendingHeader() + kSquishMessageArrivedOffset, packed);
  } else {
    message_header_.date_arrived = packed;
  }
}

// ---- Writing ------------------------------------------------------------------

void SquishBase::FormatFtsDateText(uint32_t date_written) {
  FtsDateText& last = last_fts_date_;
  MsgDateTime written;
  UnpackDosTime(SwapHalves(date_written), written);
  const std::string text = FormatFtsDate(written);
  std::memset(last.text, 0, sizeof last.text);
  std::memcpy(last.text, text.data(), std::min<size_t>(text.size(), 19));
  last.packed = date_written;
  last.known = true;
}

bool SquishBase::FindOwnRecord(SquishIndexRecord& record) {
  int32_t position = 0;
  if (FindIndexRecord(open_umsgid_, false, record, position) && record.ofs == frame_offset_) {
    open_position_ = position;
    return true;
  }
  return false;
}

bool SquishBase::RewriteHeaderInPlace(SquishIndexRecord record) {
  // Only this message's header is written: its own text stays owed.
  SettleTexts(false);
  // A header not decoded is written as it was read, with the dates set
  // into those bytes: the same bytes an encoding of its decoded fields gives.
  uint8_t encoded[kSquishMessageHeaderSize];
  const uint8_t* raw = encoded;
  if (header_pending_) {
    uint8_t* bytes = PendingHeader();
    StoreFtsDate(DecodeFixed32(bytes + kSquishMessageWrittenOffset),
                 bytes + kSquishMessageFtscOffset);
    raw = bytes;
  } else {
    StoreFtsDate(message_header_.date_written, message_header_.ftsc_date);
    EncodeMessageHeader(message_header_, encoded);
  }
  SquishArea& area = *area_;
  Stream& data = *area.data;
  if (area.data_file == nullptr || data.Status != kStreamOk) data.Reset();
  const int32_t at = frame_offset_ + kSquishFrameHeaderSize;
  const bool size_known = area.data_size >= 0 && area.data_size_writes == area.frame_writes;
  {
    // A walk rewrites header after header: they reach the file together.
    GatheredWrites gathered;
    ++area.frame_writes;
    if (area.data_file != nullptr) {
      area.data_file->WriteAt(at, raw, kSquishMessageHeaderSize);
    } else {
      data.Seek(at);
      data.Write(raw, kSquishMessageHeaderSize);
    }
  }
  bool ok = data.Status == kStreamOk;
  area.free_index.NoteWrite(area.frame_writes, frame_offset_ + kSquishFrameHeaderSize,
                            kSquishMessageHeaderSize, ok);
  // The header lies inside the file (the frame was checked to when it was
  // opened): a write that landed whole leaves the size as it was.
  if (ok && size_known) area.data_size_writes = area.frame_writes;
  // The index hash follows the recipient, as on every write; a hash that
  // differs only in the top bit (some writers leave it set) is left as is.
  const uint32_t hash = RecipientHash();
  if ((record.hash & 0x7FFFFFFFu) != hash) {
    record.hash = hash;
    if (MarkChange()) {
      ChangeInProgress change(*area_);
      WriteIndexRecord(open_position_, record);
      change.finished = Index().Status == kStreamOk;
      ok = ok && change.finished;
    } else {
      ok = false;
    }
  }
  if (index_position_ == open_position_) current_index_ = record;
  // Nothing of the base header changes here; it is written only when an
  // earlier change of it has not reached the file yet.
  if (area.header_unchanged_since_compared) {
    if (area.data->Status != kStreamOk) area.data->Reset();  // as WriteBaseHeader leaves it
  } else {
    WriteBaseHeader(true);
    area.header_unchanged_since_compared = area.header_on_disk_known;
  }
  ok = ok && Data().Status == kStreamOk;
  if (!ok) SetError(kErrSqData);
  return ok;
}

bool SquishBase::WriteMessage() {
  if (!BeginWrite()) return false;
  const bool written = StoreMessage();
  // A message's number is its UMSGID, which a rewrite keeps.
  if (written) SetWrittenNumber(static_cast<int32_t>(UmsgidOfHeader()));
  return written;
}

bool SquishBase::StoreMessage() {
  // A text not made yet is the one stored, and sound.
  Stream* text = text_stream_.get();
  if (!area_ || (text == nullptr && !text_pending_) || message_gone_) {
    SetError(kErrSqNoMessage);
    return false;
  }
  // A text that memory ran out for is cut short: it is never stored.
  if (text != nullptr && text->Status != kStreamOk) {
    platform::NoteFailure(Data().Name, ENOMEM);
    SetError(kErrSqData);
    return false;
  }
  const bool is_new = is_new_message_;
  SquishFrameHeader old;  // the message's frame as it stands in the file
  if (!is_new) {
    if (!ReadOwnFrame(old) || old.frame_type != kSquishFrameMessage) {
      SetError(kErrSqGrungedFrame);
      return false;
    }
    SquishIndexRecord own_record;
    if (!LocateOwnRecord(own_record)) {
      SetError(kErrSqNoMessage);
      return false;
    }
    // Only header fields changed (the date mode): rewrite the message
    // header alone, so that nothing else of the file changes.
    if (TextMatchesStored()) return RewriteHeaderInPlace(own_record);
    if (RefusedOnShare()) return false;
    if (header_only_) {
      // The text stream lacks the message text; writing it would lose it.
      SetError(kErrSqUnsupported);
      return false;
    }
  }

  SettleTexts(true);
  // (A text still pending matches what is stored, so it was written above.)
  text = text_stream_.get();
  std::string control;
  const int32_t text_start = GatherControl(*text, control);
  const int32_t text_length = text->GetSize() - text_start;
  const int32_t clen = static_cast<int32_t>(control.size()) + 1;
  Data().Reset();
  const int32_t data_size = Data().GetSize();
  const int64_t needed64 = int64_t{kSquishMessageHeaderSize} + clen + text_length + 1;
  if (data_size < kSquishBaseHeaderSize ||
      int64_t{data_size} + kSquishFrameHeaderSize + needed64 > INT32_MAX) {
    SetError(kErrSqData);
    return false;
  }
  const int32_t needed = static_cast<int32_t>(needed64);

  if (is_new) {
    // Another handle may have written messages since this one was begun:
    // the index stays in ascending UMSGID order.
    const int32_t count = IndexRecordCount();
    if (count > 0) {
      SquishIndexRecord last;
      ReadIndexRecord((count - 1) * kSquishIndexRecordSize, last);
      const int32_t reserved = static_cast<int32_t>(MessageHeader().umsgid);
      if (last.umsgid >= reserved) {
        if (last.umsgid >= INT32_MAX - 1 || Header().uid == INT32_MAX) {
          SetError(kErrSqData);
          return false;
        }
        const int32_t uid = std::max(Header().uid, last.umsgid + 1);
        Header().uid = uid + 1;
        MessageHeader().umsgid = static_cast<uint32_t>(uid);
      }
    }
    open_umsgid_ = static_cast<int32_t>(MessageHeader().umsgid);
    open_position_ = count * kSquishIndexRecordSize;
    frame_header_ = SquishFrameHeader();
  } else {
    frame_header_ = old;
  }

  // Choose the frame: its own if big enough, else the first free frame
  // that is (taken whole), else a new one at the end of the file.
  const int32_t old_offset = is_new ? 0 : frame_offset_;
  const bool own = !is_new && old.frame_length >= needed &&
                   int64_t{old_offset} + kSquishFrameHeaderSize + old.frame_length <= data_size;
  int32_t offset = old_offset;
  bool from_free = false;
  SquishFrameHeader free_frame;
  if (own) {
    frame_header_.frame_length = old.frame_length;
  } else {
    offset = FindFreeFrame(needed, old_offset, free_frame);
    from_free = offset != 0;
    if (from_free) {
      frame_header_.frame_length = free_frame.frame_length;
    } else {
      offset = NewFrameOffset(data_size, Header());
      frame_header_.frame_length = needed;
    }
  }
  const bool grew = !own && !from_free;
  if (!MarkChange()) return false;
  ChangeInProgress change(*area_);
  // The free frame leaves the free chain before it becomes a message.
  if (from_free && !TakeFreeFrame(free_frame, offset)) {
    SetError(kErrSqData);
    return false;
  }
  if (!own) {
    // A new message goes behind the last frame; a moved one between its
    // old neighbours.
    frame_header_.prev_frame = Neighbour(is_new ? Header().last_frame : old.prev_frame, offset,
                                         kSquishFrameMessage);
    frame_header_.next_frame = is_new ? 0 : Neighbour(old.next_frame, offset, kSquishFrameMessage);
  }

  frame_header_.id = kSquishFrameId;
  frame_header_.msg_length = needed;
  frame_header_.clen = clen;
  frame_header_.frame_type = kSquishFrameMessage;
  frame_header_.rsvd = 0;
  GetFromAndToAddress(MessageHeader().orig, MessageHeader().dest);
  MessageHeader().utc_ofs = 0;
  StoreFtsDate(MessageHeader().date_written, MessageHeader().ftsc_date);

  // The frame is written whole, with its links, before any chain, index
  // record or header points to it: a write that fails there (a full disk)
  // leaves the messages as they were.
  uint8_t frame_raw[kSquishFrameHeaderSize];
  uint8_t header_raw[kSquishMessageHeaderSize];
  EncodeFrameHeader(frame_header_, frame_raw);
  EncodeMessageHeader(MessageHeader(), header_raw);
  Data().Reset();
  Data().Seek(offset);
  ++area_->frame_writes;
  Data().Write(frame_raw, sizeof frame_raw);
  Data().Write(header_raw, sizeof header_raw);
  Data().Write(control.c_str(), static_cast<uint16_t>(clen));
  text->Seek(text_start);
  Data().CopyFrom(*text, text_length);
  const uint8_t zero = 0;
  Data().Write(&zero, 1);
  area_->free_index.NoteWrite(area_->frame_writes, offset, kSquishFrameHeaderSize + int64_t{needed},
                              Data().Status == kStreamOk);
  if (Data().Status != kStreamOk) {
    if (grew) {
      Data().Reset();
      Data().Seek(data_size);
      ++area_->frame_writes;
      Data().Truncate();
    } else if (from_free) {
      FreeFrame(free_frame, offset);  // back where it was, as a free frame
      WriteBaseHeader();
    }
    SetError(kErrSqData);
    return false;
  }
  frame_offset_ = offset;
  bool ok = true;

  // A new message: the last frame points at it, then its index record is
  // appended, then the base header counts it.  A moved message: its index
  // record first (the chain still reaches the old frame, which holds the
  // message as it was, until Open relinks the chain to the index), then its
  // neighbours point at the new frame, then the base header.
  const SquishIndexRecord record{offset, open_umsgid_, RecipientHash()};
  const bool moved = !own && !is_new;
  if (moved) {
    // A hole behind the record repeats its old frame: not once it moved.
    CloseUpIndexBehind(open_position_);
    SquishIndexRecord old_record;
    ReadIndexRecord(open_position_, old_record);
    WriteIndexRecord(open_position_, record);
    if (Index().Status != kStreamOk) {
      // The message stays in its old frame; the new one becomes free.
      WriteIndexRecord(open_position_, old_record);
      FreeFrame(frame_header_, offset);
      if (grew) {
        Data().Reset();
        Header().end_frame = Data().GetSize();
      }
      WriteBaseHeader();
      frame_offset_ = old_offset;
      SetError(kErrSqData);
      return false;
    }
  }
  if (!own) LinkInto(frame_header_, offset, Header().begin_frame, Header().last_frame);
  if (!moved) WriteIndexRecord(open_position_, record);
  if (Index().Status != kStreamOk && is_new) {
    // No record for it: take the new frame out of the message chain again
    // (onto the free chain), so that chain and index still agree.
    Index().Reset();
    Index().Seek(open_position_);
    Index().Truncate();
    area_->ForgetIndex();
    UnlinkFrame(frame_header_, offset, kSquishFrameMessage, Header().begin_frame,
                Header().last_frame);
    WriteBaseHeader();
    FreeFrame(frame_header_, offset);
    if (grew) {
      Data().Reset();
      Header().end_frame = Data().GetSize();
    }
    WriteBaseHeader();
    frame_offset_ = 0;
    SetError(kErrSqData);
    return false;
  }
  ok = ok && Index().Status == kStreamOk;

  if (is_new) {
    Header().num_msg = Step(Header().num_msg, 1);
    Header().high_msg = Step(Header().high_msg, 1);
  }
  if (grew) {
    Data().Reset();
    Header().end_frame = Data().GetSize();
  }
  WriteBaseHeader();
  ok = ok && Data().Status == kStreamOk;
  if (!own && !is_new) {
    // Nothing points at the old frame any more: it becomes the last free
    // frame (its contents stay in the file).
    ok = FreeFrame(old, old_offset) && ok;
    WriteBaseHeader();
    ok = ok && Data().Status == kStreamOk;
  }

  if (is_new) {
    // Written: from now on it is this message, rewritten in its own frame,
    // not a new one that would be linked behind itself.
    is_new_message_ = false;
    index_position_ = open_position_;
    current_index_ = record;
    SetCurrent(record.umsgid);
  } else {
    if (index_position_ == open_position_) current_index_ = record;
    if (offset != old_offset) {
      for (SquishBase* h = area_->first_handle; h != nullptr; h = h->next_sharer_) {
        if (h != this) h->OnRecordMoved(open_position_, old_offset, offset);
      }
    }
  }
  change.finished = ok;
  if (!ok) SetError(kErrSqData);
  return ok;
}

bool SquishBase::UpdateHeader() {
  if (!BeginWrite()) return false;
  // Needs a message that exists in the data file; a new one not yet written
  // has no frame, and writing at offset 28 would hit the base header.
  if (!area_ || is_new_message_ || frame_offset_ == 0 || message_gone_) {
    SetError(kErrSqNoMessage);
    return false;
  }
  SquishFrameHeader frame;
  if (!ReadLinkedFrame(frame_offset_, frame) || frame.frame_type != kSquishFrameMessage) {
    SetError(kErrSqGrungedFrame);
    return false;
  }
  SettleTexts(false);
  // The header is written as it stands, ftsc_date as it was stored.
  SettleStoredFtsDate();
  uint8_t raw[kSquishMessageHeaderSize];
  EncodeMessageHeader(MessageHeader(), raw);
  Data().Reset();
  Data().Seek(frame_offset_ + kSquishFrameHeaderSize);
  ++area_->frame_writes;
  Data().Write(raw, sizeof raw);
  area_->free_index.NoteWrite(area_->frame_writes, frame_offset_ + kSquishFrameHeaderSize,
                              sizeof raw, Data().Status == kStreamOk);
  if (Data().Status != kStreamOk) {
    SetError(kErrSqData);
    return false;
  }
  return true;
}

// ---- Deleting -----------------------------------------------------------------

// The records behind the removed one move up by one record, in place: each
// piece is read before the write that covers it, and written in one write
// of the same size and at the same place as ever, so an interrupted run
// leaves what it always left.
bool SquishBase::RemoveIndexRecord(int32_t position, const SquishIndexRecord& removed) {
  const ForgetIndexAtEnd forget(*area_);
  const int32_t size = Index().GetSize();
  if (Index().Status != kStreamOk) return false;
  const int32_t from = position + kSquishIndexRecordSize;
  const int32_t rest = size - from;
  constexpr int32_t kPiece = 32760;  // a whole number of records
  const auto piece = std::make_unique_for_overwrite<uint8_t[]>(kPiece);
  int32_t moved = 0;  // bytes of the rest that lie one record lower now
  int32_t held = 0;   // bytes of the piece in `piece` whose write failed
  while (moved < rest) {
    const int32_t n = std::min(kPiece, rest - moved);
    Index().Seek(from + moved);
    Index().Read(piece.get(), static_cast<uint16_t>(n));
    if (Index().Status != kStreamOk) break;
    Index().Seek(position + moved);
    Index().Write(piece.get(), static_cast<uint16_t>(n));
    if (Index().Status != kStreamOk) {
      held = n;
      break;
    }
    moved += n;
  }
  if (moved == rest && Index().Status == kStreamOk) {
    Index().Seek(position + rest);
    Index().Truncate();
    if (Index().Status == kStreamOk) return true;
  }
  // Half moved, the index would hold one record twice: put the records
  // back where they were (the file never grew, so the room is there).  Going
  // forward, each moved piece is read before the write that covers its first
  // record; the piece whose write failed is still in memory.
  Index().Reset();
  const auto current = std::make_unique_for_overwrite<uint8_t[]>(kPiece);
  const auto next = std::make_unique_for_overwrite<uint8_t[]>(kPiece);
  uint8_t* cur = current.get();
  uint8_t* ahead = next.get();
  int32_t n = std::min(kPiece, moved);
  Index().Seek(position);
  Index().Read(cur, static_cast<uint16_t>(n));
  WriteIndexRecord(position, removed);
  for (int32_t done = 0; done < moved;) {
    const int32_t after = std::min(kPiece, moved - done - n);
    if (after > 0) {
      Index().Seek(position + done + n);
      Index().Read(ahead, static_cast<uint16_t>(after));
    }
    Index().Seek(from + done);
    Index().Write(cur, static_cast<uint16_t>(n));
    done += n;
    n = after;
    std::swap(cur, ahead);
  }
  if (held > 0) {
    Index().Seek(from + moved);
    Index().Write(piece.get(), static_cast<uint16_t>(held));
  }
  Index().Reset();
  return false;
}

bool SquishBase::KillMessage() {
  if (!BeginWrite() || RefusedOnShare()) return false;
  if (!area_ || Current() == 0 || current_index_.ofs == 0 || index_position_ < 0) {
    SetError(kErrSqNoMessage);
    return false;
  }
  // The record at the position must still be the current message.
  SquishIndexRecord record;
  ReadIndexRecord(index_position_, record);
  if (Index().Status != kStreamOk || record.umsgid != current_index_.umsgid ||
      record.ofs != current_index_.ofs) {
    Index().Reset();
    SetError(kErrSqNoMessage);
    return false;
  }
  const int32_t offset = record.ofs;
  SquishFrameHeader frame;
  if (!ReadLinkedFrame(offset, frame) || frame.frame_type != kSquishFrameMessage) {
    SetError(kErrSqGrungedFrame);
    return false;
  }
  if (!MarkChange()) return false;
  ChangeInProgress change(*area_);
  // The index first: should that fail, nothing else has changed.  The
  // record becomes a hole where it may; else the holes are closed up and
  // the records behind it move up.
  const bool hole = CanLeaveIndexHole(index_position_, record);
  if (!hole && !CloseUpIndex()) {
    SetError(kErrSqData);
    return false;
  }
  const int32_t position = index_position_;
  if (hole ? !LeaveIndexHole(position, record) : !RemoveIndexRecord(position, record)) {
    SetError(kErrSqData);
    return false;
  }
  // Then out of the message chain.  The counters follow in the last write
  // of the base header (a stop before it is mended at Open, which the
  // change mark tells, squish_repair.cc).
  const int32_t begin = Header().begin_frame;
  const int32_t last = Header().last_frame;
  UnlinkFrame(frame, offset, kSquishFrameMessage, Header().begin_frame, Header().last_frame);
  if (Header().begin_frame == offset) Header().begin_frame = 0;
  if (Header().last_frame == offset) Header().last_frame = 0;
  Header().num_msg = Step(Header().num_msg, -1);
  Header().high_msg = Step(Header().high_msg, -1);
  // The base header lets go of the frame before it turns free.
  if (Header().begin_frame != begin || Header().last_frame != last) WriteBaseHeader();
  bool ok = Data().Status == kStreamOk;
  ok = FreeFrame(frame, offset) && ok;
  WriteBaseHeader();
  ok = ok && Data().Status == kStreamOk;

  // Every handle on the area, this one included: the records behind the
  // deleted one moved up by one, and the deleted message is gone.
  for (SquishBase* h = area_->first_handle; h != nullptr; h = h->next_sharer_) {
    if (hole) {
      h->OnIndexHole(position, offset);
    } else {
      h->OnRecordRemoved(position, offset);
    }
  }
  change.finished = ok;
  if (!ok) SetError(kErrSqData);
  return ok;
}

}  // namespace varkit
