#include "support/base_check.h"

#include <filesystem>

#include "formats/msg/msg_file_names.h"
#include "formats/msg/msg_header.h"
#include "formats/msg/msg_new_file.h"
#include "formats/squish/squish_check.h"
#include "msgbase/base_id.h"

namespace testing_support {
namespace {

std::vector<std::string> MsgProblems(const std::string& dir, bool whole) {
  std::vector<std::string> problems;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (varkit::MsgFileNames::NumberOfEntry(name) != 0 && e.is_regular_file() &&
        e.file_size() < varkit::kMsgHeaderSize) {
      problems.push_back(name + ": " + std::to_string(e.file_size()) +
                         " bytes, shorter than its header");
    }
    if (whole && varkit::IsMessageTemporaryName(name)) problems.push_back(name + ": left behind");
  }
  return problems;
}

std::vector<std::string> Problems(const std::string& id, bool whole) {
  varkit::BaseFormat kind;
  std::string path;
  varkit::ParseBaseId(id, kind, path);
  switch (kind) {
    case varkit::FormatSquish:
      return whole ? varkit::CheckSquishArea(path) : varkit::CheckSquishReadable(path);
    case varkit::FormatMsg:
      return MsgProblems(path, whole);
    default:
      return {};
  }
}

}  // namespace

std::vector<std::string> ReaderProblems(const std::string& id) { return Problems(id, false); }
std::vector<std::string> StructureProblems(const std::string& id) { return Problems(id, true); }

}  // namespace testing_support
