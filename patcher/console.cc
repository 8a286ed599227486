#include "patcher/console.h"

#include <errno.h>
#include <langinfo.h>
#include <strings.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "patcher/cp866.h"

namespace mendrel {
namespace {

// Decided when first needed: most runs write no byte outside ASCII, which
// reads the same in both, and reading the locale costs a quarter of the
// program's start.
enum class Console { kUndecided, kUtf8, kAsIs };
Console console = Console::kUndecided;
std::FILE* error_stream = nullptr;  // standard error unless sent elsewhere
int output_error = 0;               // why standard output was first refused
thread_local LineSink* line_sink = nullptr;

bool LocaleIsUtf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset != nullptr &&
              (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

void Write(std::FILE* stream, std::string_view bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

// Whether the bytes read otherwise in UTF-8: code page 866 is ASCII below
// 0x80.
bool Converted(std::string_view cp866_bytes) {
  for (char c : cp866_bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return ConsoleIsUtf8();
  }
  return false;
}

void WriteCp866(std::FILE* stream, std::string_view cp866_bytes) {
  if (Converted(cp866_bytes)) {
    Write(stream, Cp866ToUtf8(cp866_bytes));
  } else {
    Write(stream, cp866_bytes);
  }
}

// The line as it reaches its stream: the label, the text converted, the
// tail, the line end.
std::string LineBytes(std::string_view native_label, std::string_view cp866_bytes,
                      std::string_view native_tail) {
  std::string line(native_label);
  if (Converted(cp866_bytes)) {
    line.append(Cp866ToUtf8(cp866_bytes));
  } else {
    line.append(cp866_bytes);
  }
  line.append(native_tail);
  line.push_back('\n');
  return line;
}

void WriteErrorBytes(std::string_view line) {
  std::FILE* stream = error_stream != nullptr ? error_stream : stderr;
  errno = 0;
  if (std::fflush(stdout) != 0 && output_error == 0) output_error = errno != 0 ? errno : EIO;
  // One write for the line: standard error is unbuffered, and a line in
  // pieces could be cut by another process's line on the same file.
  Write(stream, line);
}

}  // namespace

void InitConsole() { console = Console::kUndecided; }

bool ConsoleIsUtf8() {
  if (console == Console::kUndecided) console = LocaleIsUtf8() ? Console::kUtf8 : Console::kAsIs;
  return console == Console::kUtf8;
}

void WriteLine(std::string_view cp866_bytes) { WriteLine(cp866_bytes, {}); }

void WriteLine(std::string_view cp866_bytes, std::string_view native_tail) {
  if (line_sink != nullptr) return line_sink->Put(false, LineBytes({}, cp866_bytes, native_tail));
  WriteCp866(stdout, cp866_bytes);
  Write(stdout, native_tail);
  std::fputc('\n', stdout);
}

void WriteLabelledLine(std::string_view native_label, std::string_view cp866_bytes) {
  if (line_sink != nullptr) return line_sink->Put(false, LineBytes(native_label, cp866_bytes, {}));
  Write(stdout, native_label);
  WriteLine(cp866_bytes);
}

void WriteErrorLine(std::string_view cp866_bytes, std::string_view native_tail) {
  std::string line = LineBytes({}, cp866_bytes, native_tail);
  if (line_sink != nullptr) return line_sink->Put(true, std::move(line));
  WriteErrorBytes(line);
}

void SendErrorLinesTo(std::FILE* stream) { error_stream = stream; }

void SendLinesTo(LineSink* sink) { line_sink = sink; }

LineSink& ConsoleLines() {
  class Streams : public LineSink {
    void Put(bool error_line, std::string line) override {
      if (error_line) return WriteErrorBytes(line);
      Write(stdout, line);
    }
  };
  static Streams streams;
  return streams;
}

int FinishOutput(const char* program, int exit_code) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  // An earlier flush's reason is kept; an earlier write's is gone.
  const int error = output_error != 0 ? output_error : errno != 0 ? errno : EIO;
  if (flushed && std::ferror(stdout) == 0) return exit_code;
  std::fprintf(stderr, "%s: standard output: %s\n", program, std::strerror(error));
  return exit_code == 0 ? 1 : exit_code;
}

}  // namespace mendrel
