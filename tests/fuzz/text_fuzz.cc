// The line reader and the kludge operations on arbitrary text.  The input is
// a text (length-prefixed) followed by a little program of operations.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include <varkit/message_base.h>
#include <varkit/stream_factories.h>

namespace {

using varkit::FtnAddress;
using varkit::MessageBase;
using varkit::Stream;
using varkit::fuzz::FuzzInput;

// The length 3 keeps the zero byte in the set; built from the bare literal, the string would stop
// before it and hold only CR and LF.
bool HasLineEnd(const std::string& s) {
  return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// A position in the text or a little past its end (a hole there reads as
// zeros, one line each: far positions only make the runs slow).
int32_t Near(MessageBase& base, uint16_t v) { return v % (base.GetTextSize() + 16); }

// Every line read, in order, until the end; the walk has to advance.
void ReadAllLines(MessageBase& base, uint16_t capacity) {
  // One byte at least, so that data() is a real address even for capacity 0, while GetStringZ is
  // still told 0.
  std::vector<char> buffer(capacity > 0 ? capacity : 1);
  base.SetTextPos(0);
  const int32_t size = base.GetTextSize();
  int32_t steps = 0;
  while (!base.EndOfText()) {
    const int32_t before = base.GetTextPos();
    base.GetStringZ(buffer.data(), capacity);
    // Skipped for capacity 0, where there is no room even for the terminator and 0 < 0 would fail.
    if (capacity > 0) FUZZ_CHECK(std::strlen(buffer.data()) < capacity);
    // A reader that stays put would loop here for ever, so each call has to move on, even when the
    // buffer holds no character.
    FUZZ_CHECK(base.GetTextPos() > before);
    FUZZ_CHECK(base.GetTextPos() <= size);
    FUZZ_CHECK(++steps <= size + 1);
  }
}

// Runs up to 24 operations on one text, each working on what the previous ones left. A byte mod 14
// picks the operation and its operands follow in the same input; if the input ends among them, the
// rest read as zeros or empty strings.
void RunProgram(MessageBase& base, FuzzInput& in) {
  for (int op = 0; op < 24 && !in.Empty(); ++op) {
    switch (in.Byte() % 14) {
      case 0:
        ReadAllLines(base, in.Byte() % 8);
        break;
      case 1:
        ReadAllLines(base, in.U16());
        break;
      case 2: {
        // Not limited by Near: any 32 bits will do, so FF FF FF FF seeks to -1.
        base.SetTextPos(static_cast<int32_t>(in.U32()));
        const std::string line = base.GetString();
        FUZZ_CHECK(line.size() <= 255);
        break;
      }
      case 3: {
        std::string line;
        base.GetKludge(in.Short(), line);
        FUZZ_CHECK(line.size() <= 254);
        break;
      }
      case 4: {
        // Setting a line that starts with its own name makes it the one found.
        const std::string name = in.Short();
        const std::string line = name + in.Short();
        base.SetKludge(name, line);
        // Equality is asked only where the line can come back whole: a line end inside would split
        // it, and GetKludge gives at most 254 characters while name and rest together can reach
        // 510. Name "AB" with rest "cd" must be found as "ABcd".
        if (!name.empty() && !HasLineEnd(line) && line.size() <= 254) {
          std::string found;
          FUZZ_CHECK(base.GetKludge(name, found));
          FUZZ_CHECK(found == line);
        }
        break;
      }
      case 5: {
        const std::string name = in.Short();
        const int32_t before = base.GetTextSize();
        base.DeleteKludge(name);
        FUZZ_CHECK(base.GetTextSize() <= before);
        break;
      }
      case 6:
        base.AddKludge(in.Short());
        break;
      case 7: {
        const int32_t end = base.GetKludgesEnd();
        FUZZ_CHECK(end >= 0 && end <= base.GetTextSize());
        break;
      }
      case 8: {
        FtnAddress from;
        FtnAddress to;
        base.GetFromAndToAddress(from, to);
        base.GetFromAddress(from);
        base.GetToAddress(to);
        break;
      }
      case 9: {
        FtnAddress a;
        base.ParseOrigAddressKludge(in.Short(), a);
        base.ParseDestAddressKludge(in.Short(), a);
        break;
      }
      case 10: {
        FtnAddress from;
        FtnAddress to;
        from.zone = static_cast<int16_t>(in.U16());
        from.net = static_cast<int16_t>(in.U16());
        from.node = static_cast<int16_t>(in.U16());
        from.point = static_cast<int16_t>(in.U16());
        // The two addresses share zone, net and node and can differ in the point alone.
        to = from;
        to.point = static_cast<int16_t>(in.U16());
        base.SetBaseFlag(varkit::BaseNetmail, (in.Byte() & 1) != 0);
        base.SetFromAndToAddress(from, to, (in.Byte() & 1) != 0);
        break;
      }
      case 11: {
        FtnAddress a;
        a.zone = static_cast<int16_t>(in.U16());
        a.node = static_cast<int16_t>(in.U16());
        // With a 10-byte text the position is v % 26, so the write starts inside the text or at
        // most 15 bytes past its end.
        base.SetTextPos(Near(base, in.U16()));
        base.PutOrigin(a, in.Short());
        break;
      }
      case 12:
        base.SetTextPos(Near(base, in.U16()));
        base.PutString(in.Short());
        break;
      case 13: {
        base.SetTextPos(Near(base, in.U16()));
        base.TruncateText();
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool installed = false;
  if (!installed) {
    varkit::InstallStreamFactories();
    installed = true;
  }
  FuzzInput in(data, size);
  // A length larger than the input takes all that is left; the program is then empty and only the
  // final walk runs.
  const std::string text = in.Long();
  std::unique_ptr<Stream> stream = varkit::NewMemoryStream(0);
  stream->Write(text.data(), static_cast<uint16_t>(text.size()));
  stream->Seek(0);
  // The base gets a plain pointer; the stream is declared before it and so is destroyed after it.
  varkit::StreamReaderBase base(stream.get());
  RunProgram(base, in);
  // Whatever the operations did to the text, it must still read through to its end.
  ReadAllLines(base, 256);
  return 0;
}
