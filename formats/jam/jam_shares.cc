// Shares of a Jam area.  Not offered yet: the plan is empty and no share
// opens, so every walk stays on the one handle.
#include "formats/jam/jam_shares.h"

#include "formats/jam/jam_base.h"

namespace varkit {

std::vector<ShareRun> PlanJamShares(JamBase& /*base*/, int /*count*/, int32_t /*min_messages*/) {
  return {};
}

std::unique_ptr<MessageBase> OpenJamShare(JamBase& /*base*/) { return nullptr; }

}  // namespace varkit
