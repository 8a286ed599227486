#include "formats/msg/msg_text_stream.h"

#include <errno.h>

#include <cstring>

#include "formats/msg/msg_header.h"
#include <varkit/error_codes.h>
#include <varkit/platform/failure.h>

namespace varkit {

MsgTextStream::MsgTextStream(std::unique_ptr<Stream> store, Stream* file, MessageBase* owner)
    : Stream(std::string(), 0), store_(std::move(store)), file_(file), owner_(owner) {
  NotifyCreated();
}

bool MsgTextStream::Fail(int32_t status, int32_t error_code) {
  store_->Seek(0);
  store_->Truncate();
  Status = status;
  owner_->SetError(error_code);
  return false;
}

bool MsgTextStream::Settle() {
  if (!owing_) return Status == kStreamOk;
  owing_ = false;
  Stream& file = *file_;
  // A file shorter than the header has no text (its header read as zeros).
  if (file.Status != kStreamOk) return true;
  const int64_t size = file.GetSize();
  if (file.Status != kStreamOk) return Fail(kStreamOsError, kErrMsgStream);
  // Sizes the streams cannot give (above 2 GiB) read as the largest they
  // can, which is beyond the limit all the same.
  int64_t count = size - static_cast<int64_t>(kMsgHeaderSize);
  if (count > kMsgTextLimit) return Fail(kStreamReadShort, kErrMsgBufferOverflow);
  if (count > 0) {
    // A file whose last byte is not zero lacks the terminator: that byte is
    // text, and is kept rather than lost on the next write.
    uint8_t last = 0;
    file.Seek(static_cast<int32_t>(size - 1));
    file.Read(&last, 1);
    if (last == 0) --count;
    file.Seek(kMsgHeaderSize);
  }
  store_->CopyFrom(file, static_cast<int32_t>(count > 0 ? count : 0));
  if (file.Status != kStreamOk) return Fail(kStreamOsError, kErrMsgStream);
  if (store_->Status != kStreamOk) {
    Fail(kStreamOsError, kErrMsgStream);
    platform::NoteFailure(file.Name, ENOMEM);
    return false;
  }
  store_->Seek(0);
  return true;
}

void MsgTextStream::CopyFrom(Stream& source, int32_t count) {
  if (!Settle()) return;
  store_->CopyFrom(&source == this ? *store_ : source, count);
  Status = store_->Status;
}

void MsgTextStream::Read(void* buffer, uint16_t count) {
  if (!Settle()) {
    std::memset(buffer, 0, count);
    return;
  }
  store_->Read(buffer, count);
}

// Memory that runs out while the text grows shows in the status.
void MsgTextStream::Write(const void* buffer, uint16_t count) {
  if (!Settle()) return;
  store_->Write(buffer, count);
  Status = store_->Status;
}

void MsgTextStream::Seek(int32_t position) {
  if (Settle()) store_->Seek(position);
}

int32_t MsgTextStream::GetPos() { return Settle() ? store_->GetPos() : 0; }

int32_t MsgTextStream::GetSize() { return Settle() ? store_->GetSize() : 0; }

void MsgTextStream::Flush() {}

void MsgTextStream::Truncate() {
  if (!Settle()) return;
  store_->Truncate();
  Status = store_->Status;
}

// A text that could not be had stays without one.
void MsgTextStream::Reset() {}

}  // namespace varkit
