#include "formats/squish/squish_text_stream.h"

#include <errno.h>

#include <algorithm>
#include <utility>

#include "formats/squish/squish_control_lines.h"
#include <varkit/platform/failure.h>

namespace varkit {

SquishTextStream::SquishTextStream(std::unique_ptr<Stream> store)
    : Stream(std::string(), 0), store_(std::move(store)) {
  NotifyCreated();
}

void SquishTextStream::EmptyStore() {
  store_->Seek(0);
  store_->Truncate();
  store_->Status = kStreamOk;
  store_used_ = false;
}

void SquishTextStream::SettleControl() {
  if (!control_owed_) return;
  control_owed_ = false;
  store_used_ = true;
  // A failed read hands back zeros, as when the message was read whole.
  data_->Reset();
  data_->Seek(control_offset_);
  Stream& store = *store_;
  ProduceControlLines(*data_, control_length_, [&store](const uint8_t* bytes, int32_t n) {
    store.Write(bytes, static_cast<uint16_t>(n));
    return true;
  });
  data_->Reset();
  store_->Seek(0);
  TakeStoreFailure();
}

void SquishTextStream::Settle() {
  SettleControl();
  if (owed_length_ <= 0) return;
  int32_t left = owed_length_;
  owed_length_ = 0;
  store_used_ = true;
  // Appended behind the kludge lines; the position stays where it was.
  const int32_t position = store_->GetPos();
  store_->Seek(store_->GetSize());
  data_->Reset();
  data_->Seek(owed_offset_);
  uint8_t piece[8192];
  while (left > 0) {
    const int32_t n = std::min<int32_t>(left, sizeof piece);
    data_->Read(piece, static_cast<uint16_t>(n));
    store_->Write(piece, static_cast<uint16_t>(n));
    left -= n;
  }
  data_->Reset();
  store_->Seek(position);
  TakeStoreFailure();
}

// The store fails only for want of memory: the text is then cut short,
// which the status tells whoever would copy or store it.
void SquishTextStream::TakeStoreFailure() {
  if (store_->Status == kStreamOk || Status != kStreamOk) return;
  Status = store_->Status;
  if (data_ != nullptr) platform::NoteFailure(data_->Name, ENOMEM);
}

void SquishTextStream::CopyFrom(Stream& source, int32_t count) {
  Settle();
  store_used_ = true;
  store_->CopyFrom(&source == this ? *store_ : source, count);
  TakeStoreFailure();
}

void SquishTextStream::Read(void* buffer, uint16_t count) {
  Settle();
  store_used_ = true;
  store_->Read(buffer, count);
}

void SquishTextStream::Write(const void* buffer, uint16_t count) {
  Settle();
  store_used_ = true;
  store_->Write(buffer, count);
  TakeStoreFailure();
}

// Size and position need the kludge lines, not the message text.
void SquishTextStream::Seek(int32_t position) {
  SettleControl();
  store_used_ = true;
  store_->Seek(position);
}

int32_t SquishTextStream::GetPos() {
  SettleControl();
  return store_->GetPos();
}

int32_t SquishTextStream::GetSize() {
  SettleControl();
  return store_->GetSize() + owed_length_;
}

void SquishTextStream::Flush() { store_->Flush(); }

void SquishTextStream::Truncate() {
  Settle();
  store_used_ = true;
  store_->Truncate();
}

void SquishTextStream::Reset() {
  store_used_ = true;
  store_->Reset();
}

}  // namespace varkit
