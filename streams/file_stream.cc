#include "streams/file_stream.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace varkit {
namespace {

FileStream* open_streams = nullptr;

int32_t ClampTo32(int64_t v) {
  return static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max()));
}

// A write that stops for want of room is a short write, as DOS reports a
// full disk; any other refusal is an error of the system.
int32_t WriteFailure(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? kStreamWriteShort : kStreamOsError;
}

}  // namespace

std::unique_ptr<FileStream> FileStream::Open(const std::string& name, uint32_t mode) {
  switch (mode & 0xFF) {
    case StreamCreate:
    case StreamOpen:
    case StreamOpenRead:
    case StreamOpenWrite:
      return std::unique_ptr<FileStream>(new FileStream(name, mode));
    default:
      return nullptr;
  }
}

FileStream::FileStream(const std::string& name, uint32_t mode) : Stream(name, mode) {
  NotifyCreated();
  const platform::Sharing sharing = platform::SharingFromDos((mode >> 8) & 0xFF);
  const uint32_t access = mode & 0xFF;
  if (access == StreamCreate) {
    file_ = platform::File::Create(name, sharing);
  } else {
    const platform::Access how = access == StreamOpen       ? platform::Access::kReadWrite
                                 : access == StreamOpenRead ? platform::Access::kRead
                                                            : platform::Access::kWrite;
    file_ = platform::File::Open(name, how, sharing);
  }
  if (!file_) {
    file_status_ = kStreamOpenError;
    Publish();
    return;
  }
  if (access != StreamOpenWrite) {
    buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kReadAheadSize);
  }
  next_open_ = open_streams;
  if (open_streams != nullptr) open_streams->previous_open_ = this;
  open_streams = this;
  Publish();
}

FileStream::~FileStream() {
  if (!file_) return;
  if (previous_open_ != nullptr) previous_open_->next_open_ = next_open_;
  else open_streams = next_open_;
  if (next_open_ != nullptr) next_open_->previous_open_ = previous_open_;
}

bool FileStream::Ready() {
  // A stream whose open failed never touches a file, also after Reset.
  if (file_status_ == kStreamOk && !file_) file_status_ = kStreamOsError;
  Publish();
  return file_status_ == kStreamOk;
}

void FileStream::Read(void* buffer, uint16_t count) {
  uint8_t* to = static_cast<uint8_t*>(buffer);
  if (!Ready()) {
    std::memset(to, 0, count);
    return;
  }
  int64_t got = 0;
  int error = 0;
  while (got < count) {
    const int64_t in_buffer = buffer_start_ + buffer_length_ - position_;
    if (position_ >= buffer_start_ && in_buffer > 0) {
      const int64_t n = std::min<int64_t>(in_buffer, count - got);
      std::memcpy(to + got, buffer_.get() + (position_ - buffer_start_), n);
      got += n;
      position_ += n;
      continue;
    }
    const int64_t wanted = count - got;
    if (!buffer_ || wanted >= kReadAheadSize) {
      const platform::IoResult r = file_->ReadAt(position_, to + got, wanted);
      got += r.bytes;
      position_ += r.bytes;
      error = r.error;
      break;
    }
    const platform::IoResult r = file_->ReadAt(position_, buffer_.get(), kReadAheadSize);
    buffer_start_ = position_;
    buffer_length_ = r.error != 0 ? 0 : r.bytes;
    error = r.error;
    if (error != 0 || r.bytes == 0) break;
  }
  if (error != 0) {
    file_status_ = kStreamOsError;
  } else if (got < count) {
    file_status_ = kStreamReadShort;
  }
  // A read that did not get everything hands back zeros only.
  if (file_status_ != kStreamOk) std::memset(to, 0, count);
  Publish();
}

void FileStream::Write(const void* buffer, uint16_t count) {
  if (!Ready() || count == 0) return;
  const platform::IoResult r = file_->WriteAt(position_, buffer, count);
  PatchBuffers(position_, static_cast<const uint8_t*>(buffer), r.bytes, r.error != 0);
  position_ += r.bytes;
  if (r.error != 0) {
    file_status_ = WriteFailure(r.error);
  } else if (r.bytes < count) {
    file_status_ = kStreamWriteShort;
  }
  Publish();
}

void FileStream::Seek(int32_t position) {
  if (!Ready()) return;
  position_ = std::max<int32_t>(position, 0);
}

int32_t FileStream::GetPos() {
  if (!Ready()) return -1;
  return ClampTo32(position_);
}

int32_t FileStream::GetSize() {
  if (!Ready()) return -1;
  if (size_ < 0) {
    const int64_t size = file_->Size();
    if (size < 0) {
      file_status_ = kStreamOsError;
      Publish();
      return -1;
    }
    size_ = size;
  }
  return ClampTo32(size_);
}

// Writes are never held back, so there is nothing to flush.
void FileStream::Flush() { Publish(); }

void FileStream::Truncate() {
  if (!Ready()) return;
  if (!file_->Truncate(position_)) {
    file_status_ = kStreamOsError;
    Publish();
    PatchBuffers(position_, nullptr, 0, true);  // the size is unknown now
    return;
  }
  CutBuffers(position_);
}

void FileStream::Reset() {
  file_status_ = kStreamOk;
  Publish();
}

void FileStream::PatchBuffers(int64_t offset, const uint8_t* data, int64_t count, bool failed) {
  for (FileStream* s = open_streams; s != nullptr; s = s->next_open_) {
    if (!(s->file_->Id() == file_->Id())) continue;
    // After a failed write the size is asked of the system again.
    if (failed) s->size_ = -1;
    else if (s->size_ >= 0) s->size_ = std::max(s->size_, offset + count);
    if (!s->buffer_) continue;
    const int64_t from = std::max(offset, s->buffer_start_);
    const int64_t to = std::min(offset + count, s->buffer_start_ + s->buffer_length_);
    if (from < to) {
      std::memcpy(s->buffer_.get() + (from - s->buffer_start_), data + (from - offset), to - from);
    }
  }
}

void FileStream::CutBuffers(int64_t length) {
  for (FileStream* s = open_streams; s != nullptr; s = s->next_open_) {
    if (!(s->file_->Id() == file_->Id())) continue;
    s->size_ = length;
    if (!s->buffer_) continue;
    if (s->buffer_start_ + s->buffer_length_ > length) {
      s->buffer_length_ = std::max<int64_t>(0, length - s->buffer_start_);
    }
  }
}

}  // namespace varkit
