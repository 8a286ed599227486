// Writing a JAM message: kludge lines back into subfields, the body into the
// text file, and the index record pointed at the result last of all.
#include <errno.h>

#include <algorithm>
#include <cstring>

#include "common/coding.h"

#include <varkit/strings.h>
#include "formats/jam/jam_base.h"
#include <varkit/error_codes.h>
#include <varkit/platform/failure.h>
#include "streams/file_stream.h"
#include <varkit/stream_factories.h>

namespace varkit {
namespace {

constexpr int32_t kTextSizeHint = 65536;

struct LineRule {
  const char* prefix;
  uint16_t id;  // kDropLine: the line is not stored (made anew on reading)
};
constexpr uint16_t kDropLine = 0xFFFF;

// Tested in this order; the first prefix that matches decides.  Any other
// line that begins with 0x01 is a generic kludge, every other line body.
constexpr LineRule kLineRules[] = {
    {"\x01" "MSGID: ", kJamMsgId}, {"\x01" "REPLY: ", kJamReplyId},
    {"\x01" "PID: ", kJamPid},     {"\x01" "FLAGS: ", kJamFlags},
    {"\x01" "Via ", kJamTrace},    {"SEEN-BY: ", kJamSeenBy2D},
    {"\x01" "PATH: ", kJamPath2D}, {"\x01" "INTL", kDropLine},
    {"\x01" "FMPT", kDropLine},    {"\x01" "TOPT", kDropLine},
    {"\x01" "TZUTCINFO: ", kJamTzUtc},
};

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

// Names and subject are subfields of any length: they are kept whole.
void JamBase::SetFrom(const std::string& name) {
  std::string value = name;
  TakeFrom();
  if (value != from_name_.Text()) fields_changed_ = true;
  from_name_.Set(std::move(value));
}

void JamBase::SetTo(const std::string& name) {
  std::string value = name;
  TakeRest();
  if (value != to_name_.Text()) fields_changed_ = true;
  to_name_.Set(std::move(value));
}

void JamBase::SetSubject(const std::string& subject) {
  std::string value = subject;
  TakeRest();
  if (value != subject_.Text()) fields_changed_ = true;
  subject_.Set(std::move(value));
}

bool JamBase::CreateMessage() {
  if (!BeginWrite()) return false;
  if (!AreaOpen()) return SetError(kErrJamStream), false;
  CloseMessage();
  DropCarriedExtras();
  area_->ResetStreams();
  // The number the message will get: the position of the record behind the
  // last one, deleted slots included.  The record and ActiveMsgs count it
  // only once it is stored, so that the shared header never counts a
  // message that does not exist (another handle walks by it).
  const uint32_t number = BaseMsgNum() + area_->records;
  SetCurrent(static_cast<int32_t>(number + 1));
  header_ = JamMessageHeader();
  std::memset(raw_, 0, kJamMessageHeaderSize);
  next_header_.held = false;
  DropSubfields();
  subfield_limit_ = 0;
  subfields_cut_ = false;
  pending_.as_stored = false;
  ClearAddress(orig_address_);
  ClearAddress(dest_address_);
  names_ = NameSource();
  from_name_.Clear();
  to_name_.Clear();
  subject_.Clear();
  current_index_ = JamIndexRecord();
  current_index_.hdr_offset = 0;
  std::memcpy(header_.signature, "JAM", 4);
  header_.revision = 1;
  index_position_ = area_->records * kJamIndexRecordSize;
  header_.msgid_crc = kJamNone;
  header_.reply_crc = kJamNone;
  header_.password_crc = kJamNone;
  header_.message_number = number;
  SetTextStream(NewMemoryStream(kTextSizeHint));
  StampNewMessage();
  new_message_ = true;
  return true;
}

// Pieces in which the text stream is read and written whole.
constexpr uint16_t kTextPiece = 32768;

bool JamBase::UnchangedSinceStored() {
  if (fields_changed_) return false;
  if (text_pending_) return true;  // nothing has looked at the text
  if (!has_stored_text_) return false;
  Stream* text = GetTextStream();
  const int32_t size = text->GetSize();
  if (size < 0 || static_cast<size_t>(size) != stored_text_.size()) return false;
  const int32_t pos = text->GetPos();
  text->Seek(0);
  bool same = true;
  uint8_t piece[1024];
  for (int32_t done = 0; same && done < size;) {
    const uint16_t n = static_cast<uint16_t>(std::min<int32_t>(sizeof piece, size - done));
    text->Read(piece, n);
    same = std::memcmp(piece, stored_text_.data() + done, n) == 0;
    done += n;
  }
  text->Seek(pos);
  return same;
}

void JamBase::WriteWhole(const std::string& text) {
  Stream* stream = GetTextStream();
  if (stream == nullptr) return;
  for (size_t done = 0; done < text.size();) {
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(text.size() - done, kTextPiece));
    stream->Write(text.data() + done, n);
    done += n;
  }
}

std::string JamBase::ReadWhole() {
  std::string text;
  Stream* stream = GetTextStream();
  if (stream == nullptr) return text;
  const int32_t pos = stream->GetPos();
  const int32_t size = std::max<int32_t>(stream->GetSize(), 0);
  text.resize(static_cast<size_t>(size));
  stream->Seek(0);
  for (int32_t done = 0; done < size;) {
    const uint16_t n = static_cast<uint16_t>(std::min<int32_t>(size - done, kTextPiece));
    stream->Read(text.data() + done, n);
    done += n;
  }
  stream->Seek(pos);
  return text;
}

void JamBase::TakeSnapshot() {
  fields_changed_ = false;
  has_stored_text_ = GetTextStream() != nullptr;
  if (has_stored_text_) {
    stored_text_ = ReadWhole();
  } else {
    DropSnapshot();
  }
}

void JamBase::DropSnapshot() {
  // Swapped out rather than cleared, so that its memory goes with it.
  std::string().swap(stored_text_);
  has_stored_text_ = false;
}

bool JamBase::WriteMessage() {
  if (!BeginWrite()) return false;
  if (!AreaOpen() || !HasText()) return SetError(kErrJamStream), false;
  // A text that memory ran out for is cut short: it is never stored.  A
  // text still to be made (nothing has looked at it) is not made for that.
  if (!text_pending_ && GetTextStream()->Status != kStreamOk) {
    platform::NoteFailure(area_->jdt->Name, ENOMEM);
    return SetError(kErrJamStream), false;
  }
  area_->ResetStreams();
  bool written = false;
  if (!new_message_ && UnchangedSinceStored()) {
    // A stored message whose text and names are as read differs at most in
    // its fixed header (dates, attributes, read count): rewriting it whole
    // would change its line ends and the order of its subfields.
    written = WriteInPlace();
  } else if (header_only_) {
    // After OpenMessageHeader the text lacks the body: a copy would store
    // the message without it.  Refused, as Squish refuses it; the message
    // stays.
    return SetError(kErrJamStream), false;
  } else {
    written = WriteCopy();
  }
  // Either way the message is the one of its index record.
  if (written) {
    SetWrittenNumber(static_cast<int32_t>(BaseMsgNum() + index_position_ / kJamIndexRecordSize));
  }
  return written;
}

void JamBase::WriteOwnHeader() {
  // The header behind this one was read with it and lies wholly behind it:
  // this write leaves it as it was.
  const bool keep = next_header_.held && next_header_.writes == area_->header_writes;
  ++area_->header_writes;
  if (keep) next_header_.writes = area_->header_writes;
  if (area_->jhr_file != nullptr) {
    area_->jhr_file->WriteAt(static_cast<int32_t>(header_offset_), raw_, kJamMessageHeaderSize);
    return;
  }
  Stream& jhr = *area_->jhr;
  jhr.Seek(static_cast<int32_t>(header_offset_));
  jhr.Write(raw_, kJamMessageHeaderSize);
}

// The fixed header is written whole: finding out which of its fields
// changed costs more than writing the 76 bytes into the stream's buffer.
bool JamBase::WriteInPlace() {
  Stream& jhr = *area_->jhr;
  EncodeMessageHeader(header_, raw_);
  {
    // A walk rewrites header after header: they reach the file together.
    GatheredWrites gathered;
    WriteOwnHeader();
  }
  if (jhr.Status != kStreamOk) return SetError(kErrJamStream), false;
  // The stored counter goes up with the first change of a run; the count of
  // all of them is stored with the next fixed header, at Close at the latest.
  ++area_->header.mod_counter;
  if (!area_->change_stored && !area_->StoreHeader()) return SetError(kErrJamStream), false;
  return true;
}

bool JamBase::BuildSubfieldsAndBody(Stream& body) {
  GetFromAndToAddress(orig_address_, dest_address_);
  // The subfields are written over the bytes that held names are read
  // from: they become strings first.
  TakeNames();
  const std::string& from_name = from_name_.Text();
  const std::string& to_name = to_name_.Text();
  const std::string& subject = subject_.Text();
  FtnAddress none;
  ClearAddress(none);
  const FtnAddress& dest =
      CompareAddress(dest_address_, none) == 0 ? orig_address_ : dest_address_;
  // What the message keeps of its own or was carried (subfields that the
  // ones made here would not give back) goes first, in its order, so that
  // the names, subject and addresses made here are the ones read.
  bool own[kMadeKinds];
  const std::string front = MakeFront({from_name, orig_address_, to_name, dest, subject}, own);
  JamSubfieldWriter subfields;
  bool fits = subfields.AddLaidOut(front);
  auto add = [&](int kind, uint16_t id, const std::string& data) {
    if (fits && own[kind]) fits = subfields.Add(id, data);
  };
  add(kMadeFrom, kJamSenderName, from_name);
  add(kMadeOrig, kJamOAddress, FormatAddress4D(orig_address_));
  add(kMadeTo, kJamReceiverName, to_name);
  add(kMadeDest, kJamDAddress, FormatAddress4D(dest));
  add(kMadeSubject, kJamSubject, subject);
  if (fits && GetAttribute(AttrFileAttached)) fits = subfields.Add(kJamEnclosedFile, subject);
  if (fits && GetAttribute(AttrFileRequest)) fits = subfields.Add(kJamEnclosedFreq, subject);

  // Every line whole: a control line becomes a subfield of any length, a
  // body line goes to the text as it is.
  uint32_t msgid_crc = header_.msgid_crc;
  uint32_t reply_crc = header_.reply_crc;
  SetTextPos(0);
  while (fits && !EndOfText()) {
    const int32_t before = GetTextPos();
    const std::string text = GetLine();
    const LineRule* rule = nullptr;
    for (const LineRule& r : kLineRules) {
      if (StartsWith(text, r.prefix)) {
        rule = &r;
        break;
      }
    }
    if (rule != nullptr) {
      if (rule->id != kDropLine) {
        const std::string rest = text.substr(std::strlen(rule->prefix));
        fits = subfields.Add(rule->id, rest);
        if (rule->id == kJamMsgId) msgid_crc = JamCrc(rest);
        if (rule->id == kJamReplyId) reply_crc = JamCrc(rest);
      }
    } else if (!text.empty() && text[0] == 1) {
      fits = subfields.Add(kJamFtsKludge, std::string_view(text).substr(1));
    } else {
      for (size_t done = 0; done < text.size();) {
        const uint16_t n = static_cast<uint16_t>(std::min<size_t>(text.size() - done, 32768));
        body.Write(text.data() + done, n);
        done += n;
      }
      static const uint8_t kCr = '\r';
      body.Write(&kCr, 1);
    }
    if (GetTextPos() == before) break;  // no progress: never loop forever
  }
  // Subfields that a header cannot hold are not stored at all: the message
  // is refused whole rather than stored without some of its control lines.
  if (!fits) return false;
  // They stand behind the header in raw_, as the subfields of a message
  // read, over what was held behind those; from here on they are the
  // message's, also where the write fails.
  next_header_.held = false;
  DropSubfields();
  const size_t length = subfields.Length();
  Grow(raw_index_, kJamMessageHeaderSize + length);
  subfields_ = raw_ + kJamMessageHeaderSize;
  if (length > 0) std::memcpy(raw_ + kJamMessageHeaderSize, subfields.Bytes().data(), length);
  subfield_limit_ = static_cast<uint32_t>(length);
  subfields_cut_ = false;
  header_.subfield_len = static_cast<uint32_t>(length);
  header_.msgid_crc = msgid_crc;
  header_.reply_crc = reply_crc;
  return true;
}

bool JamBase::ReadIndexRecord(uint32_t position, JamIndexRecord& record) {
  Stream& jdx = *area_->jdx;
  uint8_t raw[kJamIndexRecordSize];
  jdx.Seek(static_cast<int32_t>(position));
  jdx.Read(raw, sizeof raw);
  if (jdx.Status != kStreamOk) {
    jdx.Reset();
    return false;
  }
  DecodeIndexRecord(raw, record);
  return true;
}

bool JamBase::MarkHeaderDeleted(uint32_t offset) {
  Stream& jhr = *area_->jhr;
  if (!JamLocationValid(offset, jhr.GetSize()) ||
      offset + static_cast<int64_t>(kJamMessageHeaderSize) > jhr.GetSize()) {
    return true;  // no header there to mark
  }
  uint8_t raw[4];
  const int32_t at = static_cast<int32_t>(offset + kJamAttributeOffset);
  jhr.Seek(at);
  jhr.Read(raw, sizeof raw);
  if (jhr.Status != kStreamOk) return jhr.Reset(), true;
  EncodeFixed32(raw, DecodeFixed32(raw) | kJamMsgDeleted);
  ++area_->header_writes;
  jhr.Seek(at);
  jhr.Write(raw, sizeof raw);
  const bool ok = jhr.Status == kStreamOk;
  jhr.Reset();
  return ok;
}

bool JamBase::WriteCopy() {
  Stream& jhr = *area_->jhr;
  Stream& jdx = *area_->jdx;
  Stream& jdt = *area_->jdt;
  std::unique_ptr<Stream> body = NewMemoryStream(kTextSizeHint);
  if (!BuildSubfieldsAndBody(*body)) return SetError(kErrJamStream), false;
  body->Seek(0);

  // The area's type bits.  A handle without a type of its own (the
  // patcher's second handle) takes the type another handle gave the area,
  // so that the messages it makes in a netmail area are netmail.
  const uint32_t type = TypeFlags();
  SetAttribute(kJamMsgTypeEcho, (type & BaseEchomail) != 0);
  SetAttribute(kJamMsgTypeNet, (type & BaseNetmail) != 0);
  SetAttribute(kJamMsgTypeLocal, (type & BaseLocal) != 0);

  // Where the index record goes: a new message gets the record behind the
  // last one (over a trailing piece shorter than a record), and its number
  // is that record's; a rewritten one keeps its record, which must still
  // reach the header read (another handle may have killed the message).
  uint32_t position = 0;
  if (new_message_) {
    position = area_->records * kJamIndexRecordSize;
    header_.message_number = BaseMsgNum() + area_->records;
  } else {
    JamIndexRecord stored;
    if (!ReadIndexRecord(index_position_, stored) || stored.hdr_offset != header_offset_) {
      return SetError(kErrJamHeaderLocation), false;
    }
    position = index_position_;
  }

  // A new text goes where the text file really ends: never into a range
  // that a damaged header claims past that end, which would make the
  // damaged message read as sound with the new text in it.  The reading
  // side keeps such a message damaged (ReadMessage).
  const int32_t jdt_end = jdt.GetSize();
  const int32_t text_end = jdt_end;
  const int32_t header_end = jhr.GetSize();
  auto fail = [&]() {
    // Take back what was appended; the previous state stays reachable.  A
    // file whose size could not be had got nothing appended, and a cut at
    // an unknown end would cut it all.
    area_->ResetStreams();
    if (jdt_end >= 0) {
      ++area_->text_writes;
      jdt.Seek(jdt_end);
      jdt.Truncate();
    }
    if (header_end >= 0) {
      ++area_->header_writes;
      jhr.Seek(header_end);
      jhr.Truncate();
    }
    area_->ResetStreams();
    SetError(kErrJamStream);
    return false;
  };
  if (jdt_end < 0 || header_end < static_cast<int32_t>(kJamFixedHeaderSize)) return fail();

  // Text and header first; the index record is repointed only once both are
  // in the files, so a failed write leaves the previous version reachable.
  header_.txt_offset = static_cast<uint32_t>(text_end);
  header_.txt_len = static_cast<uint32_t>(body->GetSize());
  ++area_->text_writes;
  jdt.Seek(text_end);
  jdt.CopyFrom(*body, body->GetSize());
  jdt.Flush();
  if (jdt.Status != kStreamOk) return fail();

  EncodeMessageHeader(header_, raw_);
  ++area_->header_writes;
  jhr.Seek(header_end);
  const size_t header_bytes = kJamMessageHeaderSize + header_.subfield_len;
  for (size_t done = 0; done < header_bytes;) {
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(header_bytes - done, 32768));
    jhr.Write(raw_ + done, n);
    done += n;
  }
  jhr.Flush();
  if (jhr.Status != kStreamOk) return fail();

  JamIndexRecord record;
  TakeRest();
  record.to_crc = JamCrc(to_name_.Text());
  record.hdr_offset = static_cast<uint32_t>(header_end);
  if (!area_->WriteIndexRecord(position, record)) {
    // Put back what stood there: no record, or the one that reaches the
    // previous version of the message.
    jdx.Reset();
    if (new_message_) {
      jdx.Seek(static_cast<int32_t>(position));
      jdx.Truncate();
      area_->index_block.Forget();
    } else {
      area_->WriteIndexRecord(position, current_index_);
    }
    return fail();
  }

  const uint32_t old_header = header_offset_;
  const bool rewritten = !new_message_;
  header_offset_ = static_cast<uint32_t>(header_end);
  index_position_ = position;
  current_index_ = record;
  subfield_limit_ = header_.subfield_len;
  subfields_cut_ = false;
  if (rewritten) {
    // Its header is the last one in the file now, whatever its number.
    area_->headers_ascending = false;
    MarkHeaderDeleted(old_header);
  }
  if (new_message_) {
    area_->records = position / kJamIndexRecordSize + 1;
    ++area_->header.active_msgs;
  }
  new_message_ = false;
  ++area_->header.mod_counter;
  TakeSnapshot();
  if (!area_->StoreHeader()) return SetError(kErrJamStream), false;
  return true;
}

bool JamBase::UpdateHeader() {
  if (!BeginWrite()) return false;
  // Before its first WriteMessage a new message has no header in the file.
  if (!AreaOpen() || new_message_ || header_offset_ < kJamFixedHeaderSize) {
    return SetError(kErrJamHeaderLocation), false;
  }
  Stream& jhr = *area_->jhr;
  EncodeMessageHeader(header_, raw_);
  WriteOwnHeader();
  if (jhr.Status != kStreamOk) return SetError(kErrJamStream), false;
  return true;
}

// A killed message leaves its index record as a deleted slot, as other JAM
// software deletes messages: no record moves and no other message changes
// number.  The writes go in this order, so that a stop at any point leaves
// the message either reachable (through its record, as before) or gone,
// never reachable twice:
//   1. the index record becomes a deleted slot (ToCRC = HdrOffset =
//      0xFFFFFFFF): from here on the message is gone;
//   2. its header gets the deleted bit, so that tools which rebuild an
//      index from the header file do not bring it back;
//   3. the fixed header with ActiveMsgs one lower and ModCounter one higher
//      (a stop before it leaves ActiveMsgs one high, which the next Open
//      counts again).
// The current number stays on the slot: SeekNext goes on with the message
// behind it.
bool JamBase::KillMessage() {
  if (!BeginWrite()) return false;
  if (!AreaOpen()) return SetError(kErrJamStream), false;
  area_->ResetStreams();
  uint32_t position = 0;
  if (!PositionOf(Current(), position)) return SetError(kErrJamHeaderLocation), false;
  JamIndexRecord victim;
  if (!ReadIndexRecord(position, victim)) return SetError(kErrJamStream), false;
  if (victim.Deleted()) return SetError(kErrJamHeaderLocation), false;

  Stream& jdx = *area_->jdx;
  if (!area_->WriteIndexRecord(position, JamIndexRecord())) {
    // A failed write may have written part of the slot: put the record
    // back, so that the message stays reachable as it was.
    jdx.Reset();
    area_->WriteIndexRecord(position, victim);
    jdx.Reset();
    return SetError(kErrJamStream), false;
  }
  if (!MarkHeaderDeleted(victim.hdr_offset)) {
    // The message is gone, but its header lacks the bit: ActiveMsgs stays
    // one high, which tells the next Open to finish the kill.
    area_->jhr->Reset();
    return true;
  }
  if (area_->header.active_msgs > 0) --area_->header.active_msgs;
  ++area_->header.mod_counter;
  if (!area_->StoreHeader()) return SetError(kErrJamStream), false;
  return true;
}

}  // namespace varkit
