// What a format stores of a message beyond what MessageBase shows of it,
// carried from a message to a copy of it.
//
// Every format shows a message as names, subject, addresses, dates,
// attributes and a text in which its control information travels as kludge
// lines; a copy made through those carries the message whole.  A JAM
// message may also hold subfields of kinds the library shows nowhere (ids
// that gateways and editors use for their own data, or an enclosure list
// without its attribute bit), and names, subjects and addresses beside the
// ones it shows (ones these override, or the one shown in another form than
// the writer's).  No text form could carry every byte of them, so they are
// carried here, beside the text: as the bytes they are stored as, in their
// order, and only into a message of the same format.  The subject shown is
// never carried: a copy's subject is its own.  *.MSG and Squish store
// nothing beyond what they show.
#pragma once

#include <varkit/export.h>
#include <varkit/message_base.h>

VARKIT_PUBLIC_BEGIN
namespace varkit {

// Gives the message open on `target` (made by CreateMessage, or opened) what
// the message open on `source` stores beyond what it shows, in place of what
// the target's message held of that kind; its WriteMessage stores it.  Call
// it between the two messages' opening and the target's WriteMessage, while
// both are open; `source` is not changed.  True when the target's message
// now holds all of it, also when there was nothing to carry; false when the
// source stores something the target's format cannot hold (a JAM message
// with such subfields copied to *.MSG or Squish; another text form of an
// address or another HiID of a name shown is no loss there), or when a JAM
// side has no message open.
bool CopyFormatExtras(const MessageBase& source, MessageBase& target);

}  // namespace varkit
VARKIT_PUBLIC_END
