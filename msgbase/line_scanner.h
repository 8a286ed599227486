// The lines of a message text as GetStringZ reads them one after the other,
// found in pieces of several kilobytes read through the base's ReadText.
//
// The kludge operations read every line of the text.  One GetStringZ call
// per line costs a handful of calls through the base and the stream; on a
// text made of short lines (a damaged text of zero bytes is one line per
// byte) that is most of the work.  The scanner reads the text in large
// pieces and finds the line ends in memory, so a scan costs about as much
// as reading the text once, whatever its bytes.
#pragma once

#include <cstdint>

#include "msgbase/message_base.h"

namespace varkit {

// The index of the first line end (CR, LF or NUL) among the n bytes, or n.
int32_t FindLineEnd(const uint8_t* bytes, int32_t n);

class LineScanner {
 public:
  // Scans from `from` to the text size as it is now.  The base's text must
  // not change while the scanner is in use.
  LineScanner(MessageBase& base, int32_t from);

  // Reads the next line into `buffer` exactly as GetStringZ(buffer,
  // capacity) would at Position(), and moves past it.  False, with the
  // buffer untouched, at the end of the text.
  bool Next(char* buffer, uint16_t capacity);

  // Where the next line starts: after the last line read, its line end
  // included.
  int32_t Position() const { return position_; }
  bool AtEnd() const { return position_ >= size_; }

 private:
  // The byte at `at` (below the text size), reading the piece it is in.
  uint8_t ByteAt(int32_t at);
  // Makes the piece hold `at` and returns how many of its bytes from `at`
  // on are there (at least one).
  int32_t Load(int32_t at);

  static constexpr int32_t kPieceSize = 8192;

  MessageBase& base_;
  const int32_t size_;
  int32_t position_;
  uint8_t piece_[kPieceSize];
  int32_t piece_start_ = 0;
  int32_t piece_length_ = 0;
};

}  // namespace varkit
