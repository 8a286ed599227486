// Message base identifiers: one format letter, then the path (J: JAM,
// F/M/*: *.MSG, S: Squish, any case); closing a base, the error of the last
// failed opening, the library's error texts and identification.  Opening a
// base by identifier: varkit/base_formats.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <varkit/message_base.h>
#include <varkit/export.h>

VARKIT_PUBLIC_BEGIN
namespace varkit {

enum BaseFormat : uint8_t { FormatJam = 0, FormatMsg = 1, FormatSquish = 2, FormatUnknown = 3 };

using BaseHandle = std::unique_ptr<MessageBase>;
using BaseMaker = BaseHandle (*)();

// The format of an id and the path after its letter (the whole id when unknown).
void ParseBaseId(const std::string& id, BaseFormat& kind, std::string& path);
// Closes the base and destroys the object; false for an empty handle or a failed close.
bool CloseBase(BaseHandle& handle);
// Destroys the object without closing it first; false for an empty handle.
bool DisposeBase(BaseHandle& handle);

// Error of the last failed NewBase or OpenBase.
int32_t LastOpenError();

// The text of an error code ("error #<code>" for one not in the table).
std::string ErrorText(int32_t code);
// The failure in words: its code's text, then the file and the system's
// reason where the system refused something ("(jam) can't open JHR:
// /spool/area.jhr: Permission denied").
std::string FailureText(const BaseFailure& failure);
// The library's version text.
std::string LibraryVersion();
// "Varkit " and the version text.
std::string LibraryName();
// The name and the notice the programs show.
std::string LibraryBanner();

}  // namespace varkit
VARKIT_PUBLIC_END
