// The one byte-stream interface of the library.  Streams are made only
// through the factories of stream_factories.h.
#pragma once

#include <cstdint>
#include <string>
#include <varkit/export.h>

VARKIT_PUBLIC_BEGIN
namespace varkit {

// Sticky status values of a stream (0 means no error).
inline constexpr int32_t kStreamOk = 0;
inline constexpr int32_t kStreamOsError = -1;
inline constexpr int32_t kStreamOpenError = -2;
inline constexpr int32_t kStreamReadShort = -3;
inline constexpr int32_t kStreamWriteShort = -4;

// Access codes (bits 0-7 of a file stream's mode) and sharing flags.
inline constexpr uint32_t StreamCreate = 0x0001;
inline constexpr uint32_t StreamOpen = 0x0002;
inline constexpr uint32_t StreamOpenRead = 0x0004;
inline constexpr uint32_t StreamOpenWrite = 0x0008;
inline constexpr uint32_t StreamDenyWrite = 0x2000;
// With StreamCreate: only a name that does not exist yet is created; an
// existing one, whatever it holds, fails the open.  For the names a writer
// picks itself (temporary files) and the files it adds to a base, which a
// name planted beforehand must never redirect.
inline constexpr uint32_t StreamExclusive = 0x10000;

class Stream {
 public:
  Stream(const std::string& name, uint32_t mode);
  virtual ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Copies count bytes from the source's position to this stream's position
  // in pieces of at most 1024 bytes; count <= 0 copies nothing.
  virtual void CopyFrom(Stream& source, int32_t count);
  // Reads count bytes at the position (zero-filled past what is there).
  virtual void Read(void* buffer, uint16_t count) = 0;
  // Writes count bytes at the position.
  virtual void Write(const void* buffer, uint16_t count) = 0;
  // Moves the position.
  virtual void Seek(int32_t position) = 0;
  // The position; -1 after a failure.
  virtual int32_t GetPos() = 0;
  // The size; -1 after a failure.
  virtual int32_t GetSize() = 0;
  // Hands what is held to the system.
  virtual void Flush() = 0;
  // Cuts the stream at the position.
  virtual void Truncate() = 0;
  // Abstract here: reaching it ends the program with run-time error 217.
  virtual void Reset();

  int32_t Status = kStreamOk;
  uint32_t Mode = 0;
  std::string Name;

 protected:
  // Called by the most derived constructor once the stream is complete.
  void NotifyCreated();
};

}  // namespace varkit
VARKIT_PUBLIC_END
