#include <varkit/stream_factories.h>

#include "streams/file_stream.h"
#include "streams/memory_stream.h"

namespace varkit {
namespace {

std::unique_ptr<Stream> MakeFileStream(const std::string& name, uint32_t mode) {
  return FileStream::Open(name, mode);
}
// The size hint is of no use to a chunked store.
std::unique_ptr<Stream> MakeMemoryStream(int32_t) { return std::make_unique<MemoryStream>(); }
std::unique_ptr<DirScanner> MakeDirScanner() { return std::make_unique<DirScanner>(); }
std::unique_ptr<Stream> MakeSharedFileStream(Stream& opened) {
  auto* file = dynamic_cast<FileStream*>(&opened);
  if (file == nullptr || file->DiskFile() == nullptr || !file->ForgetBuffered()) return nullptr;
  return FileStream::Borrow(*file);
}

// The real factories from the start (constant-initialised, so in place
// before any constructor of any other file runs): a program that never calls
// InstallStreamFactories works all the same, where it used to end with
// run-time error 217 at its first stream.
constinit StreamFactories factories = {MakeFileStream, MakeMemoryStream, MakeDirScanner};
constinit ShareFileFactory share_file = MakeSharedFileStream;

void NoCreatedHook(const std::string&, uint32_t, Stream*) {}
void NoDestroyedHook(Stream*) {}

}  // namespace

StreamCreatedHookFn StreamCreatedHook = NoCreatedHook;
StreamDestroyedHookFn StreamDestroyedHook = NoDestroyedHook;

std::unique_ptr<Stream> OpenFileStream(const std::string& name, uint32_t mode) {
  return factories.open_file(name, mode);
}

std::unique_ptr<Stream> NewMemoryStream(int32_t size_hint) {
  return factories.new_memory(size_hint);
}

std::unique_ptr<DirScanner> NewDirScanner() { return factories.new_dir_scanner(); }

std::unique_ptr<Stream> ShareFileStream(Stream& opened) { return share_file(opened); }

ShareFileFactory SetShareFileFactory(ShareFileFactory factory) {
  const ShareFileFactory old = share_file;
  share_file = factory;
  return old;
}

void InstallStreamFactories() {
  factories = {MakeFileStream, MakeMemoryStream, MakeDirScanner};
  share_file = MakeSharedFileStream;
}

StreamFactories SetStreamFactories(const StreamFactories& replacement) {
  StreamFactories old = factories;
  factories = replacement;
  return old;
}

StreamFactories GetStreamFactories() { return factories; }

}  // namespace varkit
