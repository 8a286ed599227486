// The text stream of an open *.MSG message: the bytes of its file after the
// header, the terminating zero left out, read from the file only when
// something first looks at the stream.  A walk that looks only at headers
// (the date mode) reads none of them, whatever the size of the file, and a
// message whose text was never read has the text its file holds, so only
// the header needs writing back.
//
// A text that cannot be had whole is no text: longer than kMsgTextLimit
// (damaged, error "buffer overflow"), unreadable (the system's refusal
// noted), or more than the memory that can be had (noted as "out of
// memory").  The stream then holds nothing, its Status is not 0, and it takes
// no writes, so nothing of it can be written back or copied.
#pragma once

#include <cstdint>
#include <memory>

#include <varkit/message_base.h>
#include <varkit/stream.h>

namespace varkit {

// The longest text a *.MSG message may have to be read: far above any
// message FidoNet software writes, far below what the memory of a small
// system holds.  A text beyond it is taken for damage.
inline constexpr int64_t kMsgTextLimit = 256 * 1024 * 1024;

class MsgTextStream : public Stream {
 public:
  // file: the open message's file, which must outlive the stream; owner:
  // the base whose error code a failure sets.
  MsgTextStream(std::unique_ptr<Stream> store, Stream* file, MessageBase* owner);

  // True while nothing has looked at the stream.
  bool Owing() const { return owing_; }
  // Reads the text now (once); false when it could not be had whole.
  bool Settle();

  void CopyFrom(Stream& source, int32_t count) override;
  void Read(void* buffer, uint16_t count) override;
  void Write(const void* buffer, uint16_t count) override;
  void Seek(int32_t position) override;
  int32_t GetPos() override;
  int32_t GetSize() override;
  void Flush() override;
  void Truncate() override;
  void Reset() override;

 private:
  // Sets the status and the owner's error, and gives the memory back.
  bool Fail(int32_t status, int32_t error_code);

  std::unique_ptr<Stream> store_;
  Stream* file_;
  MessageBase* owner_;
  bool owing_ = true;
};

}  // namespace varkit
