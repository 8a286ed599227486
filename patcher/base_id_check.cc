/*
 * Screens a base identifier and words its refusal, leaving the parsing to varkit::ParseBaseId.
 */
#include "patcher/base_id_check.h"

#include <varkit/base_id.h>
#include <varkit/platform/failure.h>

namespace mendrel {

bool NamesNoPath(const std::string& id) {
  varkit::BaseFormat kind = varkit::FormatUnknown;
  std::string path;
  varkit::ParseBaseId(id, kind, path);
  // An unknown format gives false here even when the path is empty.
  return kind != varkit::FormatUnknown && path.empty();
}

std::string UnrecognizedIdTail(const std::string& id) {
  return ": '" + id + "': the format letter is J (JAM), S (Squish), or F, M or * (*.MSG)";
}

bool RefusedByLock() { return varkit::platform::LastFailure().locked; }

}  // namespace mendrel
