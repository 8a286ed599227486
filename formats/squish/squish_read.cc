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
#include "msgbase/error_codes.h"
#include "streams/stream_factories.h"

namespace varkit {

bool SquishBase::LoadFrame(int32_t offset, SquishFrameHeader& frame, SquishMessageHeader& header) {
  // An offset of 0 (no current message) fails without an error code.
  if (!ReadFrameHeader(offset, frame)) return false;
  if (frame.id != kSquishFrameId || frame.frame_type != kSquishFrameMessage ||
      frame.clen < 0 || frame.clen > kSquishMaxClen || frame.msg_length < 0) {
    SetError(kErrSqGrungedFrame);
    return false;
  }
  // Everything the frame claims to use must lie inside the file: a frame cut
  // short is damage, not a message with zero bytes at its end.
  const int64_t used = std::max<int64_t>(frame.msg_length,
                                         int64_t{kSquishMessageHeaderSize} + frame.clen);
  const int64_t size = Data().GetSize();
  if (int64_t{offset} + kSquishFrameHeaderSize + used > size) {
    SetError(kErrSqGrungedFrame);
    return false;
  }
  uint8_t raw[kSquishMessageHeaderSize];
  Data().Read(raw, sizeof raw);
  if (Data().Status != kStreamOk) {
    SetError(kErrSqData);
    return false;
  }
  DecodeMessageHeader(raw, header);
  return true;
}

void SquishBase::AppendFrameText(const SquishFrameHeader& frame, Stream& out, bool with_text) {
  // Control information: kludges one after another, each starting with
  // 0x01, then a zero.  Every 0x01 starts a line; zero bytes vanish; bytes
  // ahead of the first 0x01 form a line of their own.  A line is written
  // only when something is in it, so clen 0 or 1 gives no line at all.
  const int32_t n = frame.clen;
  if (n > 0) {
    std::unique_ptr<uint8_t[]> control(new uint8_t[n]);
    Data().Read(control.get(), static_cast<uint16_t>(n));
    // A line holds at most all n bytes, and its CR.
    std::unique_ptr<uint8_t[]> line(new uint8_t[n + 1]);
    int32_t length = 0;
    auto flush = [&] {
      if (length == 0) return;
      line[length++] = '\r';
      out.Write(line.get(), static_cast<uint16_t>(length));
      length = 0;
    };
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t c = control[i];
      if (c == 0x01) flush();
      if (c != 0) line[length++] = c;
    }
    flush();
  }
  if (!with_text) return;
  // The text is msg_length - 238 - clen bytes less the terminating zero.
  const int32_t text_length = frame.msg_length - kSquishMessageHeaderSize - frame.clen - 1;
  if (text_length > 0) out.CopyFrom(Data(), text_length);
}

bool SquishBase::OpenCurrent(bool with_text) {
  CloseMessage();
  if (!area_) return false;
  SquishFrameHeader frame;
  SquishMessageHeader header;
  if (!LoadFrame(current_index_.ofs, frame, header)) return false;
  frame_header_ = frame;
  message_header_ = header;
  frame_offset_ = current_index_.ofs;
  open_position_ = index_position_;
  open_umsgid_ = current_index_.umsgid;
  std::unique_ptr<Stream> text = NewMemoryStream(65536);
  Stream* t = text.get();
  SetTextStream(std::move(text));
  AppendFrameText(frame, *t, with_text);
  t->Seek(0);
  Data().Reset();
  is_new_message_ = false;
  header_only_ = !with_text;
  message_gone_ = false;
  return true;
}

bool SquishBase::OpenMessage() { return OpenCurrent(true); }

bool SquishBase::OpenMessageHeader() { return OpenCurrent(false); }

bool SquishBase::CloseMessage() {
  if (GetTextStream() == nullptr) return false;
  SetTextStream(nullptr);
  return true;
}

bool SquishBase::TextMatchesStored() {
  Stream* text = GetTextStream();
  SquishFrameHeader frame;
  SquishMessageHeader stored;
  if (text == nullptr || !LoadFrame(frame_offset_, frame, stored)) return false;
  std::unique_ptr<Stream> again = NewMemoryStream(text->GetSize());
  AppendFrameText(frame, *again, !header_only_);
  Data().Reset();
  const int32_t size = again->GetSize();
  if (size != text->GetSize()) return false;
  again->Seek(0);
  text->Seek(0);
  uint8_t a[1024];
  uint8_t b[1024];
  for (int32_t left = size; left > 0;) {
    const uint16_t n = static_cast<uint16_t>(std::min<int32_t>(left, sizeof a));
    again->Read(a, n);
    text->Read(b, n);
    if (std::memcmp(a, b, n) != 0) return false;
    left -= n;
  }
  return true;
}

// ---- Header getters -----------------------------------------------------------

std::string SquishBase::GetFrom() {
  return DecodeFixedText(message_header_.from, sizeof message_header_.from);
}

std::string SquishBase::GetTo() {
  return DecodeFixedText(message_header_.to, sizeof message_header_.to);
}

std::string SquishBase::GetSubject() {
  return DecodeFixedText(message_header_.subj, sizeof message_header_.subj);
}

// The addresses start from the header's orig and dest; kludge lines of the
// text override the parts they carry.  So a message without MSGID or INTL
// lines keeps its stored addresses when it is rewritten or copied.
void SquishBase::GetFromAddress(FtnAddress& addr) {
  addr = message_header_.orig;
  if (GetTextStream() != nullptr) MessageBase::GetFromAddress(addr);
}

void SquishBase::GetToAddress(FtnAddress& addr) {
  addr = message_header_.dest;
  if (GetTextStream() != nullptr) MessageBase::GetToAddress(addr);
}

void SquishBase::GetFromAndToAddress(FtnAddress& from, FtnAddress& to) {
  from = message_header_.orig;
  to = message_header_.dest;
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
  return bit != 0 && (message_header_.attr & bit) != 0;
}

bool SquishBase::GetRead() { return (message_header_.attr & kSquishAttrRead) != 0; }

void SquishBase::GetWrittenDateTime(MsgDateTime& dt) {
  UnpackDosTime(SwapHalves(message_header_.date_written), dt);
}

void SquishBase::GetArrivedDateTime(MsgDateTime& dt) {
  UnpackDosTime(SwapHalves(message_header_.date_arrived), dt);
}

}  // namespace varkit
