// Opening a base of any of the library's formats by its identifier.  The
// table of base makers lives here, above the formats, so that the message
// base framework knows no format: it opens a base through whatever table it
// is handed (varkit/base_opening.h).
#pragma once

#include <string>

#include <varkit/base_id.h>
#include <varkit/export.h>

VARKIT_PUBLIC_BEGIN
namespace varkit {

// One entry per known format (nullptr where the format has no maker).
BaseMaker BaseMakerFor(BaseFormat kind);

// An unopened base of the id's format; false for an unknown letter.
bool NewBase(BaseHandle& handle, const std::string& id);
// NewBase, then Open at the id's path; on failure no object and LastOpenError.
bool OpenBase(BaseHandle& handle, const std::string& id);

}  // namespace varkit
VARKIT_PUBLIC_END
