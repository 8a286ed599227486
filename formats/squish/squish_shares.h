// Planning and opening shares of a Squish area (see <varkit/shares.h>).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <varkit/shares.h>

namespace varkit {

class SquishBase;

std::vector<ShareRun> PlanSquishShares(SquishBase& base, int count, int32_t min_messages);
std::unique_ptr<MessageBase> OpenSquishShare(SquishBase& base);

}  // namespace varkit
