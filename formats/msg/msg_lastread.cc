/*
 * Reads or writes one user's entry in the lastread file, opening the file anew on each call.
 * Failures are not reported: a read answers 0, the same as for an entry never set, and a write
 * just returns.
 */
#include "formats/msg/msg_lastread.h"

#include <memory>

#include "streams/files.h"

#include "common/coding.h"
#include <varkit/stream.h>
#include <varkit/stream_factories.h>

namespace varkit {
namespace {

// Entries beyond this one would lie past the 32-bit signed file offsets of
// the streams.
constexpr int32_t kHighestUser = 0x3FFFFFFE;

}  // namespace

int32_t ReadLastRead(const std::string& file_name, int32_t user) {
  if (user < 0 || user > kHighestUser) return 0;
  std::unique_ptr<Stream> file = OpenFileStream(file_name, StreamOpenRead);
  if (file == nullptr || file->Status != kStreamOk) return 0;
  const int32_t offset = 2 * user;
  // User 5 sits at offset 10, so the file needs at least 12 bytes.
  if (file->GetSize() < offset + 2) return 0;
  uint8_t entry[2] = {};
  file->Seek(offset);
  file->Read(entry, 2);
  if (file->Status != kStreamOk) return 0;
  return DecodeFixed16(entry);
}

void WriteLastRead(const std::string& file_name, int32_t user, int32_t value,
                   const std::string& model) {
  if (user < 0 || user > kHighestUser) return;
  std::unique_ptr<Stream> file = OpenFileStream(file_name, StreamOpenWrite);
  if (file == nullptr || file->Status != kStreamOk) {
    // Creating comes second so that the entries of an existing file are kept. If another program
    // makes the file in between, the exclusive creation fails and nothing is written.
    file = OpenFileStream(file_name, StreamCreate | StreamExclusive);
    if (file == nullptr || file->Status != kStreamOk) return;
    ShapeLike(*file, model);
  }
  uint8_t entry[2];
  EncodeFixed16(entry, static_cast<uint16_t>(value));
  file->Seek(2 * user);
  file->Write(entry, 2);
  file->Flush();
}

}  // namespace varkit
