// The text stream of an open Squish message: its kludge lines, then its
// message text.  Both are read from the data file only when something
// first looks at the stream: the kludge lines when its size or position is
// asked for or it is read or changed, the message text when it is read or
// changed.  A walk that looks only at the headers (the date mode) copies
// neither.
//
// What is owed must still lie in the file as it was when the message was
// opened: SquishBase settles the owed streams of the area's handles before
// it writes anything but a base header into the data file, and before the
// data file goes away.
#pragma once

#include <cstdint>
#include <memory>

#include <varkit/stream.h>

namespace varkit {

class SquishTextStream : public Stream {
 public:
  // store: an empty memory stream that holds the bytes once they are known.
  explicit SquishTextStream(std::unique_ptr<Stream> store);

  // Starts the stream over for the next message: empty, sound, and owing
  // the kludge lines of the clen bytes of control information at
  // control_offset of data, then the text_length bytes at text_offset of
  // the same data (none when text_length is 0 or less).  What a stream
  // held or owed for the message before is forgotten.
  void Start(Stream* data, int32_t control_offset, int32_t clen, int32_t text_offset,
             int32_t text_length) {
    data_ = data;
    control_owed_ = true;
    control_offset_ = control_offset;
    control_length_ = clen > 0 ? clen : 0;
    owed_offset_ = text_offset;
    owed_length_ = text_length > 0 ? text_length : 0;
    Status = kStreamOk;
    // A store nothing has used since it was last emptied is empty.
    if (store_used_) EmptyStore();
  }
  // True while something is owed and nothing has read or changed the stream.
  bool Owing() const { return control_owed_ || owed_length_ > 0; }
  // Reads everything owed into the store now.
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
  void EmptyStore();
  // Makes the kludge lines into the store (then empty), its position at 0.
  void SettleControl();
  // Takes the store's failure (memory ran out) as this stream's.
  void TakeStoreFailure();

  std::unique_ptr<Stream> store_;
  // False while the store is as Begin left it (empty, at 0, sound).
  bool store_used_ = true;
  Stream* data_ = nullptr;
  bool control_owed_ = false;
  int32_t control_offset_ = 0;
  int32_t control_length_ = 0;
  int32_t owed_offset_ = 0;
  int32_t owed_length_ = 0;
};

}  // namespace varkit
