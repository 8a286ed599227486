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

bool utf8_console = false;

bool LocaleIsUtf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset != nullptr &&
              (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

void Write(std::string_view bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace

void InitConsole() { utf8_console = LocaleIsUtf8(); }

bool ConsoleIsUtf8() { return utf8_console; }

void WriteLine(std::string_view cp866_bytes) { WriteLine(cp866_bytes, {}); }

void WriteLine(std::string_view cp866_bytes, std::string_view native_tail) {
  if (utf8_console) {
    Write(Cp866ToUtf8(cp866_bytes));
  } else {
    Write(cp866_bytes);
  }
  Write(native_tail);
  std::fputc('\n', stdout);
}

int FinishOutput(const char* program, int exit_code) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno != 0 ? errno : EIO;  // an earlier write's reason is gone
  if (flushed && std::ferror(stdout) == 0) return exit_code;
  std::fprintf(stderr, "%s: standard output: %s\n", program, std::strerror(error));
  return exit_code == 0 ? 1 : exit_code;
}

}  // namespace mendrel
