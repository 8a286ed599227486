#include "formats/jam/jam_area.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <varkit/stream_factories.h>

namespace varkit {
JamAreaRegistry& JamAreas() {
  // Only a list head: it holds no memory while no area is open.  Each
  // thread has its own: handles share an area only on one thread, and two
  // threads that open one area meet each other's locks as two processes do.
  static thread_local JamAreaRegistry registry;
  return registry;
}

void JamArea::ResetFailed() {
  if (jdx->Status != kStreamOk) jdx->Reset();
  if (jdt->Status != kStreamOk) jdt->Reset();
  if (jhr->Status != kStreamOk) jhr->Reset();
  if (jlr->Status != kStreamOk) jlr->Reset();
}

bool JamArea::ScanIndex() {
  ResetStreams();
  const int32_t size = jdx->GetSize();
  if (size < 0) return false;
  // A trailing piece shorter than a record is no record: the next new
  // message's record is laid over it.
  records = static_cast<uint32_t>(size) / kJamIndexRecordSize;
  uint32_t live = 0;
  // A local while the records go by: the member would be stored (and the
  // lists reloaded) at every record.
  uint32_t last = kJamNone;
  uint32_t previous = kJamNone;  // HdrOffset of the record before, kJamNone when deleted
  bool ascending = true;
  std::vector<uint32_t> repeated;
  std::vector<std::pair<uint32_t, JamIndexRecord>> torn;
  // Out of the loop's way: what is rare does not make every record pay.
  auto note_torn = [&](uint32_t position, const JamIndexRecord& record) __attribute__((noinline)) {
    torn.emplace_back(position, record);
  };
  auto note_repeated = [&](uint32_t position) __attribute__((noinline)) {
    repeated.push_back(position);
  };
  auto visit = [&](uint32_t position, const JamIndexRecord& record) {
    if (record.Deleted()) {
      previous = kJamNone;
      return;
    }
    if (MaybeTornSlot(record)) {
      note_torn(position, record);
      previous = kJamNone;
      return;
    }
    // One header never belongs to two messages: the second of two
    // neighbours that reach the same header is the repeat.
    if (record.hdr_offset == previous) {
      note_repeated(position);
      return;
    }
    previous = record.hdr_offset;
    if (last == kJamNone || record.hdr_offset > last) {
      last = record.hdr_offset;
    } else {
      ascending = false;
    }
    ++live;
  };
  // Most records are live and reach a header behind every one before: such
  // a record is no repeat and changes nothing but the last header and the
  // count, which one test tells.  Any other goes through visit.
  const bool read = ReadIndexPieces([&](uint32_t start, const uint8_t* bytes, uint16_t n) {
    for (uint16_t at = 0; at < n; at += kJamIndexRecordSize) {
      JamIndexRecord record;
      DecodeIndexRecord(bytes + at, record);
      const int64_t behind = last == kJamNone ? -1 : int64_t{last};
      if (int64_t{record.hdr_offset} > behind && !record.Deleted() && !MaybeTornSlot(record)) {
        previous = last = record.hdr_offset;
        ++live;
        continue;
      }
      visit(start + at, record);
    }
  });
  if (!read) return false;
  // The repeats become deleted slots in place: every other record keeps
  // its position and so its number.
  for (uint32_t position : repeated) WriteIndexRecord(position, JamIndexRecord());
  // A slot whose deletion was cut short becomes the deleted slot it was
  // becoming; one that still reaches its header was a live record after all.
  for (const auto& [position, record] : torn) {
    if (!ReachesItsHeader(position, record)) {
      WriteIndexRecord(position, JamIndexRecord());
      continue;
    }
    if (last == kJamNone || record.hdr_offset > last) last = record.hdr_offset;
    ++live;
  }
  last_header = last;
  // A slot found live again is out of the order checked above.
  headers_ascending = ascending && torn.empty();
  jdx->Reset();
  header.active_msgs = live;
  return true;
}

// A deleted slot is written as eight bytes of 0xFF over the record, ToCRC
// first.  A write cut after ToCRC leaves ToCRC all 0xFF and the low bytes
// of HdrOffset 0xFF in front of the old high ones: a record reaching bytes
// that are not its header.  (A cut inside ToCRC leaves the record reaching
// its header: still the live message, which a later kill deletes.)
bool JamArea::MaybeTornSlot(const JamIndexRecord& record) {
  return record.to_crc == kJamNone && (record.hdr_offset & 0xFF) == 0xFF;
}

JamArea::HeaderRead JamArea::ReadHeaderAt(uint32_t offset, JamMessageHeader& h) {
  ResetStreams();
  const int64_t size = jhr->GetSize();
  if (!JamLocationValid(offset, size) || offset + int64_t{kJamMessageHeaderSize} > size) {
    return HeaderRead::kOutside;
  }
  uint8_t raw[kJamMessageHeaderSize];
  jhr->Seek(static_cast<int32_t>(offset));
  jhr->Read(raw, sizeof raw);
  DecodeMessageHeader(raw, h);
  const bool read = jhr->Status == kStreamOk;
  ResetStreams();
  return read ? HeaderRead::kRead : HeaderRead::kUnreadable;
}

bool JamArea::ReachesItsHeader(uint32_t position, const JamIndexRecord& record) {
  JamMessageHeader h;
  switch (ReadHeaderAt(record.hdr_offset, h)) {
    case HeaderRead::kOutside:
      return false;
    case HeaderRead::kUnreadable:
      return true;  // left to the reader to refuse
    case HeaderRead::kRead:
      break;
  }
  return std::memcmp(h.signature, "JAM", 4) == 0 &&
         h.message_number == header.base_msg_num + position / kJamIndexRecordSize;
}

bool JamArea::WriteIndexRecord(uint32_t position, const JamIndexRecord& record) {
  uint8_t raw[kJamIndexRecordSize];
  EncodeIndexRecord(record, raw);
  index_block.Forget();
  jdx->Seek(static_cast<int32_t>(position));
  jdx->Write(raw, sizeof raw);
  jdx->Flush();
  return jdx->Status == kStreamOk;
}

bool JamArea::StoreHeader() {
  if (share_of != nullptr) return HandShareChanges();
  if (shares) TakeShareChanges();
  uint8_t raw[kJamFixedHeaderSize];
  EncodeFixedHeader(header, raw);
  ++header_writes;
  jhr->Seek(0);
  jhr->Write(raw, sizeof raw);
  jhr->Flush();
  jdx->Flush();
  jdt->Flush();
  jlr->Flush();
  if (jhr->Status != kStreamOk) return false;
  change_stored = true;
  return true;
}

void JamArea::TakeShareChanges() {
  std::lock_guard<std::mutex> hold(shares->lock);
  header.mod_counter += shares->steps;
  shares->steps = 0;
}

bool JamArea::HandShareChanges() {
  // The headers this share rewrote reach the file before the fixed header,
  // as they do on one handle.
  jhr->Flush();
  jdx->Flush();
  jdt->Flush();
  jlr->Flush();
  if (jhr->Status != kStreamOk) return false;
  const uint32_t steps = header.mod_counter - counter_handed;
  counter_handed = header.mod_counter;
  std::lock_guard<std::mutex> hold(share_of->lock);
  share_of->steps += steps;
  share_of->header.mod_counter += steps;
  if (steps > 0 && !share_of->change_stored) {
    uint8_t raw[kJamFixedHeaderSize];
    EncodeFixedHeader(share_of->header, raw);
    ++header_writes;
    jhr->Seek(0);
    jhr->Write(raw, sizeof raw);
    jhr->Flush();
    if (jhr->Status != kStreamOk) return false;
    share_of->change_stored = true;
  }
  change_stored = share_of->change_stored;
  return true;
}

}  // namespace varkit
