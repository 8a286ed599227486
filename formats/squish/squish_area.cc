#include "formats/squish/squish_area.h"

#include "streams/files.h"

namespace varkit {
namespace {

const char* const kAreaExtensions[] = {"SQD", "SQI", "SQL"};

bool IsUpperAscii(const std::string& s) {
  bool any = false;
  for (char c : s) {
    if (c >= 'a' && c <= 'z') return false;
    if (c >= 'A' && c <= 'Z') any = true;
  }
  return any;
}

std::string LowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return s;
}

}  // namespace

SquishAreaRegistry& SquishAreas() {
  // Holds only a list head: entries come and go with their handles.  Each
  // thread has its own: handles share an area only on one thread, and two
  // threads that open one area meet each other's locks as two processes do.
  static thread_local SquishAreaRegistry registry;
  return registry;
}

std::string SquishFileName(const std::string& base_path, const char* extension) {
  // Looked for in any letter case; a missing file is reported under the
  // lower-case name.
  std::string wanted = base_path + LowerAscii(extension);
  if (FileExists(wanted)) return platform::ResolvePath(wanted);
  // A sibling on disk decides the spelling: its name with the extension
  // in the same case as its own.
  for (const char* other : kAreaExtensions) {
    std::string sibling = base_path + other;
    if (other == extension || !FileExists(sibling)) continue;
    std::string found = platform::ResolvePath(sibling);
    if (found.size() < 3) break;
    std::string own_ext = found.substr(found.size() - 3);
    std::string stem = found.substr(0, found.size() - 3);
    return stem + (IsUpperAscii(own_ext) ? std::string(extension) : LowerAscii(extension));
  }
  return platform::ResolvePath(base_path + LowerAscii(extension));
}

}  // namespace varkit
