#include "streams/file_stream.h"

#include <errno.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace varkit {
namespace {

// All of it per thread.  A handle stays on one thread from its open to its
// close, and handles of one area on one thread, so the streams that must
// see each other's buffers (those of one file) are all on one thread; the
// order in which gathered writes reach the files is each thread's own.
// Streams borrowed for another thread's walk stay out of the list (see
// Borrow), but gather as the others do.
thread_local FileStream* open_streams = nullptr;
// The one stream whose buffer holds gathered writes, or nullptr: with one
// at a time, writing them out keeps the order in which writes were made.
thread_local FileStream* gathering = nullptr;
// The GatheredWrites alive.
thread_local int gather_scopes = 0;
thread_local uint64_t bytes_read = 0;

int32_t ClampTo32(int64_t v) {
  return static_cast<int32_t>(std::min<int64_t>(v, std::numeric_limits<int32_t>::max()));
}

// A write that stops for want of room is a short write, as DOS reports a
// full disk; any other refusal is an error of the system.
int32_t WriteFailure(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG ? kStreamWriteShort : kStreamOsError;
}

}  // namespace

GatheredWrites::GatheredWrites() { ++gather_scopes; }

uint64_t FileStream::BytesRead() { return bytes_read; }

GatheredWrites::~GatheredWrites() { --gather_scopes; }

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
    owned_file_ = platform::File::Create(name, sharing, (mode & StreamExclusive) != 0);
  } else {
    const platform::Access how = access == StreamOpen       ? platform::Access::kReadWrite
                                 : access == StreamOpenRead ? platform::Access::kRead
                                                            : platform::Access::kWrite;
    owned_file_ = platform::File::Open(name, how, sharing);
  }
  file_ = owned_file_.get();
  if (!file_) {
    file_status_ = kStreamOpenError;
    Publish();
    return;
  }
  if (access != StreamOpenWrite) {
    buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kEdge + kFirstReadAhead + kEdge);
    buffer_capacity_ = buffer_room_ = kFirstReadAhead;
  }
  Register();
  Publish();
}

std::unique_ptr<FileStream> FileStream::Borrow(FileStream& owner) {
  if (owner.file_ == nullptr) return nullptr;
  return std::unique_ptr<FileStream>(new FileStream(owner));
}

FileStream::FileStream(FileStream& owner)
    : Stream(owner.Name, owner.Mode), file_(owner.file_), borrowed_(true) {
  NotifyCreated();
  if (owner.buffer_) {
    buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kEdge + kFirstReadAhead + kEdge);
    buffer_capacity_ = buffer_room_ = kFirstReadAhead;
  }
  Publish();
}

void FileStream::Register() {
  for (FileStream* s = open_streams; s != nullptr; s = s->next_open_) {
    if (!(s->file_->Id() == file_->Id())) continue;
    ++s->siblings_;
    ++siblings_;
  }
  next_open_ = open_streams;
  if (open_streams != nullptr) open_streams->previous_open_ = this;
  open_streams = this;
}

template <typename Visit>
void FileStream::ForSameFile(const Visit& visit) {
  if (borrowed_) return visit(this);
  for (FileStream* s = open_streams; s != nullptr; s = s->next_open_) {
    if (s->file_->Id() == file_->Id()) visit(s);
  }
}

FileStream::~FileStream() {
  TellWatcher();
  if (!file_) return;
  WriteOut();  // a refusal has nobody left to hear it: Close flushes first
  if (borrowed_) return;
  if (previous_open_ != nullptr) previous_open_->next_open_ = next_open_;
  else open_streams = next_open_;
  if (next_open_ != nullptr) next_open_->previous_open_ = previous_open_;
  for (FileStream* s = open_streams; siblings_ > 0 && s != nullptr; s = s->next_open_) {
    if (!(s->file_->Id() == file_->Id())) continue;
    --s->siblings_;
    --siblings_;
  }
}

bool FileStream::Ready() {
  // A stream whose open failed never touches a file, also after Reset.
  if (file_status_ == kStreamOk && !file_) file_status_ = kStreamOsError;
  Publish();
  return file_status_ == kStreamOk;
}

bool FileStream::Refill(int& error) {
  TellWatcher();
  // Carrying on where the buffer ended (or a little behind it) is reading
  // front to back: the read-ahead grows.
  const int64_t end = buffer_start_ + buffer_length_;
  if (buffer_length_ > 0 && position_ >= end && position_ - end < read_ahead_) {
    read_ahead_ = std::min(read_ahead_ * 2, kLargestReadAhead);
  } else {
    read_ahead_ = kFirstReadAhead;
  }
  // A walk that carries on from the end of its buffer keeps that end before
  // the next one, so that a record read across the two is rewritten in one
  // gathered write.
  int64_t carried = 0;
  if (read_ahead_ > buffer_capacity_) {
    // A buffer that must grow is a walk's: it gets the room of the largest
    // read-ahead at once, so that its pages are touched once, not once per
    // doubling.  What it holds is read anew as a new buffer's would be.
    if (read_ahead_ > buffer_room_) {
      buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kEdge + kLargestReadAhead + kEdge);
      buffer_room_ = kLargestReadAhead;
    }
    buffer_capacity_ = read_ahead_;
  } else if (read_ahead_ == kLargestReadAhead && position_ == end) {
    carried = std::min(kEdge, buffer_length_);
    std::memcpy(Data() - carried, Data() + buffer_length_ - carried, carried);
  }
  const platform::IoResult r = file_->ReadAt(position_, Data(), read_ahead_);
  bytes_read += r.bytes;
  buffer_start_ = position_;
  buffer_length_ = r.error != 0 ? 0 : r.bytes;
  head_length_ = buffer_length_ > 0 ? carried : 0;
  error = r.error;
  return error == 0 && r.bytes > 0;
}

void FileStream::Read(void* buffer, uint16_t count) {
  uint8_t* to = static_cast<uint8_t*>(buffer);
  // The common case first, as the loop below would serve it: the whole
  // request lies in the buffer of a sound stream.
  if (file_status_ == kStreamOk && file_ && buffer_ && position_ >= buffer_start_ &&
      position_ + count <= buffer_start_ + buffer_length_) {
    std::memcpy(to, Data() + (position_ - buffer_start_), count);
    position_ += count;
    Publish();
    return;
  }
  if (!Ready()) {
    std::memset(to, 0, count);
    return;
  }
  if (ForWindow(count)) {
    ReadThroughWindow(to, count);
    return;
  }
  int64_t got = 0;
  int error = 0;
  while (got < count) {
    const int64_t in_buffer = buffer_start_ + buffer_length_ - position_;
    if (position_ >= buffer_start_ && in_buffer > 0) {
      const int64_t n = std::min<int64_t>(in_buffer, count - got);
      std::memcpy(to + got, Data() + (position_ - buffer_start_), n);
      got += n;
      position_ += n;
      continue;
    }
    // The file must hold what this process wrote before it is read.
    WriteOutSameFile();
    const int64_t wanted = count - got;
    if (!buffer_ || wanted >= read_ahead_) {
      const platform::IoResult r = file_->ReadAt(position_, to + got, wanted);
      bytes_read += r.bytes;
      got += r.bytes;
      position_ += r.bytes;
      error = r.error;
      break;
    }
    if (!Refill(error)) break;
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

bool FileStream::ForWindow(uint16_t count) const {
  // The first read of a file fills the buffer, which gathered writes and
  // a walk front to back need.
  if (!buffer_ || buffer_length_ == 0 || count > kWindow / 2) return false;
  const int64_t end = buffer_start_ + buffer_length_;
  const bool in_buffer = position_ >= buffer_start_ && position_ < end;
  const bool after_buffer = buffer_length_ > 0 && position_ >= end && position_ - end < read_ahead_;
  // A read that carries on from the window, over a gap as the buffer's
  // walks do, starts a walk front to back: the buffer takes it.
  const int64_t window_end = window_start_ + window_length_;
  const bool after_window = window_length_ > 0 && position_ > window_start_ &&
                            position_ + count > window_end &&
                            position_ - window_end < kFirstReadAhead;
  return !in_buffer && !after_buffer && !after_window;
}

void FileStream::ReadThroughWindow(uint8_t* to, uint16_t count) {
  if (window_length_ == 0 || position_ < window_start_ ||
      position_ + count > window_start_ + window_length_) {
    // The file must hold what this process wrote before it is read.
    WriteOutSameFile();
    if (!window_) window_ = std::make_unique_for_overwrite<uint8_t[]>(kWindow);
    const platform::IoResult r = file_->ReadAt(position_, window_.get(), kWindow);
    bytes_read += r.bytes;
    window_start_ = position_;
    window_length_ = r.error != 0 ? 0 : r.bytes;
    if (r.error != 0) {
      file_status_ = kStreamOsError;
    } else if (r.bytes < count) {
      file_status_ = kStreamReadShort;
    }
  }
  if (file_status_ == kStreamOk) {
    std::memcpy(to, window_.get() + (position_ - window_start_), count);
    position_ += count;
  } else {
    // A read that did not get everything hands back zeros only, and the
    // position moves by what the file held, as a read in pieces does.
    std::memset(to, 0, count);
    position_ += std::max<int64_t>(0, window_start_ + window_length_ - position_);
  }
  Publish();
}

bool FileStream::HoldsRange(int64_t from, int64_t to) const {
  if (!buffer_ || from < buffer_start_ - head_length_) return false;
  const int64_t end = buffer_start_ + buffer_length_;
  // Past the end, a little, and only over bytes the file has: a rewrite in
  // place whose end waits in the room behind the buffer.
  const int64_t past = buffer_capacity_ == kLargestReadAhead && size_ >= 0 && from < end
                           ? std::clamp<int64_t>(size_ - end, 0, kEdge)
                           : 0;
  return to <= end + past;
}

inline void FileStream::MarkGathered(int64_t from, int64_t to) {
  if (gathering != this) {
    WriteOutGathered();
    // What it gathered on a thread it was used on before.
    if (gathered_) WriteOut();
    gathering = this;
    gathered_ = true;
    dirty_from_ = from;
    dirty_to_ = to;
  } else {
    dirty_from_ = std::min(dirty_from_, from);
    dirty_to_ = std::max(dirty_to_, to);
  }
}

void FileStream::Gather(const uint8_t* data, uint16_t count) {
  MarkGathered(position_, position_ + count);
  PatchBuffers(position_, data, count, false);
  const int64_t end = buffer_start_ + buffer_length_;
  if (position_ + count > end) {
    std::memcpy(Data() + buffer_length_, data + (end - position_), position_ + count - end);
  }
  position_ += count;
}

bool FileStream::WriteOut() {
  if (!gathered_) return true;
  gathered_ = false;
  // Another thread's stream is written out by the thread it gathered on,
  // or once that thread has ended (a walk's share, closed after the join).
  if (gathering == this) gathering = nullptr;
  // Clean bytes between gathered ones go along: the buffer holds them as
  // the file does, and one write costs less than several.
  const int64_t length = dirty_to_ - dirty_from_;
  const platform::IoResult r =
      file_->WriteAt(dirty_from_, Data() + (dirty_from_ - buffer_start_), length);
  if (r.error == 0 && r.bytes == length) return true;
  owed_failure_ = r.error != 0 ? WriteFailure(r.error) : kStreamWriteShort;
  // The buffers hold bytes the file may lack now.
  ForgetBuffers();
  return false;
}

void FileStream::WriteOutGathered() {
  if (gathering != nullptr) gathering->WriteOut();
}

bool FileStream::WriteOutAllGathered() {
  return gathering == nullptr || gathering->WriteOut();
}

void FileStream::WriteOutSameFile() {
  if (gathering != nullptr && gathering->file_->Id() == file_->Id()) gathering->WriteOut();
}

bool FileStream::TakeOwedFailure() {
  if (owed_failure_ == kStreamOk) return false;
  file_status_ = owed_failure_;
  owed_failure_ = kStreamOk;
  Publish();
  return true;
}

void FileStream::Write(const void* buffer, uint16_t count) {
  if (!Ready() || count == 0) return;
  if (TakeOwedFailure()) return;
  const uint8_t* data = static_cast<const uint8_t*>(buffer);
  // Positions and sizes are 31 bits: a byte beyond would lie where no
  // position names it, and the next append, placed at the clamped size,
  // would land on the bytes before it.  Such a file is full.
  const int64_t room = std::numeric_limits<int32_t>::max() - position_;
  if (room < count) {
    if (room > 0) Write(buffer, static_cast<uint16_t>(room));
    if (file_status_ == kStreamOk) file_status_ = kStreamWriteShort;
    Publish();
    return;
  }
  if (gather_scopes > 0 && HoldsRange(position_, position_ + count)) {
    Gather(data, count);
    return;
  }
  WriteOutGathered();
  if (TakeOwedFailure()) return;
  const platform::IoResult r = file_->WriteAt(position_, buffer, count);
  PatchBuffers(position_, data, r.bytes, r.error != 0);
  position_ += r.bytes;
  if (r.error != 0) {
    file_status_ = WriteFailure(r.error);
  } else if (r.bytes < count) {
    file_status_ = kStreamWriteShort;
  }
  Publish();
}

void FileStream::WriteAt(int32_t position, const void* buffer, uint16_t count) {
  // Write's gathering of a record inside the buffer, with what it checks
  // and does for other streams left out where nothing makes it needed: a
  // sound stream owing no failure, and no other buffer on the file.
  const int64_t at = std::max<int32_t>(position, 0);
  if (gather_scopes > 0 && file_status_ == kStreamOk && owed_failure_ == kStreamOk &&
      siblings_ == 0 && buffer_ && count > 0 && at >= buffer_start_ &&
      at + count <= buffer_start_ + buffer_length_ &&
      at + count <= std::numeric_limits<int32_t>::max()) {
    MarkGathered(at, at + count);
    const uint8_t* data = static_cast<const uint8_t*>(buffer);
    std::memcpy(Data() + (at - buffer_start_), data, count);
    if (window_) Patch(window_.get(), window_start_, window_length_, at, data, count);
    if (size_ >= 0) size_ = std::max(size_, at + count);
    position_ = at + count;
    Publish();
    return;
  }
  Seek(position);
  Write(buffer, count);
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

void FileStream::Flush() {
  if (!Ready()) return;
  WriteOut();
  TakeOwedFailure();
  Publish();
}

void FileStream::Truncate() {
  if (!Ready()) return;
  WriteOutGathered();
  if (TakeOwedFailure()) return;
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
  ForSameFile([&](FileStream* s) {
    // After a failed write the size is asked of the system again.
    if (failed) s->size_ = -1;
    else if (s->size_ >= 0) s->size_ = std::max(s->size_, offset + count);
    if (!s->buffer_) return;
    Patch(s->Data() - s->head_length_, s->buffer_start_ - s->head_length_,
          s->buffer_length_ + s->head_length_, offset, data, count);
    if (s->window_) Patch(s->window_.get(), s->window_start_, s->window_length_, offset, data, count);
  });
}

void FileStream::Patch(uint8_t* buffer, int64_t start, int64_t length, int64_t offset,
                       const uint8_t* data, int64_t count) {
  const int64_t from = std::max(offset, start);
  const int64_t to = std::min(offset + count, start + length);
  if (from < to) std::memcpy(buffer + (from - start), data + (from - offset), to - from);
}

void FileStream::ForgetBuffers() {
  ForSameFile([](FileStream* s) { s->Forget(); });
}

void FileStream::Forget() {
  size_ = -1;
  buffer_length_ = 0;
  head_length_ = 0;
  window_length_ = 0;
}

bool FileStream::ForgetBuffered() {
  if (!file_) return true;
  const bool written = WriteOut();
  Forget();
  return written;
}

void FileStream::CutBuffers(int64_t length) {
  ForSameFile([length](FileStream* s) {
    s->size_ = length;
    s->head_length_ = 0;
    if (!s->buffer_) return;
    if (s->buffer_start_ + s->buffer_length_ > length) {
      s->buffer_length_ = std::max<int64_t>(0, length - s->buffer_start_);
    }
    if (s->window_start_ + s->window_length_ > length) {
      s->window_length_ = std::max<int64_t>(0, length - s->window_start_);
    }
  });
}

}  // namespace varkit
