#include "patcher/console.h"

#include <langinfo.h>
#include <strings.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "patcher/cp866.h"

namespace mendrel {
namespace {

bool utf8_terminal = false;

bool LocaleIsUtf8() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset != nullptr &&
              (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
  std::setlocale(LC_CTYPE, "C");
  return utf8;
}

}  // namespace

void InitConsole() { utf8_terminal = isatty(STDOUT_FILENO) == 1 && LocaleIsUtf8(); }

void WriteLine(std::string_view cp866_bytes) {
  if (utf8_terminal) {
    std::string utf8 = Cp866ToUtf8(cp866_bytes);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  } else {
    std::fwrite(cp866_bytes.data(), 1, cp866_bytes.size(), stdout);
  }
  std::fputc('\n', stdout);
}

}  // namespace mendrel
