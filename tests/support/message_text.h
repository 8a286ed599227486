// The whole text of a base's open message, for comparing in one piece.
#pragma once

#include <string>

#include <varkit/message_base.h>

namespace testing_support {

// Read through the text operations every base has; the text position is
// kept.  "<none>" when the base holds no text at all (no message open).
std::string TextOf(varkit::MessageBase& base);

}  // namespace testing_support
