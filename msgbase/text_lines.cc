// Line-by-line access to the text of the open message and the kludge lines
// (lines whose first byte is 1) kept in it.
//
// A line ends at the first CR, LF or NUL; an LF right after that byte is
// part of the same line end.  Lines written here end with one CR.  Every
// operation goes through the object's own table (GetStringZ, SetTextPos ...)
// so that a format replacing one of them changes the others too.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include <varkit/message_base.h>
#include <varkit/stream_factories.h>

namespace varkit {
namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
// GetStringZ reads a line in chunks that start small and double: a line
// costs reads in proportion to its own length, so a text of very short lines
// (a damaged text of zero bytes is one line a byte) costs about what its
// bytes cost, and a long line still takes few calls.
constexpr int32_t kFirstReadChunk = 32;
constexpr int32_t kMaxReadChunk = 256;

bool IsLineEnd(uint8_t b) { return b == 0 || b == kLf || b == kCr; }

// The index of the first line end among the n bytes, or n.  Eight bytes are
// tested at a time for one below 14 (CR, LF and NUL all are); only a word
// holding such a byte is looked at byte by byte.
int32_t FindLineEnd(const uint8_t* bytes, int32_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (((word - kOnes * 14) & ~word & kHighs) == 0) continue;
    for (int32_t k = i; k < i + 8; ++k) {
      if (IsLineEnd(bytes[k])) return k;
    }
  }
  for (; i < n; ++i) {
    if (IsLineEnd(bytes[i])) return i;
  }
  return n;
}

// Replaces the text between `from` and `to` by `line` plus CR, or by nothing
// when `line` is null.  The rest of the text after `to` is parked in a
// temporary memory stream while the line is written, then put back and the
// text cut right after it.
void SpliceText(MessageBase& base, int32_t from, int32_t to, const char* line) {
  Stream* text = base.GetTextStream();
  if (text == nullptr) return;
  const int32_t rest = base.GetTextSize() - to;
  std::unique_ptr<Stream> parked = NewMemoryStream(rest);
  if (!parked) return;
  base.SetTextPos(to);
  parked->CopyFrom(*text, rest);
  base.SetTextPos(from);
  if (line != nullptr) base.PutStringZ(line);
  parked->Seek(0);
  text->CopyFrom(*parked, parked->GetSize());
  base.TruncateText();
}

// The line reader: hands the bytes of the next line to take(bytes, n) piece
// by piece and leaves the position after its line end.  At the end of the
// text nothing is taken and the position stays.  Reads never go past the
// text size: a memory stream's bytes between size and capacity are
// undefined.  Everything goes through the object's own table.
template <typename Take>
void ReadLine(MessageBase& base, Take&& take) {
  int32_t pos = base.GetTextPos();
  const int32_t size = base.GetTextSize();
  if (pos < 0 || pos >= size) return;

  uint8_t chunk[kMaxReadChunk];
  int32_t want = kFirstReadChunk;
  while (pos < size) {
    const int32_t n = std::min(want, size - pos);
    want = std::min(2 * want, kMaxReadChunk);
    base.ReadText(chunk, static_cast<uint16_t>(n));
    const int32_t i = FindLineEnd(chunk, n);
    take(chunk, i);
    if (i < n) {
      int32_t after = pos + i + 1;
      if (i + 1 < n) {
        if (chunk[i + 1] == kLf) ++after;
      } else if (after < size) {
        // The end byte closed this chunk: the LF may open the next one.
        uint8_t next = 0;
        base.SetTextPos(after);
        base.ReadText(&next, 1);
        if (next == kLf) ++after;
      }
      base.SetTextPos(after);
      return;
    }
    pos += n;
  }
  // End of text before any line end: what was read is the line.
  base.SetTextPos(size);
}

}  // namespace

// Reads the next line into `buffer` (zero-terminated, at most capacity - 1
// bytes; the rest of a longer line is read and dropped).  At the end of the
// text the line is empty and the position stays.
void MessageBase::GetStringZ(char* buffer, uint16_t capacity) {
  const size_t usable = capacity > 0 ? capacity - 1u : 0u;
  size_t length = 0;
  ReadLine(*this, [&](const uint8_t* bytes, int32_t n) {
    const size_t keep = std::min<size_t>(static_cast<size_t>(n), usable - length);
    if (keep > 0) std::memcpy(buffer + length, bytes, keep);
    length += keep;
  });
  if (capacity > 0) buffer[length] = 0;
}

std::string MessageBase::GetLine() {
  std::string line;
  ReadLine(*this, [&](const uint8_t* bytes, int32_t n) {
    line.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  });
  return line;
}

std::string MessageBase::GetString() {
  char line[256];
  GetStringZ(line, sizeof line);
  return std::string(line);
}

void MessageBase::PutStringZ(const char* line) {
  size_t left = std::strlen(line);
  while (left > 0) {
    const uint16_t piece = static_cast<uint16_t>(std::min<size_t>(left, UINT16_MAX));
    WriteText(line, piece);
    line += piece;
    left -= piece;
  }
  const uint8_t cr = kCr;
  WriteText(&cr, 1);
}

// Bytes from a 0 byte on are not written.
void MessageBase::PutString(const std::string& line) { PutStringZ(line.c_str()); }

// Tests every line of the text, body included, from the start; the first
// line that begins with `name` (case matters) wins and is left in `buffer`.
// After a match the position is just after that line, after a miss at the
// end of the text.
bool MessageBase::FindKludgeZ(const char* name, char* buffer, uint16_t capacity) {
  if (capacity == 0) return false;
  const size_t n = std::strlen(name);
  SetTextPos(0);
  while (!EndOfText()) {
    found_line_start_ = GetTextPos();
    GetStringZ(buffer, capacity);  // the object's own
    if (std::strncmp(buffer, name, n) == 0) {  // the line begins with all of name
      found_line_end_ = GetTextPos();
      return true;
    }
    if (GetTextPos() == found_line_start_) break;  // a reader that cannot advance
  }
  return false;
}

// The whole found line, name included, cut to 254 bytes; empty on a miss.
bool MessageBase::GetKludge(const std::string& name, std::string& line) {
  char found[255];
  if (FindKludgeZ(name.c_str(), found, sizeof found)) {
    line = found;
    return true;
  }
  line.clear();
  return false;
}

// The new line takes the place of the first matching line, with a single CR
// as its line end whatever the old one was; without a match it is added at
// the end of the kludge block.
void MessageBase::SetKludgeZ(const char* name, const char* line) {
  auto buffer = std::make_unique_for_overwrite<char[]>(KludgeBufferSize);
  const bool found = FindKludgeZ(name, buffer.get(), KludgeBufferSize);
  buffer.reset();
  if (found) {
    SpliceText(*this, found_line_start_, found_line_end_, line);
  } else {
    AddKludgeZ(line);
  }
}

void MessageBase::SetKludge(const std::string& name, const std::string& line) {
  SetKludgeZ(name.c_str(), line.c_str());
}

// Removes only the first matching line, with its line end.
void MessageBase::DeleteKludgeZ(const char* name) {
  auto buffer = std::make_unique_for_overwrite<char[]>(KludgeBufferSize);
  const bool found = FindKludgeZ(name, buffer.get(), KludgeBufferSize);
  buffer.reset();
  if (found) SpliceText(*this, found_line_start_, found_line_end_, nullptr);
}

void MessageBase::DeleteKludge(const std::string& name) { DeleteKludgeZ(name.c_str()); }

// The position of the first line that is not a kludge line and comes after
// at least one kludge line.  Lines before the first kludge line are passed
// over; a text with no kludge line, or with kludge lines only at its end,
// gives the text size.
int32_t MessageBase::GetKludgesEnd() {
  int32_t answer = GetTextSize();
  bool before_first_kludge = true;
  SetTextPos(0);
  while (!EndOfText()) {
    const int32_t p = GetTextPos();
    char first[2];  // only the line's first byte decides
    GetStringZ(first, sizeof first);  // the object's own
    if (first[0] == 1) {
      before_first_kludge = false;
    } else if (!before_first_kludge) {
      answer = p;
      break;
    }
    if (GetTextPos() == p) break;  // a reader that cannot advance
  }
  return answer;
}

// Inserts the line right after the leading kludge block, before the body.
// A text without one (no kludge line at all, or kludge lines only after its
// body, such as Via lines) gets it on top, before its first line, where
// readers look for control lines; a text of kludge lines only gets it at
// its end.
void MessageBase::AddKludgeZ(const char* line) {
  const int32_t p = GetKludgesEnd();
  const int32_t size = GetTextSize();
  if (p < size) {
    SpliceText(*this, p, p, line);
    return;
  }
  uint8_t first = 0;
  if (size > 0) {
    SetTextPos(0);
    ReadText(&first, 1);
  }
  if (size > 0 && first != 1) {
    SpliceText(*this, 0, 0, line);
    return;
  }
  SetTextPos(size);
  if (size > 0) {
    // A last line without a line end would swallow the new line as its own
    // tail (and with it the kludge): close that line first.
    uint8_t last = 0;
    SetTextPos(size - 1);
    ReadText(&last, 1);
    SetTextPos(size);
    if (!IsLineEnd(last)) {
      const uint8_t cr = kCr;
      WriteText(&cr, 1);
    }
  }
  PutStringZ(line);
}

void MessageBase::AddKludge(const std::string& line) { AddKludgeZ(line.c_str()); }

// " * Origin: <text> (<address>)", at most 79 bytes: the text is cut, the
// address is always written whole.  Written at the current position.
void MessageBase::PutOrigin(const FtnAddress& addr, const std::string& text) {
  const std::string a = FormatAddress(addr);
  const size_t keep = a.size() < 65 ? 65 - a.size() : 0;
  PutString(" * Origin: " + text.substr(0, keep) + " (" + a + ")");
}

}  // namespace varkit
