// The address kludge lines of a JAM message as reading it leaves them, made
// in one pass over the text.
//
// Reading a JAM message turns the header's sender and recipient into the
// MSGID, INTL, FMPT and TOPT lines of its text through the base's kludge
// operations (SetFromAddress with the sender, then SetToAddress with the
// recipient), and those read the text from its start on every call.  For a
// text of the common shape the result is known without them:
//   - the text starts with a block of kludge lines (first byte 1), each
//     ending with one CR and no LF behind it;
//   - no line after that block begins with ^AMSGID:, ^AINTL, ^AFMPT or
//     ^ATOPT (no 1 byte there is followed by those names at all).
// Then every line those operations find, replace, delete or add lies in the
// block: a replaced line keeps its place, a deleted one goes, an added one
// goes to the end of the block, and the rest of the text stays as it is.
// A text without any kludge line (no 1 byte at all) is of a common shape
// too: the lines are added on top.  Any other text is left to the kludge
// operations.
#pragma once

#include <string>

#include <varkit/address.h>
#include <varkit/message_base.h>

namespace varkit {

// The text `text` becomes after base.SetFromAddress(orig, false) when
// orig.zone != 0 and then base.SetToAddress(dest) when dest.zone != 0, with
// the base's text as the starting point.  `base` lends its netmail flag and
// its address parsers.  False (and `out` unspecified) for a text not of the
// shape above: the caller then runs the kludge operations themselves.
bool RebuildAddressLines(MessageBase& base, const std::string& text, const FtnAddress& orig,
                         const FtnAddress& dest, std::string& out);

}  // namespace varkit
