// Error codes of the library, grouped by their high byte: 0x01 opening by
// identifier, 0x10 *.MSG, 0x20 JAM, 0x30 Squish.  Texts: ErrorText.
#pragma once

#include <cstdint>
#include <varkit/export.h>

VARKIT_PUBLIC_BEGIN
namespace varkit {

inline constexpr int32_t kErrOpenUnrecognizedId = 0x0100;
inline constexpr int32_t kErrOpenSharing = 0x0101;
inline constexpr int32_t kErrOpenSharingExpired = 0x0102;
// A write asked of a base opened with OpenReadOnly.
inline constexpr int32_t kErrReadOnly = 0x0103;
// An operation a share of an area does not take (varkit/shares.h): it
// would add, kill or move a message, or open another area.
inline constexpr int32_t kErrShareUnsupported = 0x0104;

inline constexpr int32_t kErrMsgWrongPath = 0x1000;
inline constexpr int32_t kErrMsgNotFound = 0x1001;
inline constexpr int32_t kErrMsgStream = 0x1002;
inline constexpr int32_t kErrMsgAlreadyClosed = 0x1003;
inline constexpr int32_t kErrMsgBufferOverflow = 0x1004;
// A message file too short to hold its header: a damaged message.
inline constexpr int32_t kErrMsgShortFile = 0x1005;

inline constexpr int32_t kErrJamAbsentJhr = 0x2000;
inline constexpr int32_t kErrJamAbsentJdx = 0x2001;
inline constexpr int32_t kErrJamAbsentJdt = 0x2002;
inline constexpr int32_t kErrJamOpenJhr = 0x2003;
inline constexpr int32_t kErrJamOpenJdx = 0x2004;
inline constexpr int32_t kErrJamOpenJdt = 0x2005;
inline constexpr int32_t kErrJamStream = 0x2006;
inline constexpr int32_t kErrJamHeaderLocation = 0x2007;
inline constexpr int32_t kErrJamDataLocation = 0x2008;
inline constexpr int32_t kErrJamUnknownSubfield = 0x2009;
inline constexpr int32_t kErrJamCreateJhr = 0x200A;
inline constexpr int32_t kErrJamCreateJdx = 0x200B;
inline constexpr int32_t kErrJamCreateJdt = 0x200C;
inline constexpr int32_t kErrJamAbsentJlr = 0x200D;
inline constexpr int32_t kErrJamOpenJlr = 0x200E;
inline constexpr int32_t kErrJamCreateJlr = 0x200F;

inline constexpr int32_t kErrSqAbsentSqd = 0x3000;
inline constexpr int32_t kErrSqAbsentSqi = 0x3001;
inline constexpr int32_t kErrSqOpenSqd = 0x3002;
inline constexpr int32_t kErrSqOpenSqi = 0x3003;
inline constexpr int32_t kErrSqIndex = 0x3004;
inline constexpr int32_t kErrSqUnsupported = 0x3005;
inline constexpr int32_t kErrSqNoMessage = 0x3006;
inline constexpr int32_t kErrSqGrungedFrame = 0x3007;
inline constexpr int32_t kErrSqData = 0x3008;
inline constexpr int32_t kErrSqCreateSqd = 0x3009;
inline constexpr int32_t kErrSqCreateSqi = 0x300A;

}  // namespace varkit
VARKIT_PUBLIC_END
