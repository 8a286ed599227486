// Opening a message base from its identifier, the library's error texts and
// its identification.
#include <varkit/base_id.h>

#include <cstring>
#include <new>

#include <varkit/strings.h>
#include <varkit/base_opening.h>
#include <varkit/error_codes.h>

namespace varkit {

namespace {

// Error of the last failed NewBase or OpenBase, for the caller to read.
// Each thread opens its own bases: the error of its last opening is its own.
thread_local int32_t last_open_error = 0;

struct ErrorEntry {
  int32_t code;
  const char* text;
};

constexpr ErrorEntry kErrorTexts[] = {
    {kErrOpenUnrecognizedId, "(open) unrecognized ID"},
    {kErrOpenSharing, "(open) sharing violation"},
    {kErrOpenSharingExpired, "(open) sharing violation, attempts expired"},
    {kErrReadOnly, "(open) base opened read-only"},
    {kErrShareUnsupported, "(open) not done by a share of an area"},

    {kErrMsgWrongPath, "(msg) wrong path"},
    {kErrMsgNotFound, "(msg) msg not found"},
    {kErrMsgStream, "(msg) unable to create stream"},
    {kErrMsgAlreadyClosed, "(msg) already closed"},
    {kErrMsgBufferOverflow, "(msg) buffer overflow"},
    {kErrMsgShortFile, "(msg) file shorter than its header"},

    {kErrJamAbsentJhr, "(jam) absent JHR"},
    {kErrJamAbsentJdx, "(jam) absent JDX"},
    {kErrJamAbsentJdt, "(jam) absent JDT"},
    {kErrJamOpenJhr, "(jam) can't open JHR"},
    {kErrJamOpenJdx, "(jam) can't open JDX"},
    {kErrJamOpenJdt, "(jam) can't open JDT"},
    {kErrJamStream, "(jam) stream problems"},
    {kErrJamHeaderLocation, "(jam) wrong header location"},
    {kErrJamDataLocation, "(jam) wrong data location"},
    {kErrJamUnknownSubfield, "(jam) unknown subfield"},
    {kErrJamCreateJhr, "(jam) can't create JHR"},
    {kErrJamCreateJdx, "(jam) can't create JDX"},
    {kErrJamCreateJdt, "(jam) can't create JDT"},
    {kErrJamAbsentJlr, "(jam) absent JLR"},
    {kErrJamOpenJlr, "(jam) can't open JLR"},
    {kErrJamCreateJlr, "(jam) can't create JLR"},

    {kErrSqAbsentSqd, "(sq) absent SQD"},
    {kErrSqAbsentSqi, "(sq) absent SQI"},
    {kErrSqOpenSqd, "(sq) can't open SQD"},
    {kErrSqOpenSqi, "(sq) can't open SQI"},
    {kErrSqIndex, "(sq) index problems"},
    {kErrSqUnsupported, "(sq) unsupported"},
    {kErrSqNoMessage, "(sq) msg is not exists"},
    {kErrSqGrungedFrame, "(sq) grunged frame"},
    {kErrSqData, "(sq) data problems"},
    {kErrSqCreateSqd, "(sq) can't create SQD"},
    {kErrSqCreateSqi, "(sq) can't create SQI"},
};

BaseFormat FormatOfLetter(char letter) {
  switch (letter) {
    case 'J':
    case 'j':
      return FormatJam;
    case 'F':
    case 'f':
    case 'M':
    case 'm':
    case '*':
      return FormatMsg;
    case 'S':
    case 's':
      return FormatSquish;
    default:
      return FormatUnknown;
  }
}

}  // namespace

void ParseBaseId(const std::string& id, BaseFormat& kind, std::string& path) {
  // The path is taken whole, however long: a path cut short would name
  // another base.
  kind = id.empty() ? FormatUnknown : FormatOfLetter(id[0]);
  path = kind == FormatUnknown ? id : id.substr(1);
}

bool NewBaseFrom(BaseMakerLookup makers, BaseHandle& handle, const std::string& id) {
  handle.reset();
  // Stays set after a success too; it only means something after a failure.
  last_open_error = kErrOpenUnrecognizedId;
  if (id.empty()) return false;
  BaseFormat kind = FormatUnknown;
  std::string path;
  ParseBaseId(id, kind, path);
  BaseMaker maker = makers(kind);
  if (maker == nullptr) return false;
  try {
    handle = maker();
  } catch (const std::bad_alloc&) {
    handle.reset();
  }
  // A base that could not be made is reported like an unknown format.
  return handle != nullptr;
}

bool OpenBaseFrom(BaseMakerLookup makers, BaseHandle& handle, const std::string& id) {
  if (!NewBaseFrom(makers, handle, id)) return false;
  BaseFormat kind = FormatUnknown;
  std::string path;
  ParseBaseId(id, kind, path);
  if (handle->Open(path)) return true;
  last_open_error = handle->GetError();
  DisposeBase(handle);
  return false;
}

bool CloseBase(BaseHandle& handle) {
  if (handle == nullptr) return false;
  // The object goes in any case; a Close that could not store everything
  // is reported.  A caller that wants the reason closes the handle itself
  // first and asks its LastFailure.
  const bool closed = handle->Close();
  DisposeBase(handle);
  return closed;
}

bool DisposeBase(BaseHandle& handle) {
  const bool held = handle != nullptr;
  handle.reset();
  return held;
}

int32_t LastOpenError() { return last_open_error; }

std::string ErrorText(int32_t code) {
  for (const ErrorEntry& e : kErrorTexts) {
    if (e.code == code) return e.text;
  }
  return "error #" + IntToStr(code);
}

std::string FailureText(const BaseFailure& failure) {
  std::string text = ErrorText(failure.code);
  if (failure.error == 0 && !failure.locked) return text;
  text += ": " + (failure.path.empty() ? std::string(".") : failure.path);
  if (failure.locked) {
    text += ": locked by another process";
    if (failure.lock_holder > 0) text += " (pid " + std::to_string(failure.lock_holder) + ")";
    return text;
  }
  return text + ": " + std::strerror(failure.error);
}

std::string LibraryVersion() { return "0.1b23"; }

std::string LibraryName() { return "Varkit " + LibraryVersion(); }

std::string LibraryBanner() { return LibraryName() + " (c) the Mendrel developers"; }

}  // namespace varkit
