// A stream over a file opened with an access code and a DOS sharing mode.
// The name goes to the system whole, never cut; one longer than the system
// takes fails the open.
//
// The file keeps a sticky status (see stream.h): once an operation fails,
// Read only zero-fills, Write, Seek and Truncate do nothing and GetPos and
// GetSize answer -1, until Reset.  Status is the file's status, copied after
// every operation.
//
// Reads go through a read-ahead buffer, so that reading small records one by
// one does not cost a system call each; what callers see (statuses,
// positions, sizes, bytes) is exactly what unbuffered reads would give.
// Writes go to the file at once, so a failing write is reported by the
// write itself.  The size is asked of the system once and then kept up to
// date by the writes and truncations of this process, as the buffer is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"
#include "streams/stream.h"

namespace varkit {

class FileStream : public Stream {
 public:
  // The stream, whose Status tells whether the open worked (-2 when not), or
  // nullptr when the mode's access code is not 1, 2, 4 or 8.
  static std::unique_ptr<FileStream> Open(const std::string& name, uint32_t mode);
  ~FileStream() override;

  void Read(void* buffer, uint16_t count) override;
  void Write(const void* buffer, uint16_t count) override;
  void Seek(int32_t position) override;
  int32_t GetPos() override;
  int32_t GetSize() override;
  void Flush() override;
  void Truncate() override;
  void Reset() override;

  static constexpr int32_t kReadAheadSize = 16384;

 private:
  FileStream(const std::string& name, uint32_t mode);
  // False, with the status published, when the stream is inert.
  bool Ready();
  void Publish() { Status = file_status_; }
  // Keeps the read-ahead buffers of every stream of this process on the same
  // file equal to the file after a write or a truncation.
  void PatchBuffers(int64_t offset, const uint8_t* data, int64_t count, bool failed);
  void CutBuffers(int64_t length);

  std::unique_ptr<platform::File> file_;  // null when the open failed
  int32_t file_status_ = kStreamOk;
  int64_t position_ = 0;
  // Bytes [buffer_start_, buffer_start_ + buffer_length_) of the file; no
  // buffer for a write-only stream.
  std::unique_ptr<uint8_t[]> buffer_;
  int64_t buffer_start_ = 0;
  int64_t buffer_length_ = 0;
  // The file's size, or -1 until it is next asked of the system.
  int64_t size_ = -1;
  // The open file streams of this process, linked through themselves.
  FileStream* previous_open_ = nullptr;
  FileStream* next_open_ = nullptr;
};

}  // namespace varkit
