/*
 * Makes the temporary names for new messages, recognises them again and deletes the leftover
 * files. Maker and recogniser share kPrefix and kSuffix and agree on digits, a dash and digits
 * between them, so the form must be changed in both together.
 */
#include "formats/msg/msg_new_file.h"

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <varkit/strings.h>
#include "platform/file.h"
#include "platform/random.h"
#include "streams/files.h"
#include <varkit/stream_factories.h>

namespace varkit {
namespace {

// ".~<process>-<random>~": no letters, so that looking for other
// spellings of the name before making the file costs one test.
constexpr char kPrefix[] = ".~";
constexpr char kSuffix[] = "~";

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string NewMessageTemporaryName() {
  static const std::string process = IntToStr(static_cast<int32_t>(getpid()));
  return kPrefix + process + "-" + std::to_string(platform::UnpredictableNumber()) + kSuffix;
}

bool IsMessageTemporaryName(const std::string& name) {
  const std::string prefix = kPrefix;
  const std::string suffix = kSuffix;
  // Being longer than both marks together leaves at least one character for the middle and keeps
  // the length given to substr below from wrapping around.
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return false;
  }
  const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const size_t dash = middle.find('-');
  return dash != std::string::npos && AllDigits(middle.substr(0, dash)) &&
         AllDigits(middle.substr(dash + 1));
}

// The names are not checked here, so the caller must pass only those IsMessageTemporaryName
// accepts: any regular file that can be opened this way is deleted.
void RemoveLeftoverTemporaries(const std::string& base_path,
                               const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string path = base_path + name;
    switch (platform::KindOf(path)) {
      case platform::EntryKind::kLink:
        DeleteFile(path);
        break;
      case platform::EntryKind::kRegular: {
        // A writer at work holds its file locked; only a leftover can be had.
        std::unique_ptr<Stream> held = OpenFileStream(path, StreamOpen | StreamDenyWrite);
        // The stream stays open across the delete, so the file is still held when its name goes.
        if (held != nullptr && held->Status == kStreamOk) DeleteFile(path);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace varkit
