// The three replaceable factories through which every stream and directory
// scanner of the library is made, and the two creation hooks.  The real
// factories are in place from the start; InstallStreamFactories puts them
// back after a replacement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <varkit/dir_scanner.h>
#include <varkit/stream.h>
#include <varkit/export.h>

VARKIT_PUBLIC_BEGIN
namespace varkit {

using FileStreamFactory = std::unique_ptr<Stream> (*)(const std::string& name, uint32_t mode);
using MemoryStreamFactory = std::unique_ptr<Stream> (*)(int32_t size_hint);
using DirScannerFactory = std::unique_ptr<DirScanner> (*)();

struct StreamFactories {
  FileStreamFactory open_file;
  MemoryStreamFactory new_memory;
  DirScannerFactory new_dir_scanner;
};

// A file stream whose Status tells whether the open worked, or nullptr when
// the mode's access code is not 1, 2, 4 or 8.
std::unique_ptr<Stream> OpenFileStream(const std::string& name, uint32_t mode);
std::unique_ptr<Stream> NewMemoryStream(int32_t size_hint);
std::unique_ptr<DirScanner> NewDirScanner();

// Installs the real factories (FileStream, MemoryStream, DirScanner).
void InstallStreamFactories();
// Replaces the factories (tests install failing ones); returns the old set.
StreamFactories SetStreamFactories(const StreamFactories& factories);
StreamFactories GetStreamFactories();

using StreamCreatedHookFn = void (*)(const std::string& name, uint32_t mode, Stream* stream);
using StreamDestroyedHookFn = void (*)(Stream* stream);
extern StreamCreatedHookFn StreamCreatedHook;
extern StreamDestroyedHookFn StreamDestroyedHook;

}  // namespace varkit
VARKIT_PUBLIC_END
