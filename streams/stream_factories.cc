#include <varkit/stream_factories.h>

#include "common/run_error.h"
#include "streams/file_stream.h"
#include "streams/memory_stream.h"

namespace varkit {
namespace {

// Stand-bys until InstallStreamFactories runs: reaching one is a
// programming error.
std::unique_ptr<Stream> AbstractOpenFile(const std::string&, uint32_t) {
  RunError(kRunErrorAbstract);
}
std::unique_ptr<Stream> AbstractNewMemory(int32_t) { RunError(kRunErrorAbstract); }
std::unique_ptr<DirScanner> AbstractNewDirScanner() { RunError(kRunErrorAbstract); }

std::unique_ptr<Stream> MakeFileStream(const std::string& name, uint32_t mode) {
  return FileStream::Open(name, mode);
}
// The size hint is of no use to a chunked store.
std::unique_ptr<Stream> MakeMemoryStream(int32_t) { return std::make_unique<MemoryStream>(); }
std::unique_ptr<DirScanner> MakeDirScanner() { return std::make_unique<DirScanner>(); }

StreamFactories factories = {AbstractOpenFile, AbstractNewMemory, AbstractNewDirScanner};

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

void InstallStreamFactories() {
  factories = {MakeFileStream, MakeMemoryStream, MakeDirScanner};
}

StreamFactories SetStreamFactories(const StreamFactories& replacement) {
  StreamFactories old = factories;
  factories = replacement;
  return old;
}

StreamFactories GetStreamFactories() { return factories; }

}  // namespace varkit
