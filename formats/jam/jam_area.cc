#include "formats/jam/jam_area.h"

#include "streams/stream_factories.h"

namespace varkit {

JamAreaRegistry& JamAreas() {
  // Only a list head: it holds no memory while no area is open.
  static JamAreaRegistry registry;
  return registry;
}

void JamArea::ResetStreams() {
  jdx->Reset();
  jdt->Reset();
  jhr->Reset();
  jlr->Reset();
}

bool JamArea::StoreHeader() {
  uint8_t raw[kJamFixedHeaderSize];
  EncodeFixedHeader(header, raw);
  jhr->Seek(0);
  jhr->Write(raw, sizeof raw);
  jhr->Flush();
  jdx->Flush();
  jdt->Flush();
  jlr->Flush();
  return jhr->Status == kStreamOk;
}

void JamArea::CompactIndex() {
  const int32_t size = jdx->GetSize();
  const int32_t records = size > 0 ? size / static_cast<int32_t>(kJamIndexRecordSize) : 0;
  std::unique_ptr<Stream> kept = NewMemoryStream(size > 0 ? size : 0);
  header.active_msgs = 0;
  jdx->Seek(0);
  uint8_t raw[kJamIndexRecordSize];
  for (int32_t i = 0; i < records; ++i) {
    jdx->Read(raw, sizeof raw);
    if (jdx->Status != kStreamOk) {
      // An index that cannot be read whole is left as it is: rewriting it
      // from the records read so far would drop the rest.
      jdx->Reset();
      header.active_msgs = static_cast<uint32_t>(records);
      return;
    }
    JamIndexRecord record;
    DecodeIndexRecord(raw, record);
    if (record.Deleted()) continue;
    kept->Write(raw, sizeof raw);
    ++header.active_msgs;
  }
  jdx->Reset();
  jdx->Seek(0);
  kept->Seek(0);
  jdx->CopyFrom(*kept, kept->GetSize());
  jdx->Truncate();
  jdx->Flush();
}

}  // namespace varkit
