// The table of base makers: one entry per known format, each making an
// unopened base object of that format.
#include "msgbase/base_id.h"

namespace varkit {
namespace {

// Indexed by BaseFormat.
constexpr BaseMaker kBaseMakers[] = {
    nullptr,  // FormatJam
    nullptr,  // FormatMsg
    nullptr,  // FormatSquish
};

}  // namespace

BaseMaker BaseMakerFor(BaseFormat kind) {
  if (kind >= FormatUnknown) return nullptr;
  return kBaseMakers[kind];
}

}  // namespace varkit
