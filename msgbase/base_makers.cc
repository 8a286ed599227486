// The table of base makers: one entry per known format, each making an
// unopened base object of that format.
#include "formats/msg/msg_base.h"
#include "msgbase/base_id.h"

namespace varkit {
namespace {

// Indexed by BaseFormat.
constexpr BaseMaker kBaseMakers[] = {
    nullptr,  // FormatJam
    &NewMsgBase,  // FormatMsg
    nullptr,  // FormatSquish
};

}  // namespace

BaseMaker BaseMakerFor(BaseFormat kind) {
  if (kind >= FormatUnknown) return nullptr;
  return kBaseMakers[kind];
}

}  // namespace varkit
