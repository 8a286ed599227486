// The table of base makers: one entry per known format, each making an
// unopened base object of that format.
#include "formats/jam/jam_base.h"
#include "formats/msg/msg_base.h"
#include "formats/squish/squish_base.h"
#include "msgbase/base_id.h"

namespace varkit {
namespace {

template <typename Base>
BaseHandle Make() {
  return std::make_unique<Base>();
}

// Indexed by BaseFormat.
constexpr BaseMaker kBaseMakers[] = {
    Make<JamBase>,     // FormatJam
    Make<MsgBase>,     // FormatMsg
    Make<SquishBase>,  // FormatSquish
};

}  // namespace

BaseMaker BaseMakerFor(BaseFormat kind) {
  if (kind >= FormatUnknown) return nullptr;
  return kBaseMakers[kind];
}

}  // namespace varkit
