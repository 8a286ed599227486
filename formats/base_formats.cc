// The table of base makers: one entry per known format, each making an
// unopened base object of that format.
#include <varkit/base_formats.h>

#include "formats/jam/jam_base.h"
#include "formats/msg/msg_base.h"
#include "formats/squish/squish_base.h"
#include <varkit/base_opening.h>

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

bool NewBase(BaseHandle& handle, const std::string& id) {
  return NewBaseFrom(BaseMakerFor, handle, id);
}

bool OpenBase(BaseHandle& handle, const std::string& id) {
  return OpenBaseFrom(BaseMakerFor, handle, id);
}

}  // namespace varkit
