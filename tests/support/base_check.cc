#include "support/base_check.h"

#include <filesystem>

#include <cstring>
#include <set>

#include "formats/jam/jam_area.h"
#include "formats/jam/jam_files.h"
#include "formats/msg/msg_file_names.h"
#include "formats/msg/msg_header.h"
#include "formats/msg/msg_new_file.h"
#include "formats/squish/squish_check.h"
#include <varkit/base_id.h>
#include "support/temp_dir.h"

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

const uint8_t* At(const std::string& bytes, size_t offset) {
  return reinterpret_cast<const uint8_t*>(bytes.data()) + offset;
}

bool ReachesHeaderOf(const std::string& jhr, const varkit::JamIndexRecord& r,
                     const varkit::JamFixedHeader& fixed, size_t slot) {
  if (r.hdr_offset < varkit::kJamFixedHeaderSize ||
      r.hdr_offset + size_t{varkit::kJamMessageHeaderSize} > jhr.size()) {
    return false;
  }
  varkit::JamMessageHeader h;
  varkit::DecodeMessageHeader(At(jhr, r.hdr_offset), h);
  return std::memcmp(h.signature, "JAM", 4) == 0 && h.message_number == fixed.base_msg_num + slot;
}

// Live index record k reaches a live header numbered BaseMsgNum + k whose
// text lies in the text file; with whole, ActiveMsgs counts the live records
// and every header no record reaches carries the deleted bit.
std::vector<std::string> JamProblems(const std::string& path, bool whole) {
  std::vector<std::string> problems;
  const std::string jhr = ReadFileBytes(path + ".jhr");
  const std::string jdx = ReadFileBytes(path + ".jdx");
  const size_t jdt_size = ReadFileBytes(path + ".jdt").size();
  if (jhr.size() < varkit::kJamFixedHeaderSize) return {"header file shorter than its fixed header"};
  varkit::JamFixedHeader fixed;
  varkit::DecodeFixedHeader(At(jhr, 0), fixed);
  std::set<uint32_t> reached;
  uint32_t live = 0;
  for (size_t k = 0; k + varkit::kJamIndexRecordSize <= jdx.size(); k += varkit::kJamIndexRecordSize) {
    varkit::JamIndexRecord r;
    varkit::DecodeIndexRecord(At(jdx, k), r);
    if (r.Deleted()) continue;
    // Right after a deleted-slot write cut inside its eight bytes (which
    // only a cut at any byte makes), the record reaches no header of its
    // number; a reader passes it over, and the next open makes it the
    // deleted slot it was becoming.
    if (!whole && varkit::JamArea::MaybeTornSlot(r) && !ReachesHeaderOf(jhr, r, fixed, k / 8)) continue;
    ++live;
    const std::string where = "index record " + std::to_string(k / 8);
    if (r.hdr_offset < varkit::kJamFixedHeaderSize ||
        r.hdr_offset + size_t{varkit::kJamMessageHeaderSize} > jhr.size()) {
      problems.push_back(where + ": header outside the header file");
      continue;
    }
    reached.insert(r.hdr_offset);
    varkit::JamMessageHeader h;
    varkit::DecodeMessageHeader(At(jhr, r.hdr_offset), h);
    if (std::memcmp(h.signature, "JAM", 4) != 0) problems.push_back(where + ": no header signature");
    if ((h.attribute & varkit::kJamMsgDeleted) != 0) problems.push_back(where + ": header deleted");
    if (h.message_number != fixed.base_msg_num + k / 8) {
      problems.push_back(where + ": MessageNumber " + std::to_string(h.message_number));
    }
    if (size_t{h.txt_offset} + h.txt_len > jdt_size) problems.push_back(where + ": text past the text file");
    if (r.hdr_offset + size_t{varkit::kJamMessageHeaderSize} + h.subfield_len > jhr.size()) {
      problems.push_back(where + ": subfields past the header file");
    }
  }
  if (!whole) return problems;
  if (fixed.active_msgs != live) {
    problems.push_back("ActiveMsgs " + std::to_string(fixed.active_msgs) + " but " +
                       std::to_string(live) + " live records");
  }
  // The headers lie end to end behind the fixed header, the last one
  // ending where the file ends: no torn header for the next to build on.
  size_t at = varkit::kJamFixedHeaderSize;
  while (at < jhr.size()) {
    varkit::JamMessageHeader h;
    if (at + varkit::kJamMessageHeaderSize > jhr.size()) break;
    varkit::DecodeMessageHeader(At(jhr, at), h);
    if (std::memcmp(h.signature, "JAM", 4) != 0) break;
    const size_t end = at + varkit::kJamMessageHeaderSize + size_t{h.subfield_len};
    if (end > jhr.size()) break;
    if (reached.count(static_cast<uint32_t>(at)) == 0 && (h.attribute & varkit::kJamMsgDeleted) == 0) {
      problems.push_back("header at " + std::to_string(at) + ": reached by no record, not deleted");
    }
    at = end;
  }
  if (at < jhr.size()) {
    problems.push_back("header file: no whole header at " + std::to_string(at) + ", " +
                       std::to_string(jhr.size() - at) + " bytes before its end");
  }
  return problems;
}

std::vector<std::string> Problems(const std::string& id, bool whole) {
  varkit::BaseFormat kind;
  std::string path;
  varkit::ParseBaseId(id, kind, path);
  switch (kind) {
    case varkit::FormatSquish:
      // A stop may come inside a write (a kill lands a write page by page),
      // so a reader may meet what a cut write leaves.
      return whole ? varkit::CheckSquishArea(path) : varkit::CheckSquishReadableAfterCut(path);
    case varkit::FormatMsg:
      return MsgProblems(path, whole);
    case varkit::FormatJam:
      return JamProblems(path, whole);
    default:
      return {"unknown format"};
  }
}

}  // namespace

std::vector<std::string> ReaderProblems(const std::string& id) { return Problems(id, false); }
std::vector<std::string> StructureProblems(const std::string& id) { return Problems(id, true); }

}  // namespace testing_support
