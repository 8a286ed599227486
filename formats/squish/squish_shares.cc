// Shares of a Squish area: each a SquishBase with an area of its own over
// the files of the handle it was made from.
//
// Only an area whose frames lie in the order of their numbers is cut: then
// the frames of a run of numbers lie between the first frame of the run and
// the first of the next, and a share's writes (its headers, gathered, and
// its index records) and whatever its stream writes back with them stay in
// bytes no other share writes.  An area whose frames were reused, or whose
// index repeats or reorders records, walks on one thread.
#include "formats/squish/squish_shares.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <typeinfo>
#include <utility>

#include "common/coding.h"
#include "formats/squish/squish_base.h"
#include "streams/file_stream.h"
#include <varkit/error_codes.h>
#include <varkit/stream_factories.h>

namespace varkit {
namespace {

// Records read at a time while planning: 64 KB.
constexpr int32_t kPlanPieceRecords = 65532 / kSquishIndexRecordSize;

FileStream* AsFileStream(Stream& stream) {
  return typeid(stream) == typeid(FileStream) ? static_cast<FileStream*>(&stream) : nullptr;
}

}  // namespace

std::vector<ShareRun> PlanSquishShares(SquishBase& base, int count, int32_t min_messages) {
  return SquishShares::Plan(base, count, min_messages);
}

std::unique_ptr<MessageBase> OpenSquishShare(SquishBase& base) { return SquishShares::Open(base); }

bool SquishBase::RefusedOnShare() {
  if (!area_ || area_->share_of == nullptr) return false;
  BeginOperation();
  SetError(kErrShareUnsupported);
  return true;
}


bool SquishShares::Shareable(SquishBase& base) {
  if (!base.IsOpened() || base.IsReadOnly() || !base.area_) return false;
  const SquishArea& area = *base.area_;
  // One handle, no message open, an index without holes in a file of its
  // own, and nothing that failed half way.
  return !area.read_only && area.share_of == nullptr && area.first_handle == &base &&
         base.next_sharer_ == nullptr && base.text_stream_ == nullptr && !base.text_pending_ &&
         area.index_holes == 0 && area.separate_files && !area.change_failed;
}

std::vector<ShareRun> SquishShares::Plan(SquishBase& base, int count, int32_t min_messages) {
  if (count < 2 || min_messages < 1 || !Shareable(base)) return {};
  const int32_t records = base.IndexRecordCount();
  const int64_t runs = std::min<int64_t>(count, records / min_messages);
  if (runs < 2) return {};
  // Each run gets as many records as the others, give or take one.
  std::vector<int32_t> cuts(static_cast<size_t>(runs));
  for (int64_t k = 0; k < runs; ++k) cuts[static_cast<size_t>(k)] = static_cast<int32_t>(k * records / runs);
  std::vector<ShareRun> plan(static_cast<size_t>(runs));
  if (!ReadCuts(base, records, cuts, plan)) return {};
  base.area_->shares_planned_at = static_cast<int64_t>(base.area_->frame_writes);
  return plan;
}

bool SquishShares::ReadCuts(SquishBase& base, int32_t records, std::vector<int32_t>& cut_records,
                            std::vector<ShareRun>& runs) {
  Stream& index = base.Index();
  index.Reset();
  std::vector<uint8_t> piece(static_cast<size_t>(kPlanPieceRecords) * kSquishIndexRecordSize);
  // Each frame lies behind the one before with room for both its headers
  // (what a rewrite in place writes), the first behind the base header.
  int64_t previous_offset = int64_t{kSquishBaseHeaderSize} - kSquishBothHeadersSize;
  int64_t previous_number = 0;
  size_t next_cut = 0;
  bool ordered = true;
  for (int32_t at = 0; ordered && at < records;) {
    const int32_t n = std::min(kPlanPieceRecords, records - at);
    index.Seek(at * kSquishIndexRecordSize);
    index.Read(piece.data(), static_cast<uint16_t>(n * kSquishIndexRecordSize));
    if (index.Status != kStreamOk) {
      ordered = false;
      break;
    }
    const uint8_t* record = piece.data();
    for (const int32_t end = at + n; ordered && at < end;) {
      // A cut's record ends one run and begins the next; the records up to
      // the next cut (or the piece's end) are only checked.
      if (next_cut < cut_records.size() && at == cut_records[next_cut]) {
        const int32_t number = static_cast<int32_t>(DecodeFixed32(record + 4));
        runs[next_cut].first = number;
        if (next_cut > 0) runs[next_cut - 1].last = number - 1;
        ++next_cut;
      }
      const int32_t stop = next_cut < cut_records.size() ? std::min(end, cut_records[next_cut]) : end;
      for (; at < stop; ++at, record += kSquishIndexRecordSize) {
        const int64_t offset = static_cast<int32_t>(DecodeFixed32(record));
        const int64_t number = static_cast<int32_t>(DecodeFixed32(record + 4));
        if (number <= previous_number || offset < previous_offset + kSquishBothHeadersSize) {
          ordered = false;
          break;
        }
        previous_offset = offset;
        previous_number = number;
      }
    }
  }
  index.Reset();
  if (!ordered || next_cut != cut_records.size()) return false;
  runs.back().last = static_cast<int32_t>(previous_number);
  return true;
}

std::unique_ptr<MessageBase> SquishShares::Open(SquishBase& base) {
  if (!Shareable(base)) return nullptr;
  SquishArea& main = *base.area_;
  if (main.shares_planned_at != static_cast<int64_t>(main.frame_writes)) return nullptr;
  // Streams of the share's own over the main handle's files; making them
  // writes out what the main handle's streams gathered and makes them
  // forget what they hold of the files.  The main handle is not used while
  // its shares live, and reads the files anew once they are done: the
  // caches of the area forget too.
  std::unique_ptr<Stream> data = ShareFileStream(*main.data);
  std::unique_ptr<Stream> index = data ? ShareFileStream(*main.index) : nullptr;
  main.ForgetIndex();
  main.free_index.Drop();
  main.data_size = -1;
  ++main.frame_writes;  // nothing read of a frame before is known to be there
  main.shares_planned_at = static_cast<int64_t>(main.frame_writes);
  base.loaded_frame_known_ = false;
  if (!data || !index) return nullptr;
  if (!main.share_common) {
    main.share_common = std::make_unique<SquishShareCommon>();
    main.share_common->main = &base;
  }
  SquishShareCommon& common = *main.share_common;
  auto area = std::make_unique<SquishArea>();
  area->data_file = AsFileStream(*data);
  area->data = std::move(data);
  area->index = std::move(index);
  {
    std::lock_guard<std::mutex> lock(common.mutex);
    area->header = main.header;
    area->change_marked = main.change_marked;
  }
  // The copy of the base header is what the share answers from; it is
  // never written.
  area->header_on_disk = area->header;
  area->header_on_disk_known = true;
  area->header_unchanged_since_compared = true;
  area->index_size = main.index_size;
  area->share_of = &common;
  auto share = std::make_unique<SquishBase>();
  share->Attach(SquishAreaRegistry::Alone(std::move(area)));
  share->SetBasePath(base.GetBasePath());
  share->base_flags_ = base.base_flags_;
  share->read_as_stored_ = base.read_as_stored_;
  share->SetOpened(true);
  return share;
}

bool SquishShares::MarkChange(SquishBase& share) {
  SquishArea& own = *share.area_;
  SquishShareCommon& common = *own.share_of;
  std::lock_guard<std::mutex> lock(common.mutex);
  SquishArea& main = *common.main->area_;
  if (!main.change_marked) {
    // The main handle's base header with the mark, as its own first change
    // would write it; on disk before anything else of this share.
    SquishBaseHeader marked = main.header;
    std::memcpy(marked.rsvd2, kSquishChangeMark, sizeof kSquishChangeMark);
    uint8_t raw[kSquishBaseHeaderSize];
    EncodeBaseHeader(marked, raw);
    Stream& data = *own.data;
    data.Reset();
    data.Seek(0);
    data.Write(raw, sizeof raw);
    data.Flush();
    if (data.Status != kStreamOk) {
      data.Reset();
      share.SetError(kErrSqData);
      return false;
    }
    main.header = marked;
    main.header_on_disk = marked;
    main.header_on_disk_known = true;
    main.change_marked = true;
  }
  own.change_marked = true;
  return true;
}

bool SquishShares::Close(SquishBase& share) {
  SquishArea& own = *share.area_;
  SquishShareCommon& common = *own.share_of;
  // Writes still gathered reach the files here; a refusal is a failed write.
  bool stored = own.data->Status == kStreamOk;
  own.data->Flush();
  own.index->Flush();
  stored = stored && own.data->Status == kStreamOk && own.index->Status == kStreamOk;
  if (!stored) share.SetError(kErrSqData);
  const bool failed = own.change_failed;
  share.Detach();
  std::lock_guard<std::mutex> lock(common.mutex);
  // A change cut short keeps the mark on disk past the main handle's Close.
  if (failed) common.main->area_->change_failed = true;
  return stored;
}

}  // namespace varkit
