// Opening a message base from its identifier: one format letter, then the
// path (J: JAM, F/M/*: *.MSG, S: Squish, any case).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "msgbase/message_base.h"

namespace varkit {

enum BaseFormat : uint8_t { FormatJam = 0, FormatMsg = 1, FormatSquish = 2, FormatUnknown = 3 };

using BaseHandle = std::unique_ptr<MessageBase>;
using BaseMaker = BaseHandle (*)();

void ParseBaseId(const std::string& id, BaseFormat& kind, std::string& path);
bool NewBase(BaseHandle& handle, const std::string& id);
bool OpenBase(BaseHandle& handle, const std::string& id);
bool CloseBase(BaseHandle& handle);
bool DisposeBase(BaseHandle& handle);

// Error of the last failed NewBase or OpenBase.
int32_t LastOpenError();

std::string ErrorText(int32_t code);
std::string LibraryVersion();
std::string LibraryName();
std::string LibraryBanner();

// One entry per known format (nullptr where the format has no maker).
BaseMaker BaseMakerFor(BaseFormat kind);

}  // namespace varkit
