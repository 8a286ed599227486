// Reading a JAM message: header fields from the message header and its
// subfields, and a text in which the control subfields become kludge lines.
#include <errno.h>

#include <algorithm>
#include <memory>
#include <new>
#include <cstring>
#include <string_view>

#include <varkit/strings.h>
#include "formats/jam/jam_address_lines.h"
#include "formats/jam/jam_base.h"
#include <varkit/error_codes.h>
#include <varkit/platform/failure.h>
#include <varkit/stream_factories.h>

namespace varkit {
namespace {

constexpr int32_t kTextSizeHint = 65536;

// The kludge line a control subfield becomes, or nullptr for the others.
const char* KludgePrefix(uint16_t id) {
  switch (id) {
    case kJamMsgId: return "\x01" "MSGID: ";
    case kJamReplyId: return "\x01" "REPLY: ";
    case kJamPid: return "\x01" "PID: ";
    case kJamFtsKludge: return "\x01";
    case kJamFlags: return "\x01" "FLAGS: ";
    case kJamTzUtc: return "\x01" "TZUTCINFO: ";
    default: return nullptr;
  }
}

bool IsLineEnd(uint8_t b) { return b == '\r' || b == '\n' || b == 0; }

// Pieces of a stream copy (Stream::CopyFrom).
constexpr int32_t kCopyPiece = 1024;

// A control line as PutString(prefix + data) writes it: whole, but none of
// it from a 0 byte on (the byte that would end the line in the text), then
// CR.
void AppendLine(std::string& text, std::string_view prefix, std::string_view data) {
  const size_t zero = data.find('\0');
  if (zero != std::string_view::npos) data = data.substr(0, zero);
  text.append(prefix).append(data) += '\r';
}

}  // namespace

// The interface's masks (low 16 bits) and their JAM bits; a switch, not a
// table search: reading a message asks for two of them.
bool JamBase::MapAttribute(uint32_t& mask) {
  uint32_t jam = 0;
  switch (mask & 0xFFFF) {
    case AttrPrivate: jam = kJamMsgPrivate; break;
    case AttrCrash: jam = kJamMsgCrash; break;
    case AttrReceived: jam = kJamMsgRead; break;
    case AttrSent: jam = kJamMsgSent; break;
    case AttrFileAttached: jam = kJamMsgFileAttach; break;
    case AttrInTransit: jam = kJamMsgInTransit; break;
    case AttrOrphan: jam = kJamMsgOrphan; break;
    case AttrKillSent: jam = kJamMsgKillSent; break;
    case AttrLocal: jam = kJamMsgLocal; break;
    case AttrHold: jam = kJamMsgHold; break;
    case AttrFileRequest: jam = kJamMsgFileRequest; break;
    case AttrReturnReceiptRequest: jam = kJamMsgReceiptReq; break;
    case AttrAuditRequest: jam = kJamMsgConfirmReq; break;
    default:
      return mask == kJamMsgTypeLocal || mask == kJamMsgTypeEcho || mask == kJamMsgTypeNet;
  }
  mask = jam;
  return true;
}

bool JamBase::OpenMessage() {
  BeginOperation();
  return ReadMessage(true);
}

bool JamBase::OpenMessageHeader() {
  BeginOperation();
  return ReadMessage(false);
}

bool JamBase::ReadMessage(bool with_body) {
  // A walk has closed the message before: nothing is left to drop then.
  if (text_pending_ || text_stream_ || has_stored_text_ ||
      stored_text_.capacity() > std::string().capacity()) {
    JamBase::CloseMessage();
  }
  new_message_ = false;
  header_only_ = false;
  if (!AreaOpen()) return SetError(kErrJamStream), false;
  JamArea& area = *area_;
  area.ResetStreams();
  Stream& jhr = *area.jhr;

  // A number outside the index has no record to read.
  uint32_t position = 0;
  if (!PositionIn(area, current_number_, position)) return SetError(kErrJamHeaderLocation), false;
  index_position_ = position;
  if (!IndexRecordAt(position, current_index_)) return SetError(kErrJamStream), false;

  // Deleted records fail here, and so does a header that the header file
  // ends inside of.
  const int64_t jhr_size = SizeOf(jhr, area.header_writes, jhr_size_);
  const uint32_t offset = current_index_.hdr_offset;
  if (!JamLocationValid(offset, jhr_size) ||
      offset + static_cast<int64_t>(kJamMessageHeaderSize) > jhr_size) {
    return SetError(kErrJamHeaderLocation), false;
  }
  header_offset_ = offset;
  // The bytes are read into the buffer that does not hold the message read
  // last, whose names outlast a read that fails.
  const size_t fresh_index = 1 - raw_index_;
  std::vector<uint8_t>& fresh = buffers_[fresh_index];
  FileStream* const jhr_file = area.jhr_file;
  // The header read behind the message before is this one's, unless the
  // header file was written since.  Where a file stream's buffer holds the
  // bytes, they are looked at there (ReadAt): the fixed header is decoded
  // before the stream is touched again.
  const bool header_held = next_header_.held && next_header_.offset == offset &&
                           next_header_.writes == area.header_writes;
  next_header_.held = false;
  if (header_held) {
    if (jhr_file == nullptr) {
      jhr.Seek(static_cast<int32_t>(offset + kJamMessageHeaderSize));
      if (jhr.Status != kStreamOk) return SetError(kErrJamStream), false;
    }
    DecodeMessageHeader(subfields_ + subfield_limit_, header_);
  } else {
    const uint8_t* got = fresh.data();
    if (jhr_file != nullptr) {
      got = jhr_file->ReadAt(static_cast<int32_t>(offset), fresh.data(), kJamMessageHeaderSize);
    } else {
      jhr.Seek(static_cast<int32_t>(offset));
      if (jhr.Status != kStreamOk) return SetError(kErrJamStream), false;
      jhr.Read(fresh.data(), kJamMessageHeaderSize);
    }
    if (jhr.Status != kStreamOk) return SetError(kErrJamStream), false;
    DecodeMessageHeader(got, header_);
  }
  // Bytes that do not begin with the signature are no message header.
  if (std::memcmp(header_.signature, "JAM", 4) != 0) {
    return SetError(kErrJamHeaderLocation), false;
  }
  // Subfields are taken only from bytes the header file holds.
  const int64_t held = std::min<int64_t>(jhr_size - offset - kJamMessageHeaderSize, INT32_MAX);
  const uint32_t limit = static_cast<uint32_t>(std::min<int64_t>(header_.subfield_len, held));
  const bool cut = header_.subfield_len > limit;
  // Headers and texts are appended in the same order: the header stored
  // right behind this one (read on, where the file holds it) has its text
  // behind this one's.  A text that reaches into it claims bytes of a
  // message written later, as a damaged length does once texts were
  // appended over the range it claims past the file's end.  It is read
  // with the subfields, in the same read.
  const int64_t next_offset = offset + int64_t{kJamMessageHeaderSize} + int64_t{limit};
  const bool check_next = !cut && header_.txt_len > 0 &&
                          next_offset + int64_t{kJamMessageHeaderSize} <= jhr_size;
  const size_t wanted = size_t{limit} + (check_next ? kJamMessageHeaderSize : 0);
  // Room for them where the stream's buffer does not hold them all.
  if (fresh.size() < kJamMessageHeaderSize + wanted) {
    Grow(fresh_index, kJamMessageHeaderSize + wanted);
  }
  uint8_t* const spare = fresh.data() + kJamMessageHeaderSize;
  const uint8_t* subfields = spare;
  if (wanted > 0 && wanted <= UINT16_MAX && jhr_file != nullptr) {
    subfields = jhr_file->ReadAt(static_cast<int32_t>(offset + kJamMessageHeaderSize), spare,
                                 static_cast<uint16_t>(wanted));
  } else if (wanted > 0) {
    if (jhr_file != nullptr) jhr.Seek(static_cast<int32_t>(offset + kJamMessageHeaderSize));
    for (size_t done = 0; done < wanted;) {
      const uint16_t n = static_cast<uint16_t>(std::min<size_t>(wanted - done, UINT16_MAX));
      jhr.Read(spare + done, n);
      done += n;
    }
  }
  if (jhr.Status != kStreamOk) return SetError(kErrJamStream), false;
  bool reaches_into_next = false;
  if (check_next) {
    // Only the signature and the text's place are wanted of it here.
    const uint8_t* next = subfields + limit;
    const int64_t next_text = DecodeFixed32(next + kJamTxtOffsetOffset);
    const uint32_t next_length = DecodeFixed32(next + kJamTxtLenOffset);
    const int64_t text_start = header_.txt_offset;
    reaches_into_next = std::memcmp(next, "JAM", 4) == 0 && next_length > 0 &&
                        next_text >= text_start && next_text < text_start + header_.txt_len;
  }

  // A header that was there when the area was opened has its text in the
  // text file as it was then: texts appended since belong to new messages.
  const bool old_header = offset < area.jhr_size_at_open;
  const int64_t jdt_now = SizeOf(*area.jdt, area.text_writes, jdt_size_);
  const int64_t jdt_size = old_header ? std::min<int64_t>(jdt_now, area.jdt_size_at_open) : jdt_now;
  // A text reaching past the text file is damaged: what lies behind its
  // end belongs to messages written later, so it is not read at all.
  if (!JamLocationValid(header_.txt_offset, jdt_size) ||
      static_cast<int64_t>(header_.txt_offset) + header_.txt_len > jdt_size ||
      reaches_into_next) {
    return SetError(kErrJamDataLocation), false;
  }

  // The message's bytes: looked at in the stream's buffer, or in raw_.
  if (subfields != spare) {
    if (kept_.size() < wanted) kept_.resize(wanted);
    viewed_ = wanted;
    jhr_file->Watch(&keeper_);
  } else {
    if (viewed_ > 0) {
      viewed_ = 0;
      jhr_file->Unwatch(&keeper_);
    }
    raw_index_ = fresh_index;
    raw_ = fresh.data();
  }
  subfields_ = subfields;
  subfield_limit_ = limit;
  subfields_cut_ = cut;
  next_header_ = NextHeader{check_next, static_cast<uint32_t>(next_offset), area.header_writes};
  from_name_.Clear();
  to_name_.Clear();
  subject_.Clear();
  names_ = NameSource{subfields, limit, header_.attribute, true, true};

  // The text is made when it is first looked at: a walk that only reads
  // the header fields (the date mode) never pays for it.  What it is made
  // from is kept as it is now.
  pending_.with_body = with_body;
  header_only_ = !with_body;
  pending_.txt_offset = header_.txt_offset;
  pending_.txt_len = header_.txt_len;
  // A damaged text length is clipped at the size the text file had when
  // the area was opened, not at its growing end: the texts this process
  // appends belong to its new messages.
  pending_.text_end = header_.txt_offset < area.jdt_size_at_open
                          ? std::min<int64_t>(jdt_size, area.jdt_size_at_open)
                          : jdt_size;
  pending_.flags = base_flags_;
  pending_.as_stored = ReadAsStored();
  text_pending_ = true;
  fields_changed_ = false;
  carrying_extras_ = false;  // carried to the message open before
  return true;
}

void JamBase::KeepViewed() {
  if (viewed_ == 0) return;
  const uint8_t* const from = subfields_;
  uint8_t* const to = kept_.data();
  std::memcpy(to, from, viewed_);
  from_name_.Moved(from, viewed_, to);
  to_name_.Moved(from, viewed_, to);
  subject_.Moved(from, viewed_, to);
  if (names_.area == from) names_.area = to;
  subfields_ = to;
  viewed_ = 0;
}

void JamBase::LeaveView() {
  if (viewed_ == 0) return;
  KeepViewed();
  area_->jhr_file->Unwatch(&keeper_);
}

void JamBase::TakeFrom() {
  if (!names_.from) return;
  names_.from = false;
  // The last sender subfield is the sender; on the way only ids and
  // lengths are looked at.  As JamSubfieldReader walks: a head must lie
  // wholly inside the area, and the data is clipped to it.
  const uint8_t* area = names_.area;
  const uint64_t limit = names_.limit;
  if (limit < kJamSubfieldHeadSize) return;
  constexpr uint64_t kNone = UINT64_MAX;
  uint64_t found = kNone;  // the head of the last one
  const uint64_t last_head = limit - kJamSubfieldHeadSize;  // the last place a head fits
  for (uint64_t at = 0; at <= last_head;) {
    if (DecodeFixed16(area + at) == kJamSenderName) found = at;
    at += uint64_t{kJamSubfieldHeadSize} + DecodeFixed32(area + at + 4);  // grows by 8 at least
  }
  if (found == kNone) return;
  const uint64_t start = found + kJamSubfieldHeadSize;
  const uint64_t length = std::min<uint64_t>(DecodeFixed32(area + found + 4), limit - start);
  from_name_.Hold(std::string_view(reinterpret_cast<const char*>(area + start),
                                   static_cast<size_t>(length)));
}

void JamBase::TakeRest() {
  if (!names_.rest) return;
  names_.rest = false;
  ReadRest(names_.area, names_.limit, names_.attribute, to_name_, subject_);
}

void JamBase::ReadRest(const uint8_t* area, uint32_t limit, uint32_t attribute, HeldText& to,
                       HeldText& subject) {
  // The attribute bits as read decide whether enclosure subfields are the
  // subject: a request or attach of several files carries one subfield per
  // file, and together they are the subject, joined by blanks.  Lists of
  // the two kinds are not joined: a message both attaching and requesting
  // carries the same subject in both, and joined it would read as two
  // requests after every write (the split mode would split its own copies
  // without end).  The first list met is the subject.
  const bool attached = (attribute & kJamMsgFileAttach) != 0;
  const bool requested = (attribute & kJamMsgFileRequest) != 0;
  uint16_t joining = 0;  // the kind of the list being joined, 0 for none
  auto enclosed = [&](uint16_t kind, std::string_view data) {
    if (joining == kind) {
      subject.Set(subject.Copy() + " " + std::string(data));
    } else if (joining == 0) {
      subject.Hold(data);
      joining = kind;
    }
  };
  uint16_t id = 0;
  std::string_view data;
  JamSubfieldReader fields(area, limit);
  while (fields.Next(id, data)) {
    switch (id) {
      case kJamReceiverName: to.Hold(data); break;
      case kJamSubject:
        subject.Hold(data);
        joining = 0;
        break;
      case kJamEnclosedFile:
        if (attached) enclosed(kJamEnclosedFile, data);
        break;
      case kJamEnclosedFreq:
        if (requested) enclosed(kJamEnclosedFreq, data);
        break;
      default: break;
    }
  }
}

void JamBase::MakePendingText() {
  if (!text_pending_) return;
  text_pending_ = false;
  // As at the time of reading: the base's netmail flag decides the lines.
  const uint32_t flags = base_flags_;
  base_flags_ = pending_.flags;
  BuildText();
  base_flags_ = flags;
}

void JamBase::BuildText() {
  const uint8_t* subfields = subfields_;
  uint16_t id = 0;
  std::string_view data;
  // The header's addresses, read only here: nothing else of a message read
  // needs them.  The subfields are as read (writes in place touch only the
  // fixed part of the header).
  FtnAddress orig;
  FtnAddress dest;
  StoredAddresses(orig, dest);
  // The text is put together in memory first, then handed to the text
  // stream whole: about three times the body at the most.  Memory the
  // process may not have for that fails this message, not the program.
  if (pending_.with_body && !BodyFitsInMemory()) return;
  std::string text;
  JamSubfieldReader kludges(subfields, subfield_limit_);
  while (kludges.Next(id, data)) {
    if (const char* prefix = KludgePrefix(id)) AppendLine(text, prefix, data);
  }

  if (pending_.with_body) {
    Stream& jdt = *area_->jdt;
    jdt.Reset();
    const int64_t available = pending_.text_end - pending_.txt_offset;
    const int32_t length =
        static_cast<int32_t>(std::min<int64_t>(pending_.txt_len, available));
    jdt.Seek(static_cast<int32_t>(pending_.txt_offset));
    if (length > 0) {
      // In the pieces a stream copy reads: a read that fails leaves zeros
      // for its piece and the ones after it.
      const size_t at = text.size();
      text.resize(at + static_cast<size_t>(length));
      for (int32_t done = 0; done < length;) {
        const uint16_t n = static_cast<uint16_t>(std::min<int32_t>(length - done, kCopyPiece));
        jdt.Read(text.data() + at + done, n);
        done += n;
      }
    }

    struct Trailer {
      uint16_t id;
      const char* prefix;
    };
    static constexpr Trailer kTrailers[] = {
        {kJamTrace, "\x01" "Via "}, {kJamSeenBy2D, "SEEN-BY: "}, {kJamPath2D, "\x01" "PATH: "}};
    bool ended = false;
    for (const Trailer& trailer : kTrailers) {
      JamSubfieldReader lines(subfields, subfield_limit_);
      while (lines.Next(id, data)) {
        if (id != trailer.id) continue;
        // A body without a final line end must not swallow the first
        // trailing line.
        if (!ended && !text.empty() && !IsLineEnd(static_cast<uint8_t>(text.back()))) {
          text += '\r';
        }
        ended = true;
        AppendLine(text, trailer.prefix, data);
      }
    }
  }

  // The address lines are made from the header's addresses as the kludge
  // operations make them; for most texts that is done here in one pass.
  // Read as stored, the text is only what the subfields and the text file
  // hold.
  std::string final_text;
  if (pending_.as_stored) {
    SetTextStream(NewMemoryStream(kTextSizeHint));
    WriteWhole(text);
    final_text = std::move(text);
  } else if (use_one_pass_address_lines &&
             RebuildAddressLines(*this, text, orig, dest, final_text)) {
    SetTextStream(NewMemoryStream(kTextSizeHint));
    WriteWhole(final_text);
  } else {
    SetTextStream(NewMemoryStream(kTextSizeHint));
    WriteWhole(text);
    if (orig.zone != 0) SetFromAddress(orig, false);
    if (dest.zone != 0) SetToAddress(dest);
    final_text = ReadWhole();
  }
  SetTextPos(0);
  stored_text_ = std::move(final_text);
  has_stored_text_ = MessageBase::GetTextStream() != nullptr;
}

bool JamBase::BodyFitsInMemory() {
  const int64_t available = pending_.text_end - pending_.txt_offset;
  const int64_t length = std::min<int64_t>(pending_.txt_len, available);
  if (length <= 0) return true;
  std::unique_ptr<uint8_t[]> room(new (std::nothrow) uint8_t[static_cast<size_t>(length) * 3]);
  if (room != nullptr) return true;
  // An empty text that says it is short: nothing copies or stores it.
  SetTextStream(NewMemoryStream(kTextSizeHint));
  MessageBase::GetTextStream()->Status = kStreamWriteShort;
  platform::NoteFailure(area_->jdt->Name, ENOMEM);
  SetError(kErrJamStream);
  return false;
}

bool JamBase::CloseMessage() {
  // Called twice for every message of a walk (by the walk, and by the next
  // read): what is already gone is not dropped again, and a text never
  // made has no stream to drop.
  if (has_stored_text_ || stored_text_.capacity() > std::string().capacity()) DropSnapshot();
  new_message_ = false;
  header_only_ = false;
  const bool open = HasText();
  text_pending_ = false;
  if (text_stream_) SetTextStream(nullptr);
  return open;
}

// Subfields cut by the end of the header file or by a damaged length, and
// control subfields holding a byte that ends a line (0, CR, LF: the text
// would end their line there and take the rest for a line of its own), do
// not reach the text as stored and so no copy.
bool JamBase::ReadInPart() {
  if (new_message_ || !HasText()) return false;
  if (subfields_cut_) return true;
  uint16_t id = 0;
  JamSubfieldReader fields(subfields_, subfield_limit_);
  while (fields.NextId(id)) {
    if (!fields.Whole()) return true;
    const bool line = KludgePrefix(id) != nullptr || id == kJamTrace || id == kJamSeenBy2D ||
                      id == kJamPath2D;
    if (line && fields.Data().find_first_of(std::string_view("\0\r\n", 3)) !=
                    std::string_view::npos) {
      return true;
    }
  }
  return false;
}


// Every text operation of the base goes through these.
bool JamBase::EndOfText() {
  MakePendingText();
  return MessageBase::EndOfText();
}
void JamBase::SetTextPos(int32_t position) {
  MakePendingText();
  MessageBase::SetTextPos(position);
}
int32_t JamBase::GetTextPos() {
  MakePendingText();
  return MessageBase::GetTextPos();
}
int32_t JamBase::GetTextSize() {
  MakePendingText();
  return MessageBase::GetTextSize();
}
void JamBase::TruncateText() {
  MakePendingText();
  MessageBase::TruncateText();
}
void JamBase::ReadText(void* buffer, uint16_t count) {
  MakePendingText();
  MessageBase::ReadText(buffer, count);
}
void JamBase::WriteText(const void* buffer, uint16_t count) {
  MakePendingText();
  MessageBase::WriteText(buffer, count);
}
Stream* JamBase::GetTextStream() {
  MakePendingText();
  return MessageBase::GetTextStream();
}
// A text given from outside replaces the one still to be made.
void JamBase::SetTextStream(std::unique_ptr<Stream> stream) {
  text_pending_ = false;
  MessageBase::SetTextStream(std::move(stream));
}

std::string JamBase::GetFrom() {
  TakeFrom();
  return from_name_.Copy();
}
std::string JamBase::GetTo() {
  TakeRest();
  return to_name_.Copy();
}
std::string JamBase::GetSubject() {
  TakeRest();
  return subject_.Copy();
}

void JamBase::StoredAddresses(FtnAddress& orig, FtnAddress& dest) {
  AddressesIn(subfields_, subfield_limit_, orig, dest);
}

void JamBase::AddressesIn(const uint8_t* area, uint32_t limit, FtnAddress& orig,
                          FtnAddress& dest) {
  ClearAddress(orig);
  ClearAddress(dest);
  uint16_t id = 0;
  std::string_view data;
  JamSubfieldReader addresses(area, limit);
  while (addresses.Next(id, data)) {
    if (id == kJamOAddress) ParseAddress(std::string(data), orig);
    if (id == kJamDAddress) ParseAddress(std::string(data), dest);
  }
}

// A message read as stored has the addresses its subfields give; any other
// has those its text says.
void JamBase::GetFromAddress(FtnAddress& addr) {
  FtnAddress dest;
  if (pending_.as_stored && !new_message_) return StoredAddresses(addr, dest);
  ClearAddress(addr);
  MessageBase::GetFromAddress(addr);
}

void JamBase::GetToAddress(FtnAddress& addr) {
  FtnAddress orig;
  if (pending_.as_stored && !new_message_) return StoredAddresses(orig, addr);
  ClearAddress(addr);
  MessageBase::GetToAddress(addr);
}

void JamBase::GetFromAndToAddress(FtnAddress& from, FtnAddress& to) {
  if (pending_.as_stored && !new_message_) return StoredAddresses(from, to);
  ClearAddress(from);
  ClearAddress(to);
  MessageBase::GetFromAndToAddress(from, to);
}

bool JamBase::GetAttribute(uint32_t mask) {
  if (!MapAttribute(mask)) return false;
  return (header_.attribute & mask) != 0;
}

void JamBase::SetAttribute(uint32_t mask, bool on) {
  if (!MapAttribute(mask)) return;
  if (on) {
    header_.attribute |= mask;
  } else {
    header_.attribute &= ~mask;
  }
}

void JamBase::GetWrittenDateTime(MsgDateTime& dt) {
  UnixToDateTime(static_cast<int32_t>(header_.date_written), dt);
}

void JamBase::GetArrivedDateTime(MsgDateTime& dt) {
  UnixToDateTime(static_cast<int32_t>(header_.date_processed), dt);
}

void JamBase::SetWrittenDateTime(const MsgDateTime& dt) {
  header_.date_written = static_cast<uint32_t>(DateTimeToUnix(dt));
}

void JamBase::SetArrivedDateTime(const MsgDateTime& dt) {
  header_.date_processed = static_cast<uint32_t>(DateTimeToUnix(dt));
}

bool JamBase::GetRead() { return header_.times_read != 0; }

void JamBase::SetRead(bool value) {
  if (value) {
    ++header_.times_read;
  } else {
    header_.times_read = 0;
  }
}

}  // namespace varkit
