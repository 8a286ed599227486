// The table of base makers: one entry per known format, each making an
// unopened base object of that format.
#include "formats/jam/jam_base.h"
#include "formats/msg/msg_base.h"
#include "formats/squish/squish_base.h"
#include "msgbase/base_id.h"

namespace varkit {
namespace {

BaseHandle MakeJamBase() { return std::make_unique<JamBase>(); }

// Indexed by BaseFormat.
constexpr BaseMaker kBaseMakers[] = {
    MakeJamBase,  // FormatJam
    NewMsgBase,   // FormatMsg
    []() -> BaseHandle { return std::make_unique<SquishBase>(); },  // FormatSquish
};

}  // namespace

BaseMaker BaseMakerFor(BaseFormat kind) {
  if (kind >= FormatUnknown) return nullptr;
  return kBaseMakers[kind];
}

}  // namespace varkit
