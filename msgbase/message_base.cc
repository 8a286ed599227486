// The format-independent state and operations of MessageBase: navigation
// over message numbers, base type flags, the text stream and its ownership,
// and the small accessors.  Text lines and kludges live in text_lines.cc,
// address kludges in address_kludges.cc, the abstract operations in
// abstract_operations.cc.
#include <varkit/message_base.h>

#include <varkit/error_codes.h>
#include <varkit/platform/failure.h>
#include "platform/failure_noted.h"

#include <cstdint>
#include <limits>
#include <utility>

namespace varkit {

MessageBase::MessageBase() = default;

// Releases the object only; formats close their message and base in their
// own destructors, which releases the text stream before we get here.
MessageBase::~MessageBase() = default;

int32_t MessageBase::Current() { return current_number_; }

// The lowest existing message whose number is at least `number`, or 0.
void MessageBase::Seek(int32_t number) {
  // n - 1 is not representable for the lowest int32; no message is numbered
  // below 1, so starting one step later finds the same message.
  current_number_ =
      number == std::numeric_limits<int32_t>::min() ? number : number - 1;
  SeekNext();
}

// GetHighest is asked again on every step: a format may learn about new
// messages while the walk goes on.
void MessageBase::SeekNext() {
  for (;;) {
    if (current_number_ == std::numeric_limits<int32_t>::max()) {
      // Nothing can be numbered above this; stepping on would wrap around
      // and walk two billion negative numbers.
      current_number_ = 0;
      return;
    }
    ++current_number_;
    if (GetHighest() < current_number_) {
      current_number_ = 0;
      return;
    }
    if (MessageExists(current_number_)) return;
  }
}

void MessageBase::SeekPrev() {
  for (;;) {
    // Numbers start at 1: 0 is never asked about.
    if (current_number_ <= 1) {
      current_number_ = 0;
      return;
    }
    --current_number_;
    if (MessageExists(current_number_)) return;
  }
}

bool MessageBase::SeekFound() { return current_number_ != 0; }

void MessageBase::SetCurrent(int32_t number) { current_number_ = number; }

void MessageBase::SetBaseFlag(uint32_t mask, bool on) {
  if (on) {
    base_flags_ |= mask;
  } else {
    base_flags_ &= ~mask;
  }
}

// True when every bit of the mask is set; a mask of 0 is always true.
bool MessageBase::GetBaseFlag(uint32_t mask) { return (base_flags_ & mask) == mask; }

// Kinds 0, 1, 2 leave exactly one type flag set; any other kind clears all
// three.  Bits outside the three type flags stay as they are.
void MessageBase::SetBaseType(uint8_t kind) {
  SetBaseFlag(BaseNetmail, kind == 0);
  SetBaseFlag(BaseEchomail, kind == 1);
  SetBaseFlag(BaseLocal, kind == 2);
}

// The text operations forward to the text stream.  They are only meant for
// an open message; without a text stream they behave as on an empty text
// rather than dereference nothing.

bool MessageBase::EndOfText() {
  if (!text_stream_) return true;
  return text_stream_->GetPos() == text_stream_->GetSize();
}

void MessageBase::SetTextPos(int32_t position) {
  if (text_stream_) text_stream_->Seek(position);
}

int32_t MessageBase::GetTextPos() { return text_stream_ ? text_stream_->GetPos() : 0; }

int32_t MessageBase::GetTextSize() { return text_stream_ ? text_stream_->GetSize() : 0; }

void MessageBase::TruncateText() {
  if (text_stream_) text_stream_->Truncate();
}

void MessageBase::ReadText(void* buffer, uint16_t count) {
  if (text_stream_) text_stream_->Read(buffer, count);
}

void MessageBase::WriteText(const void* buffer, uint16_t count) {
  if (text_stream_) text_stream_->Write(buffer, count);
}

Stream* MessageBase::GetTextStream() { return text_stream_.get(); }

namespace {

// SetTextStream where a stream is held.
[[gnu::noinline]] void ReplaceStream(std::unique_ptr<Stream>& held, std::unique_ptr<Stream>& given) {
  held.reset();
  held.swap(given);
}

}  // namespace

// The old stream is destroyed before the new one is stored, so passing
// nullptr is how the text of a message is released.  Nothing held is what a
// walk mostly meets (a message opened without a text of its own yet, or
// closed before one was made): that path calls nothing.
void MessageBase::SetTextStream(std::unique_ptr<Stream> stream) {
  if (text_stream_) return ReplaceStream(text_stream_, stream);
  text_stream_.swap(stream);  // `stream` is left empty
}

// The handle's failure takes what the system refused during the operation,
// as the platform layer noted it since the operation began.
void MessageBase::SetError(int32_t code) {
  error_code_ = code;
  const platform::SystemFailure& refusal = platform::LastFailure();
  failure_.code = code;
  failure_.path = refusal.path;
  failure_.error = refusal.error;
  failure_.locked = refusal.locked;
  failure_.lock_holder = refusal.lock_holder;
}

void MessageBase::BeginOperation() { platform::ForgetNotedFailure(); }

bool MessageBase::BeginOpen() {
  BeginOperation();
  read_only_ = read_only_requested_;
  return read_only_;
}

void MessageBase::BeginCreate() {
  BeginOperation();
  read_only_ = false;
}

namespace {

// Apart from BeginWrite, which a walk calls for every message it changes:
// its own path then saves no registers.
[[gnu::noinline]] bool RefuseWrite(MessageBase& base) {
  base.SetError(kErrReadOnly);
  return false;
}

}  // namespace

bool MessageBase::BeginWrite() {
  BeginOperation();
  if (!read_only_) return true;
  return RefuseWrite(*this);
}

bool MessageBase::OpenReadOnly(const std::string& path) {
  read_only_requested_ = true;
  const bool opened = Open(path);
  read_only_requested_ = false;
  return opened;
}

bool MessageBase::OpenOrCreate(const std::string& path) {
  if (Open(path)) return true;
  // What Open left is its own failure, and stays the handle's when a base
  // is there: only where nothing of one exists is a new one made.
  if (AnyFileExists(path)) return false;
  return Create(path);
}

bool MessageBase::AnyFileExists(const std::string& path) { return Exists(path); }

int32_t MessageBase::GetError() { return error_code_; }

void MessageBase::SetOpened(bool value) { opened_ = value; }

bool MessageBase::IsOpened() { return opened_; }

void MessageBase::SetBasePath(const std::string& path) { base_path_ = path; }

std::string MessageBase::GetBasePath() { return base_path_; }

// Formats that know about read marks replace these two.
bool MessageBase::GetRead() { return false; }

void MessageBase::SetRead(bool) {}

// A format whose messages can be read in part says when one was.
bool MessageBase::ReadInPart() { return false; }

void MessageBase::StampNewMessage() {
  MsgDateTime now;
  GetNow(now);
  SetWrittenDateTime(now);
  SetArrivedDateTime(now);
}

StreamReaderBase::StreamReaderBase(Stream* stream) {
  SetTextStream(std::unique_ptr<Stream>(stream));
}

// The stream was only lent: hand it back untouched.
StreamReaderBase::~StreamReaderBase() { ReleaseTextStream(); }

}  // namespace varkit
