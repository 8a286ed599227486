// NewBase and OpenBase over any table of base makers.  The library's own
// table is BaseMakerFor (varkit/base_formats.h); tests hand in one of their
// own.
#pragma once

#include <string>

#include <varkit/base_id.h>
#include <varkit/export.h>

VARKIT_PUBLIC_BEGIN
namespace varkit {

using BaseMakerLookup = BaseMaker (*)(BaseFormat kind);

// NewBase with the makers' table.
bool NewBaseFrom(BaseMakerLookup makers, BaseHandle& handle, const std::string& id);
// OpenBase with the makers' table.
bool OpenBaseFrom(BaseMakerLookup makers, BaseHandle& handle, const std::string& id);

}  // namespace varkit
VARKIT_PUBLIC_END
