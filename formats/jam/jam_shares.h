// Planning and opening shares of a Jam area (see <varkit/shares.h>).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <varkit/shares.h>

namespace varkit {

class JamBase;

std::vector<ShareRun> PlanJamShares(JamBase& base, int count, int32_t min_messages);
std::unique_ptr<MessageBase> OpenJamShare(JamBase& base);

}  // namespace varkit
