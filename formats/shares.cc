// Walking an area in shares: each format that offers it plans and opens
// its own.
#include <varkit/shares.h>

#include "formats/jam/jam_base.h"
#include "formats/jam/jam_shares.h"
#include "formats/squish/squish_base.h"
#include "formats/squish/squish_shares.h"

namespace varkit {

std::vector<ShareRun> PlanShares(MessageBase& base, int count, int32_t min_messages) {
  if (count < 2 || min_messages < 1) return {};
  if (auto* jam = dynamic_cast<JamBase*>(&base)) return PlanJamShares(*jam, count, min_messages);
  if (auto* squish = dynamic_cast<SquishBase*>(&base)) {
    return PlanSquishShares(*squish, count, min_messages);
  }
  return {};
}

std::unique_ptr<MessageBase> OpenShare(MessageBase& base) {
  if (auto* jam = dynamic_cast<JamBase*>(&base)) return OpenJamShare(*jam);
  if (auto* squish = dynamic_cast<SquishBase*>(&base)) return OpenSquishShare(*squish);
  return nullptr;
}

}  // namespace varkit
