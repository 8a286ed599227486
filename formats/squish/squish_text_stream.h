// The text stream of an open Squish message: its kludge lines, then its
// message text.  The kludge lines are made when the message is opened; the
// message text is read from the data file only when the stream is first
// read or changed, so that a walk that looks only at the headers (the date
// mode) never copies the texts.  Size and position are known without it.
//
// The text owed must still lie in the file as it was when the message was
// opened: SquishBase loads the owed texts of the area's handles before it
// writes anything but a base header into the data file, and before the
// data file goes away.
#pragma once

#include <cstdint>
#include <memory>

#include "streams/stream.h"

namespace varkit {

class SquishTextStream : public Stream {
 public:
  // store: an empty memory stream that holds the bytes once they are known.
  explicit SquishTextStream(std::unique_ptr<Stream> store);

  // Empties the stream and forgets any text owed.
  void Begin();
  // Where the kludge lines are written, before Owe.
  Stream& Store() { return *store_; }
  // The length bytes at offset of data follow the bytes in the store.
  void Owe(Stream* data, int32_t offset, int32_t length);
  // True while a text is owed and nothing has read or changed the stream.
  bool Owing() const { return owed_length_ > 0; }
  // Reads the owed text into the store now.
  void Settle();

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
  std::unique_ptr<Stream> store_;
  Stream* data_ = nullptr;
  int32_t owed_offset_ = 0;
  int32_t owed_length_ = 0;
};

}  // namespace varkit
