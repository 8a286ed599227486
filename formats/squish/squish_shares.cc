// Shares of a Squish area.  Not offered yet: the plan is empty and no share
// opens, so every walk stays on the one handle.
#include "formats/squish/squish_shares.h"

#include "formats/squish/squish_base.h"

namespace varkit {

std::vector<ShareRun> PlanSquishShares(SquishBase& /*base*/, int /*count*/, int32_t /*min_messages*/) {
  return {};
}

std::unique_ptr<MessageBase> OpenSquishShare(SquishBase& /*base*/) { return nullptr; }

}  // namespace varkit
