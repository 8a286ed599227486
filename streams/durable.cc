/*
 * Writes out the calling thread's gathered bytes, then syncs.
 */
#include <varkit/durable.h>

#include "platform/durability.h"
#include "streams/file_stream.h"

namespace varkit {

bool SyncWrittenFiles() {
  const bool gathered = FileStream::WriteOutAllGathered();
  // SyncAll stands first so it runs even when gathered is false.
  return platform::SyncAll() && gathered;
}

}  // namespace varkit
