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

// A stream of its own (position, buffer, status) over the file that
// `opened`, a stream of the file factory, holds open: for another thread's
// walk of an open area, with no second open of the file, so that the lock
// of `opened` covers it.  Its name and mode are those of `opened`.
// `opened` first writes out and forgets what it holds of the file: it is
// used by no thread while such streams live, outlives them, and reads what
// they wrote afterwards.  The streams made so see nothing of each other's
// writes: each thread reads and writes only bytes no other one writes.
// nullptr when `opened` cannot be shared so (its open failed, it is no file
// stream, it could not write out what it held).
std::unique_ptr<Stream> ShareFileStream(Stream& opened);
using ShareFileFactory = std::unique_ptr<Stream> (*)(Stream& opened);
// Replaces the factory of ShareFileStream (a test's wrapping streams hand
// it the stream they wrap); returns the old one.  InstallStreamFactories
// puts the real one back.
ShareFileFactory SetShareFileFactory(ShareFileFactory factory);

using StreamCreatedHookFn = void (*)(const std::string& name, uint32_t mode, Stream* stream);
using StreamDestroyedHookFn = void (*)(Stream* stream);
extern StreamCreatedHookFn StreamCreatedHook;
extern StreamDestroyedHookFn StreamDestroyedHook;

}  // namespace varkit
VARKIT_PUBLIC_END
