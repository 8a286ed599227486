#include "fuzz_area.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <varkit/address.h>
#include <varkit/datetime.h>
#include <varkit/base_formats.h>
#include "fuzz_check.h"
#include <varkit/message_base.h>
#include <varkit/stream_factories.h>

namespace varkit::fuzz {
namespace {

namespace fs = std::filesystem;

// A walk never visits more messages than this: numbers are 32-bit, but a
// walk that long means navigation lost its way on a damaged base.
constexpr int kMaxWalkSteps = 70000;

void RemoveScratch();

bool Debug() { return std::getenv("FUZZ_DEBUG") != nullptr; }

std::string& ScratchPath() {
  static std::string path;
  return path;
}

void RemoveScratch() {
  std::error_code ec;
  if (!ScratchPath().empty()) fs::remove_all(ScratchPath(), ec);
}

// Texts longer than this are not read line by line, nor scanned for their
// addresses (which reads every line through GetString).  A damaged text
// length makes a text of the whole text file, where zero bytes are one line
// each, and a line costs a few hundred nanoseconds under the fuzzers'
// instrumentation: that costs time, not correctness, so each input's work
// stays bounded.  The kludge block end and the kludge search still read
// every text whole.
constexpr int32_t kLongestTextReadByLine = 65536;

// Everything a reader can ask of an open message.
void ReadEverything(MessageBase& base) {
  base.GetFrom();
  base.GetTo();
  base.GetSubject();
  const bool by_line = base.GetTextSize() <= kLongestTextReadByLine;
  FtnAddress from;
  FtnAddress to;
  if (by_line) {
    base.GetFromAndToAddress(from, to);
    base.GetFromAddress(from);
    base.GetToAddress(to);
  }
  MsgDateTime dt;
  base.GetWrittenDateTime(dt);
  FormatFtsDate(dt);
  base.GetArrivedDateTime(dt);
  for (uint32_t mask = 1; mask <= 0x8000; mask <<= 1) base.GetAttribute(mask);
  base.CurrentUid();
  base.GetKludgesEnd();
  std::string line;
  base.GetKludge("\x01MSGID:", line);
  const int32_t size = base.GetTextSize();
  FUZZ_CHECK(size >= 0);
  if (Debug()) std::fprintf(stderr, "message %d: %d text bytes\n", base.Current(), size);
  if (!by_line) return;
  base.SetTextPos(0);
  int32_t lines = 0;
  while (!base.EndOfText()) {
    const int32_t before = base.GetTextPos();
    base.GetString();
    FUZZ_CHECK(base.GetTextPos() > before);
    FUZZ_CHECK(++lines <= size + 1);
  }
}

void Grow(MessageBase& base, int lines) {
  base.SetTextPos(base.GetTextSize());
  for (int i = 0; i < lines; ++i) {
    base.PutString("A line added to make the message larger than its frame was, " +
                   std::to_string(i));
  }
}

int32_t Walk(MessageBase& base, const Steering* steer) {
  int32_t steps = 0;
  base.Seek(steer != nullptr ? steer->seek : 0);
  if (!base.SeekFound()) base.Seek(0);
  while (base.SeekFound()) {
    FUZZ_CHECK(++steps <= kMaxWalkSteps);
    if (base.OpenMessage()) {
      ReadEverything(base);
      // A damaged text length reads as the whole rest of the text file;
      // rewriting such texts one after the other doubles the file each time.
      // That costs time, not correctness: keep each input's work bounded.
      const bool small = base.GetTextSize() <= 65536;
      if (small && steer != nullptr && (steer->rewrite >> (steps % 8) & 1) != 0) {
        base.SetSubject("rewritten " + std::to_string(steps));
        MsgDateTime now;
        GetNow(now);
        base.SetWrittenDateTime(now);
        base.SetAttribute(AttrSent, true);
        if ((steer->header & 1) != 0) {
          base.UpdateHeader();
        } else {
          Grow(base, (steer->grow % 8) * 16);
          base.WriteMessage();
        }
      }
      base.CloseMessage();
      if (steer != nullptr && (steer->kill >> (steps % 8) & 1) != 0) base.KillMessage();
    } else {
      base.OpenMessageHeader();
      base.CloseMessage();
    }
    base.SeekNext();
  }
  base.GetCount();
  base.GetHighest();
  return steps;
}

}  // namespace

Steering TakeSteering(FuzzInput& in) {
  Steering s;
  s.rewrite = in.Byte();
  s.kill = in.Byte();
  s.grow = in.Byte();
  s.create = in.Byte();
  s.header = in.Byte();
  s.seek = in.Byte();
  s.spare1 = in.Byte();
  s.spare2 = in.Byte();
  return s;
}

void FuzzSetup() {
  static bool done = false;
  if (done) return;
  done = true;
  InstallStreamFactories();
  if (std::getenv("FUZZ_KEEP_STDOUT") == nullptr) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  }
}

const std::string& FreshScratchDir() {
  std::string& path = ScratchPath();
  if (path.empty()) {
    const char* shm = "/dev/shm";
    std::string base = fs::is_directory(shm) ? shm : fs::temp_directory_path().string();
    std::string pattern = base + "/mendrel-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
    std::atexit(RemoveScratch);
  }
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path, ec)) fs::remove_all(entry.path(), ec);
  return path;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string LayOutJam(FuzzInput& in) {
  const std::string& dir = FreshScratchDir();
  const std::string jdx = in.Bytes(in.U32());
  const std::string jhr = in.Bytes(in.U32());
  WriteFile(dir + "/netmail.jdx", jdx);
  WriteFile(dir + "/netmail.jhr", jhr);
  WriteFile(dir + "/netmail.jdt", in.Rest());
  return "J" + dir + "/netmail";
}

std::string LayOutSquish(FuzzInput& in) {
  const std::string& dir = FreshScratchDir();
  WriteFile(dir + "/netmail.sqi", in.Bytes(in.U32()));
  WriteFile(dir + "/netmail.sqd", in.Rest());
  return "S" + dir + "/netmail";
}

std::string LayOutMsg(FuzzInput& in) {
  const std::string& dir = FreshScratchDir();
  const std::string area = dir + "/msg";
  fs::create_directory(area);
  for (int i = 0; i < 4 && !in.Empty(); ++i) {
    const uint16_t number = in.U16();
    const std::string bytes = in.Bytes(in.U16());
    WriteFile(area + "/" + std::to_string(number) + ".msg", bytes);
  }
  return "F" + area + "/";
}

void ExerciseBase(const std::string& id, const Steering& steer) {
  {
    BaseHandle base;
    if (!OpenBase(base, id)) {
      const std::string error = ErrorText(LastOpenError());
      if (Debug()) std::fprintf(stderr, "open %s: %s\n", id.c_str(), error.c_str());
      return;
    }
    base->SetBaseType(0);
    const int32_t steps = Walk(*base, &steer);
    if (Debug()) std::fprintf(stderr, "walked %d of %d\n", steps, base->GetCount());
    for (int i = 0; i < steer.create % 4; ++i) {
      if (!base->CreateMessage()) break;
      base->PutString("\x01MSGID: 2:5020/1 12345678");
      base->PutString("A new message.");
      Grow(*base, (steer.grow / 8) % 8 * 8);
      base->SetFrom("Fuzz");
      base->SetTo("FileServer");
      base->SetSubject("new " + std::to_string(i));
      FtnAddress from{2, 5020, 1, 0};
      FtnAddress to{2, 5020, 2, 3};
      base->SetFromAndToAddress(from, to, false);
      base->StampNewMessage();
      base->WriteMessage();
      base->CloseMessage();
    }
    CloseBase(base);
  }
  // Whatever the writes left must open and read without harm.
  BaseHandle again;
  if (OpenBase(again, id)) {
    const int32_t steps = Walk(*again, nullptr);
    if (Debug()) std::fprintf(stderr, "again walked %d of %d\n", steps, again->GetCount());
    CloseBase(again);
  }
}

}  // namespace varkit::fuzz
