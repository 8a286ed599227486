// Carrying what a format stores beyond what MessageBase shows.  Only JAM
// stores any; the other formats show all of theirs.
#include <varkit/format_extras.h>

#include <string>
#include <utility>

#include "formats/jam/jam_base.h"

namespace varkit {

bool CopyFormatExtras(const MessageBase& source, MessageBase& target) {
  const auto* from = dynamic_cast<const JamBase*>(&source);
  auto* into = dynamic_cast<JamBase*>(&target);
  std::string extras;
  if (from != nullptr && !from->StoredExtras(extras)) return false;
  if (into != nullptr) return into->CarryExtras(std::move(extras));
  // Another form of a value the target shows anyway is no loss.
  return extras.empty() || (from != nullptr && from->OnlyOtherForms(extras));
}

}  // namespace varkit
