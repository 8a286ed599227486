// The program's lines: what it reports on standard output, errors and
// warnings on standard error, one line per call.  Texts are bytes of
// code page 866 (the program's Russian texts and the names read from a
// base); under a locale whose character set is UTF-8 they are written in
// UTF-8, under any other locale (the C locale included) as they are.  File
// names and the system's reasons are already in the locale's character set
// and are written unchanged.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace mendrel {

// At start: how lines reach standard output is decided from the locale,
// once, when a line first holds a byte outside ASCII (or the question is
// asked).
void InitConsole();
bool ConsoleIsUtf8();
void WriteLine(std::string_view cp866_bytes);
// The code page 866 text, then text in the locale's character set.
void WriteLine(std::string_view cp866_bytes, std::string_view native_tail);
// Text in the locale's character set (a base identifier as given), then the
// code page 866 text.
void WriteLabelledLine(std::string_view native_label, std::string_view cp866_bytes);

// An error or warning line on standard error, its text as WriteLine's.
// Standard output is flushed first, so that where both streams reach one
// file (a cron mail, a log) the lines stay in the order they were made.
void WriteErrorLine(std::string_view cp866_bytes, std::string_view native_tail = {});
// Where the error lines go instead (the in-process fuzz target discards them).
void SendErrorLinesTo(std::FILE* stream);

// Flushes standard output.  Output that could not be written (a full disk,
// a closed pipe) is said on standard error and turns a successful exit
// code into a failure: a run whose report was lost did not report.
int FinishOutput(const char* program, int exit_code);

// Where the calling thread's lines go instead of the two streams: a walk
// run on several threads keeps each thread's lines until every line before
// them is out.  A line reaches the sink as the bytes it would have written,
// line end included.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void Put(bool error_line, std::string line) = 0;
};
// For the calling thread only; null sends its lines to the streams again.
// The console's character set must be decided (ConsoleIsUtf8) before any
// other thread writes a line.
void SendLinesTo(LineSink* sink);
// The sink that writes each line it is given to the stream it was meant
// for, as the Write... call that made it would have.
LineSink& ConsoleLines();

}  // namespace mendrel
