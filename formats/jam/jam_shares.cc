// Shares of a Jam area: runs of message numbers whose headers lie apart in
// the header file, each walked by a handle of its own over the area's open
// files.
//
// A share rewrites headers in place and nothing else: its writes are the
// 76 fixed bytes of headers of its own run, so the bytes one thread writes
// back (gathered, from the first changed byte of a buffer to the last) are
// never bytes another thread reads or writes.  The texts, the index and the
// lastread file are only read.  The fixed header is written once, by the
// first change of any share, under the area's lock, with the counter that
// change raised; the count of every change reaches the area's own header
// when the area is next stored (its Close at the latest), so the files end
// as one handle making the same changes leaves them.
#include "formats/jam/jam_shares.h"

#include <algorithm>

#include <varkit/error_codes.h>
#include <varkit/stream_factories.h>
#include "formats/jam/jam_base.h"

namespace varkit {

class JamShare final : public JamBase {
 public:
  static bool Shareable(JamBase& base);
  static std::vector<ShareRun> Plan(JamBase& base, int count, int32_t min_messages);
  static std::unique_ptr<MessageBase> Open(JamBase& base);

  bool Open(const std::string&) override { return Refuse(); }
  bool Create(const std::string&) override { return Refuse(); }
  bool CreateMessage() override { return Refuse(); }
  bool KillMessage() override { return Refuse(); }
  void SetLastRead(int32_t, int32_t) override { Refuse(); }
  // Only a rewrite of the fixed header in place: a changed text, names or
  // subject would store the message anew at the end of the files.
  bool WriteMessage() override {
    if (HasText() && (new_message_ || !UnchangedSinceStored())) return Refuse();
    return JamBase::WriteMessage();
  }

 private:
  bool Refuse() {
    BeginOperation();
    SetError(kErrShareUnsupported);
    return false;
  }
  // The live record nearest to `number` going up (step 1) or down (-1)
  // within [low, high]: its number in `found`, or false with none;
  // `unreadable` when the index could not be read.
  static bool LiveRecord(JamBase& base, int64_t number, int step, int64_t low, int64_t high,
                         int64_t& found, JamIndexRecord& record, bool& unreadable);
};

bool JamShare::Shareable(JamBase& base) {
  if (!base.AreaOpen()) return false;
  const JamArea& area = *base.area_;
  // Another handle of the area (the patcher's second one) would read what
  // the shares hold apart; a share of a share has no lock of its own.
  return !area.read_only && area.share_of == nullptr && base.area_.Users() == 1 &&
         !base.HasText() && !base.new_message_;
}

bool JamShare::LiveRecord(JamBase& base, int64_t number, int step, int64_t low, int64_t high,
                          int64_t& found, JamIndexRecord& record, bool& unreadable) {
  for (; number >= low && number <= high; number += step) {
    uint32_t position = 0;
    if (!base.PositionOf(static_cast<int32_t>(number), position)) return false;
    if (!base.IndexRecordAt(position, record)) {
      unreadable = true;
      return false;
    }
    if (!record.Deleted()) {
      found = number;
      return true;
    }
  }
  return false;
}

std::vector<ShareRun> JamShare::Plan(JamBase& base, int count, int32_t min_messages) {
  if (!Shareable(base) || !base.area_->headers_ascending) return {};
  JamArea& area = *base.area_;
  const int64_t first = area.header.base_msg_num;
  const int64_t records = area.records;
  const int64_t end = first + records;  // one past the last number
  if (first < 1 || end - 1 > INT32_MAX) return {};
  const int64_t runs = std::min<int64_t>(count, records / min_messages);
  if (runs < 2) return {};
  int64_t number = 0;
  JamIndexRecord record;
  bool unreadable = false;
  // A header reached in the fixed header's bytes would have those rewritten.
  if (LiveRecord(base, first, 1, first, end - 1, number, record, unreadable) &&
      record.hdr_offset < kJamFixedHeaderSize) {
    return {};
  }
  if (unreadable) return {};
  const int64_t jhr_size = area.jhr->GetSize();
  area.ResetStreams();
  std::vector<ShareRun> plan;
  int64_t run_first = first;
  for (int64_t k = 1; k < runs; ++k) {
    // A cut where the last header before it (the highest offset: they
    // ascend), with all the subfields it claims, ends before the first
    // header behind it begins.
    int64_t cut = std::max(first + records * k / runs, run_first + min_messages);
    bool found = false;
    while (!found && end - cut >= min_messages) {
      int64_t behind = 0;
      JamIndexRecord next;
      if (!LiveRecord(base, cut, 1, cut, end - 1, behind, next, unreadable)) break;
      int64_t before = 0;
      JamIndexRecord last;
      if (!LiveRecord(base, cut - 1, -1, first, cut - 1, before, last, unreadable)) {
        found = !unreadable;  // nothing live before it
        break;
      }
      JamMessageHeader h;
      int64_t header_end = int64_t{last.hdr_offset} + kJamMessageHeaderSize;
      const JamArea::HeaderRead read = area.ReadHeaderAt(last.hdr_offset, h);
      if (read == JamArea::HeaderRead::kUnreadable) {
        unreadable = true;
        break;
      }
      if (read == JamArea::HeaderRead::kRead) {
        header_end += std::min<int64_t>(h.subfield_len, std::max<int64_t>(jhr_size - header_end, 0));
      }
      found = header_end <= int64_t{next.hdr_offset};
      // Else they meet: the run goes on to the next live message.
      if (!found) cut = behind + 1;
    }
    if (unreadable) return {};
    if (!found) break;
    plan.push_back(ShareRun{static_cast<int32_t>(run_first), static_cast<int32_t>(cut - 1)});
    run_first = cut;
  }
  if (plan.empty()) return {};
  plan.push_back(ShareRun{static_cast<int32_t>(run_first), static_cast<int32_t>(end - 1)});
  return plan;
}

std::unique_ptr<MessageBase> JamShare::Open(JamBase& base) {
  if (!Shareable(base)) return nullptr;
  JamArea& main = *base.area_;
  main.ResetStreams();
  auto area = std::make_unique<JamArea>();
  // Each makes the area's own stream write out and forget what it holds:
  // the area is not used while its shares live, and reads what they wrote
  // afterwards.
  area->jhr = ShareFileStream(*main.jhr);
  area->jdx = ShareFileStream(*main.jdx);
  area->jdt = ShareFileStream(*main.jdt);
  area->jlr = ShareFileStream(*main.jlr);
  if (!area->jhr || !area->jdx || !area->jdt || !area->jlr) return nullptr;
  area->FindHeaderFile();
  // Headers the area's handle holds as read may be rewritten by a share.
  ++main.header_writes;
  if (!main.shares) main.shares = std::make_unique<JamShareState>();
  {
    std::lock_guard<std::mutex> hold(main.shares->lock);
    main.header.mod_counter += main.shares->steps;
    main.shares->steps = 0;
    main.shares->header = main.header;
    main.shares->change_stored = main.change_stored;
  }
  area->header = main.header;
  area->type_flags = main.type_flags;
  area->jhr_size_at_open = main.jhr_size_at_open;
  area->jdt_size_at_open = main.jdt_size_at_open;
  area->records = main.records;
  area->last_header = main.last_header;
  area->headers_ascending = main.headers_ascending;
  area->change_stored = main.change_stored;
  area->share_of = main.shares.get();
  area->counter_handed = main.header.mod_counter;

  auto share = std::make_unique<JamShare>();
  share->area_ = JamAreaRegistry::Alone(std::move(area));
  share->SetBasePath(base.GetBasePath());
  share->base_flags_ = base.base_flags_;
  share->had_type_ = base.had_type_;
  share->read_as_stored_ = base.read_as_stored_;
  share->SetOpened(true);
  return share;
}

std::vector<ShareRun> PlanJamShares(JamBase& base, int count, int32_t min_messages) {
  return JamShare::Plan(base, count, min_messages);
}

std::unique_ptr<MessageBase> OpenJamShare(JamBase& base) { return JamShare::Open(base); }

}  // namespace varkit
