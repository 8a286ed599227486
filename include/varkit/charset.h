// Names, subjects and texts are stored as bytes; Russian-speaking FidoNet
// writes them in code page 866.  These convert between those bytes and
// UTF-8 for a program that shows or takes text in UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <varkit/export.h>

VARKIT_PUBLIC_BEGIN
namespace varkit {

// Every byte from 0x80 up as the UTF-8 form of its code page 866 character;
// bytes below 0x80 stay as they are.
std::string Cp866ToUtf8(std::string_view cp866);
// The code page 866 bytes of a UTF-8 text.  A character code page 866 lacks,
// and a byte that is no valid UTF-8, becomes '?'; the result is false then.
bool Utf8ToCp866(std::string_view utf8, std::string& cp866);

}  // namespace varkit
VARKIT_PUBLIC_END
