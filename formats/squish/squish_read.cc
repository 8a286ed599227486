// SquishBase: opening the current message, the header getters and the
// attribute map.
//
// An open message's text stream holds its control information as kludge
// lines (each ending in CR), then the message text exactly as stored.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "common/coding.h"
#include "formats/squish/squish_base.h"
#include "formats/squish/squish_control_lines.h"
#include "formats/squish/squish_text_stream.h"
#include "streams/file_stream.h"
#include <varkit/error_codes.h>
#include <varkit/stream_factories.h>

namespace varkit {

namespace {

// What every frame a message is read from must be: a message frame whose
// control information is of a size it may have...
bool HasMessageShape(const SquishFrameHeader& frame) {
  return frame.id == kSquishFrameId && frame.frame_type == kSquishFrameMessage &&
         frame.clen >= 0 && frame.clen <= kSquishMaxClen && frame.msg_length >= 0;
}

// ...and whose every byte in use lies inside the file (of size bytes, -1
// when unknown): a frame cut short is damage, not a message with zero bytes
// at its end.
bool FitsInFile(const SquishFrameHeader& frame, int32_t offset, int64_t size) {
  const int64_t used = std::max<int64_t>(frame.msg_length,
                                         int64_t{kSquishMessageHeaderSize} + frame.clen);
  return int64_t{offset} + kSquishFrameHeaderSize + used <= size;
}

}  // namespace

inline int64_t SquishBase::DataSize() {
  SquishArea& area = *area_;
  if (area.data_size >= 0 && area.data_size_writes == area.frame_writes && area.separate_files) {
    return area.data_size;
  }
  const int32_t size = area.data->GetSize();
  if (size >= 0) {
    area.data_size = size;
    area.data_size_writes = area.frame_writes;
  }
  return size;
}

bool SquishBase::LoadFrame(int32_t offset, SquishFrameHeader& frame, uint8_t* bytes) {
  Stream& data = *area_->data;
  // Both headers in one read where the file holds them: the same checks on
  // the same bytes, at the cost of one read instead of two.  (A size the
  // system cannot tell is -1, which no frame fits in.)
  data.Reset();
  if (offset >= kSquishBaseHeaderSize) {
    const int64_t size = DataSize();
    if (int64_t{offset} + kSquishBothHeadersSize <= size) {
      data.Seek(offset);
      data.Read(bytes, kSquishBothHeadersSize);
      if (data.Status == kStreamOk) {
        SquishFrameHeader read;
        DecodeFrameHeader(bytes, read);
        if (!HasMessageShape(read) || !FitsInFile(read, offset, size)) {
          SetError(kErrSqGrungedFrame);
          return false;
        }
        frame = read;
        return true;
      }
    }
  }
  return LoadFrameByParts(offset, frame, bytes);
}

bool SquishBase::LoadFrameByParts(int32_t offset, SquishFrameHeader& frame, uint8_t* bytes) {
  // Near the end of the file, or where a read failed: header by header, so
  // that a damaged or short frame gives the error it always gave.  An offset
  // of 0 (no current message) fails without an error code.
  Stream& data = *area_->data;
  SquishFrameHeader read;
  if (!ReadFrameHeader(offset, read)) return false;
  if (!HasMessageShape(read) || !FitsInFile(read, offset, data.GetSize())) {
    SetError(kErrSqGrungedFrame);
    return false;
  }
  data.Read(bytes + kSquishFrameHeaderSize, kSquishMessageHeaderSize);
  if (data.Status != kStreamOk) {
    SetError(kErrSqData);
    return false;
  }
  EncodeFrameHeader(read, bytes);  // the bytes read: the layout keeps every bit
  frame = read;
  return true;
}

namespace {

// Hands what a frame's control information and, if with_text, its text give
// to sink(bytes, count) piece by piece; the data stream stands after the
// message header.  Stops early (and gives false) when sink gives false.
template <typename Sink>
bool ProduceFrameText(Stream& data, const SquishFrameHeader& frame, bool with_text, Sink&& sink) {
  if (!ProduceControlLines(data, frame.clen, sink)) return false;
  if (!with_text) return true;
  // The text is msg_length - 238 - clen bytes less the terminating zero.
  constexpr int32_t kTextPiece = 8192;
  uint8_t text[kTextPiece];
  for (int32_t left = frame.msg_length - kSquishMessageHeaderSize - frame.clen - 1; left > 0;) {
    const int32_t n = std::min(left, kTextPiece);
    data.Read(text, static_cast<uint16_t>(n));
    left -= n;
    if (!sink(text, n)) return false;
  }
  return true;
}

}  // namespace

// HasMessageShape and FitsInFile of the frame header at raw, from the
// fields they look at alone.
inline bool FrameBytesFit(const uint8_t* raw, int32_t offset, int64_t size) {
  SquishFrameHeader frame;
  frame.id = DecodeFixed32(raw);
  frame.msg_length = static_cast<int32_t>(DecodeFixed32(raw + 16));
  frame.clen = static_cast<int32_t>(DecodeFixed32(raw + 20));
  frame.frame_type = DecodeFixed16(raw + 24);
  return HasMessageShape(frame) && FitsInFile(frame, offset, size);
}

inline bool SquishBase::OpenCurrent(bool with_text) {
  // A message still open is closed first (one whose text was never made
  // has nothing to close but the mark).
  text_pending_ = false;
  if (text_stream_) CloseMessage();
  // No current message (none sought yet, or the walk ran off its end): a
  // failure with a code, as the other formats give.
  SquishArea* const area = area_.get();
  const int32_t offset = current_index_.ofs;
  if (area == nullptr || offset == 0) {
    SetError(kErrSqNoMessage);
    return false;
  }
  // The headers are checked where they were read and only then copied into
  // loaded_bytes_: a failure leaves the open headers as they were.
  // (frame_header_ is not the open frame's: a write reads that anew or
  // takes it from loaded_bytes_, see ReadOwnFrame.)
  Stream& data = *area->data;
  uint8_t spare[kSquishBothHeadersSize];
  // LoadFrame's common case first, without asking anything of the stream
  // but the read: a data file whose size is known and holds both headers
  // (the checks are LoadFrame's), read up to the stored ftsc_date, mostly
  // straight out of the stream's buffer.  (An unknown size is -1, which no
  // offset fits below.)
  constexpr uint16_t kLoaded = kSquishFrameHeaderSize + kSquishMessageFtscOffset;
  if (area->data_size_writes == area->frame_writes && area->separate_files &&
      offset >= kSquishBaseHeaderSize &&
      int64_t{offset} + kSquishBothHeadersSize <= area->data_size) {
    if (data.Status != kStreamOk) data.Reset();
    const uint8_t* got = spare;
    if (area->data_file != nullptr) {
      got = area->data_file->ReadAt(offset, spare, kLoaded);
    } else {
      data.Seek(offset);
      data.Read(spare, kLoaded);
    }
    if (data.Status == kStreamOk) {
      if (!FrameBytesFit(got, offset, area->data_size)) {
        SetError(kErrSqGrungedFrame);
        return false;
      }
      std::memcpy(loaded_bytes_, got, kLoaded);
      ftsc_owed_ = true;
    } else {
      SquishFrameHeader frame;
      if (!LoadFrameByParts(offset, frame, spare)) return false;
      std::memcpy(loaded_bytes_, spare, kSquishBothHeadersSize);
      ftsc_owed_ = false;
    }
  } else {
    SquishFrameHeader frame;
    if (!LoadFrame(offset, frame, spare)) return false;
    std::memcpy(loaded_bytes_, spare, kSquishBothHeadersSize);
    ftsc_owed_ = false;
  }
  header_pending_ = true;
  frame_offset_ = offset;
  loaded_frame_writes_ = area->frame_writes;
  loaded_frame_offset_ = offset;
  loaded_frame_known_ = true;
  open_position_ = index_position_;
  open_umsgid_ = current_index_.umsgid;
  // No text stream is made now (none is held: closed above).  The stream
  // of the message whose text was looked at last is used again when
  // something looks at this one's; its kludge lines are made, and its text
  // read, only then.  A walk over the headers (the date mode) pays for
  // neither.
  text_pending_ = true;
  // The stream is sound: every load that succeeds leaves it so.
  is_new_message_ = false;
  header_only_ = !with_text;
  message_gone_ = false;
  return true;
}

bool SquishBase::OpenMessage() {
  BeginOperation();
  return OpenCurrent(true);
}

bool SquishBase::OpenMessageHeader() {
  BeginOperation();
  return OpenCurrent(false);
}

void SquishBase::MakeText() {
  text_pending_ = false;
  SquishTextStream* t = spare_text_.release();
  if (t == nullptr) t = new SquishTextStream(NewMemoryStream(65536));
  text_stream_.reset(t);  // none is held while a text is pending
  own_text_ = true;
  // Owed from the frame the message was opened from (a move of it by
  // another handle settles this text before it writes), as its frame
  // header, kept since, tells: the text is msg_length - 238 - clen bytes
  // less the terminating zero (none for OpenMessageHeader).
  SquishFrameHeader frame;
  DecodeFrameHeader(loaded_bytes_, frame);
  const int32_t control_offset =
      loaded_frame_offset_ + kSquishFrameHeaderSize + kSquishMessageHeaderSize;
  t->Start(area_->data.get(), control_offset, frame.clen, control_offset + frame.clen,
           header_only_ ? 0 : frame.msg_length - kSquishMessageHeaderSize - frame.clen - 1);
}

// A text given from outside replaces the one still to be made.
void SquishBase::SetTextStream(std::unique_ptr<Stream> stream) {
  text_pending_ = false;
  own_text_ = false;
  MessageBase::SetTextStream(std::move(stream));
}

bool SquishBase::EndOfText() {
  MakePendingText();
  return MessageBase::EndOfText();
}
void SquishBase::SetTextPos(int32_t position) {
  MakePendingText();
  MessageBase::SetTextPos(position);
}
int32_t SquishBase::GetTextPos() {
  MakePendingText();
  return MessageBase::GetTextPos();
}
int32_t SquishBase::GetTextSize() {
  MakePendingText();
  return MessageBase::GetTextSize();
}
void SquishBase::TruncateText() {
  MakePendingText();
  MessageBase::TruncateText();
}
void SquishBase::ReadText(void* buffer, uint16_t count) {
  MakePendingText();
  MessageBase::ReadText(buffer, count);
}
void SquishBase::WriteText(const void* buffer, uint16_t count) {
  MakePendingText();
  MessageBase::WriteText(buffer, count);
}
Stream* SquishBase::GetTextStream() {
  MakePendingText();
  return MessageBase::GetTextStream();
}

bool SquishBase::CloseMessage() {
  if (text_pending_) {
    // Nothing looked at the text: there is no stream to keep.
    text_pending_ = false;
    return true;
  }
  return CloseTextStream();
}

bool SquishBase::CloseTextStream() {
  if (!text_stream_) return false;
  if (own_text_ && area_) {
    // Kept for the next message (until Close), whose open starts it over.
    // No spare is held while a stream of ours is open.
    spare_text_.reset(static_cast<SquishTextStream*>(text_stream_.release()));
  } else {
    MessageBase::SetTextStream(nullptr);
  }
  own_text_ = false;
  return true;
}

void SquishBase::SettleStoredFtsDate() {
  if (!ftsc_owed_) return;
  ftsc_owed_ = false;
  uint8_t* const to = header_pending_ ? PendingHeader() + kSquishMessageFtscOffset
                                      : message_header_.ftsc_date;
  if (!area_) {
    std::memset(to, 0, sizeof message_header_.ftsc_date);
    return;
  }
  // As the read of the whole header would have given it: zeros where the
  // read fails.
  Stream& data = Data();
  data.Reset();
  data.Seek(frame_offset_ + kSquishFrameHeaderSize + kSquishMessageFtscOffset);
  data.Read(to, sizeof message_header_.ftsc_date);
  data.Reset();
}

void SquishBase::DecodePendingHeader() {
  DecodeMessageHeader(PendingHeader(), message_header_);
  header_pending_ = false;
}

SquishTextStream* SquishBase::OwnText() {
  return own_text_ ? static_cast<SquishTextStream*>(text_stream_.get()) : nullptr;
}

void SquishBase::SettleSharers(bool own_too) {
  if (!area_) return;
  for (SquishBase* h = area_->first_handle; h != nullptr; h = h->next_sharer_) {
    if (h == this && !own_too) continue;
    h->SettleOwed();
  }
}

void SquishBase::SettleOwed() {
  MakePendingText();
  if (SquishTextStream* text = OwnText()) text->Settle();
  SettleStoredFtsDate();
}

bool SquishBase::TextMatchesStored() {
  // A text still owed has been neither read nor changed, and its bytes in
  // the file are as they were (see SettleTexts).
  if (text_pending_) return true;
  SquishTextStream* own = OwnText();
  if (own != nullptr && own->Owing()) return true;
  Stream* text = text_stream_.get();
  SquishFrameHeader frame;
  uint8_t stored[kSquishBothHeadersSize];
  if (text == nullptr || !LoadFrame(frame_offset_, frame, stored)) return false;
  // The frame's text is produced again from the file and compared piece by
  // piece with the text stream.
  const int32_t size = text->GetSize();
  int32_t compared = 0;
  text->Seek(0);
  uint8_t piece[2 * 1024 + 1];
  const bool same = ProduceFrameText(
      Data(), frame, !header_only_, [&](const uint8_t* bytes, int32_t n) {
        while (n > 0) {
          const int32_t k = std::min<int32_t>(n, sizeof piece);
          if (k > size - compared) return false;
          text->Read(piece, static_cast<uint16_t>(k));
          if (std::memcmp(piece, bytes, k) != 0) return false;
          compared += k;
          bytes += k;
          n -= k;
        }
        return true;
      });
  Data().Reset();
  return same && compared == size;
}

// ---- Header getters -----------------------------------------------------------

namespace {

inline std::string FieldText(const uint8_t* field, size_t width) {
  return std::string(reinterpret_cast<const char*>(field), FixedTextLength(field, width));
}

}  // namespace

namespace {

// A sender name too long for the string's own room, whole.
[[gnu::noinline]] void TakeLongName(std::string& name, const uint8_t* from) {
  name.assign(reinterpret_cast<const char*>(from), NameTextLength(from));
}

}  // namespace

std::string SquishBase::GetFrom() {
  // The field's bytes are the same in the header still to be decoded.
  const uint8_t* from = header_pending_ ? PendingHeader() + kSquishMessageFromOffset
                                        : message_header_.from;
  // A name that fits in the string itself (most do) is made from a fixed
  // 15 bytes of the 36-byte field and cut at its first zero: a copy of a
  // known size costs a few moves, one of a size known only now a call.
  constexpr size_t kInString = 15;
  static_assert(sizeof SquishMessageHeader::from >= 16);
  std::string name(reinterpret_cast<const char*>(from), kInString);
  const size_t zero = FirstZeroIn16(from);
  if (zero <= kInString) {
    name.erase(zero);
  } else {
    TakeLongName(name, from);
  }
  return name;
}

std::string SquishBase::GetTo() {
  return FieldText(MessageHeader().to, sizeof(SquishMessageHeader::to));
}

std::string SquishBase::GetSubject() {
  return FieldText(MessageHeader().subj, sizeof(SquishMessageHeader::subj));
}

// The addresses start from the header's orig and dest; kludge lines of the
// text override the parts they carry.  So a message without MSGID or INTL
// lines keeps its stored addresses when it is rewritten or copied.
void SquishBase::GetFromAddress(FtnAddress& addr) {
  addr = MessageHeader().orig;
  if (GetTextStream() != nullptr) MessageBase::GetFromAddress(addr);
}

void SquishBase::GetToAddress(FtnAddress& addr) {
  addr = MessageHeader().dest;
  if (GetTextStream() != nullptr) MessageBase::GetToAddress(addr);
}

void SquishBase::GetFromAndToAddress(FtnAddress& from, FtnAddress& to) {
  from = MessageHeader().orig;
  to = MessageHeader().dest;
  if (GetTextStream() != nullptr) MessageBase::GetFromAndToAddress(from, to);
}

uint32_t SquishBase::MapAttribute(uint32_t mask) {
  // The first rows compare only the low half of the mask.
  switch (mask & 0xFFFF) {
    case AttrPrivate: return 0x0001;
    case AttrCrash: return 0x0002;
    case AttrReceived: return 0x0004;
    case AttrSent: return 0x0008;
    case AttrFileAttached: return 0x0010;
    case AttrInTransit: return 0x0020;
    case AttrOrphan: return 0x0040;
    case AttrKillSent: return 0x0080;
    case AttrLocal: return 0x0100;
    case AttrHold: return 0x0200;
    case AttrFileRequest: return 0x0800;
    case AttrReturnReceiptRequest: return 0x1000;
    case AttrAuditRequest: return 0x4000;
    default: break;
  }
  return mask == 0x8000 ? 0x10000 : 0;
}

bool SquishBase::GetAttribute(uint32_t mask) {
  const uint32_t bit = MapAttribute(mask);
  return bit != 0 && (MessageHeader().attr & bit) != 0;
}

bool SquishBase::GetRead() { return (MessageHeader().attr & kSquishAttrRead) != 0; }

void SquishBase::GetWrittenDateTime(MsgDateTime& dt) {
  const uint32_t packed = header_pending_
                              ? DecodeFixed32(PendingHeader() + kSquishMessageWrittenOffset)
                              : message_header_.date_written;
  UnpackDosTime(SwapHalves(packed), dt);
}

void SquishBase::GetArrivedDateTime(MsgDateTime& dt) {
  const uint32_t packed = header_pending_
                              ? DecodeFixed32(PendingHeader() + kSquishMessageArrivedOffset)
                              : message_header_.date_arrived;
  UnpackDosTime(SwapHalves(packed), dt);
}

}  // namespace varkit
