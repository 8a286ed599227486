// The Squish message area as a MessageBase.
//
// The message number of this format is the UMSGID (handed out from the base
// header's uid counter, never reused); navigation goes through the index
// file by record position, read a block of records at a time (kept in the
// shared area, dropped by every index write).  The bookmark of
// CurrentUid/SeekUid is the byte offset of the current index record.
//
// Handles of one process on one area share a SquishArea (open files, base
// header); see squish_area.h.  Other processes are kept from writing while
// the area is open by the deny-write sharing of the area's files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/squish/squish_area.h"
#include "formats/squish/squish_files.h"
#include "formats/squish/squish_hash_memo.h"
#include "formats/squish/squish_text_stream.h"
#include <varkit/message_base.h>

namespace varkit {

class SquishBase final : public MessageBase {
 public:
  SquishBase();
  ~SquishBase() override;

  bool Open(const std::string& path) override;
  bool Create(const std::string& path) override;
  bool Exists(const std::string& path) override;
  bool Close() override;
  bool MessageExists(int32_t number) override;
  void Seek(int32_t number) override;
  void SeekNext() override;
  void SeekPrev() override;
  bool SeekFound() override;
  int32_t CurrentUid() override;
  void SeekUid(int32_t position) override;
  bool OpenMessage() override;
  bool OpenMessageHeader() override;
  bool CloseMessage() override;
  int32_t GetHighest() override;
  int32_t GetCount() override;
  std::string GetFrom() override;
  std::string GetTo() override;
  std::string GetSubject() override;
  void GetFromAddress(FtnAddress& addr) override;
  void GetToAddress(FtnAddress& addr) override;
  void GetFromAndToAddress(FtnAddress& from, FtnAddress& to) override;
  void SetFrom(const std::string& name) override;
  void SetTo(const std::string& name) override;
  void SetSubject(const std::string& subject) override;
  void SetFromAddress(const FtnAddress& addr, bool new_serial) override;
  void SetToAddress(const FtnAddress& addr) override;
  bool GetAttribute(uint32_t mask) override;
  void SetAttribute(uint32_t mask, bool on) override;
  void GetWrittenDateTime(MsgDateTime& dt) override;
  void GetArrivedDateTime(MsgDateTime& dt) override;
  void SetWrittenDateTime(const MsgDateTime& dt) override;
  void SetArrivedDateTime(const MsgDateTime& dt) override;
  bool WriteMessage() override;
  bool UpdateHeader() override;
  bool CreateMessage() override;
  bool KillMessage() override;
  int32_t GetLastRead(int32_t user) override;
  void SetLastRead(int32_t user, int32_t value) override;
  bool GetRead() override;
  void SetRead(bool value) override;
  void SetTextStream(std::unique_ptr<Stream> stream) override;
  // The text operations make an opened message's text stream first.
  bool EndOfText() override;
  void SetTextPos(int32_t position) override;
  int32_t GetTextPos() override;
  int32_t GetTextSize() override;
  void TruncateText() override;
  void ReadText(void* buffer, uint16_t count) override;
  void WriteText(const void* buffer, uint16_t count) override;
  Stream* GetTextStream() override;

  // The Squish attr bit of one library attribute mask, or 0 when it has none.
  static uint32_t MapAttribute(uint32_t mask);

 protected:
  bool AnyFileExists(const std::string& path) override;

 private:
  // WriteMessage's work, once the base is known to be writable.
  bool StoreMessage();
  friend struct SquishArea;
  friend class SquishRepair;
  friend class SquishShares;

  // True, with the error code set, on a share (squish_shares.cc), which
  // adds, kills and moves nothing and opens no other area: what would is
  // refused.
  bool RefusedOnShare();

  // Calls from the handle that changed the shared area, to every other
  // handle on it.  An index record was removed at position (its frame at
  // frame_offset now free) / the message at position moved to another frame.
  void OnRecordRemoved(int32_t position, int32_t frame_offset);
  void OnRecordMoved(int32_t position, int32_t old_offset, int32_t new_offset);
  // The record at position became a hole (squish_index_holes.cc).
  void OnIndexHole(int32_t position, int32_t frame_offset);
  void Attach(SquishAreaRef area);
  void Detach();

  Stream& Data() { return *area_->data; }
  Stream& Index() { return *area_->index; }
  SquishBaseHeader& Header() {
    SquishArea& area = *area_;
    area.header_unchanged_since_compared = false;
    return area.header;
  }

  // One step of SeekNext (by > 0) or SeekPrev, holes not passed over.
  void StepIndex(int32_t by);
  // Steps until a record that is no hole, or none.
  [[gnu::noinline]] void StepOverHoles(int32_t by);
  void StepBack();

  // File operations (squish_base.cc).
  void ReadIndexRecord(int32_t position, SquishIndexRecord& record) {
    // From the kept block where it holds the record (the common case,
    // inline), else from the file.
    SquishArea& area = *area_;
    if (const uint8_t* at = area.index_block.Find(position)) {
      if (area.index->Status != kStreamOk) area.index->Reset();
      DecodeIndexRecord(at, record);
      return;
    }
    ReadIndexRecordFromFile(position, record);
  }
  void ReadIndexRecordFromFile(int32_t position, SquishIndexRecord& record);
  // The record at position from the area's kept index block, when that
  // holds it whole.
  bool KeptIndexRecord(int32_t position, SquishIndexRecord& record) const;
  void WriteIndexRecord(int32_t position, const SquishIndexRecord& record);
  bool FindIndexRecord(int32_t umsgid, bool or_later, SquishIndexRecord& record,
                       int32_t& position);
  // The record of the UMSGID found by halving the first count records;
  // false when that finds none.
  bool FindIndexRecordHalving(int32_t umsgid, int32_t count, SquishIndexRecord& record,
                              int32_t& position);
  // The index file's size (-1 when the system cannot tell), the stream's
  // status reset.
  int32_t IndexSize();
  int32_t IndexRecordCount();
  bool ReadFrameHeader(int32_t offset, SquishFrameHeader& header);
  bool WriteFrameHeader(int32_t offset, const SquishFrameHeader& header);
  // only_if_changed: no write when the file holds these bytes already (the
  // area's files are only written through this process while it is open).
  void WriteBaseHeader(bool only_if_changed = false);
  bool OpenStreams(const std::string& data_name, const std::string& index_name, uint32_t mode,
                   int32_t data_error, int32_t index_error);
  void FailOpen();

  // Reading (squish_read.cc).
  // OpenMessage (with_text) and OpenMessageHeader, each with its own copy.
  [[gnu::always_inline]] bool OpenCurrent(bool with_text);
  // Data().GetSize(), without asking the stream again while nothing has
  // been written into a frame (base header writes leave the size alone).
  int64_t DataSize();
  // Checks the frame at offset and leaves the data stream after its message
  // header, whose bytes it puts at bytes + 28 (bytes has room for both
  // headers); false for a damaged frame, with the error code set, frame
  // unchanged and anything in bytes.
  bool LoadFrame(int32_t offset, SquishFrameHeader& frame, uint8_t* bytes);
  // LoadFrame where both headers cannot be had in one read.
  bool LoadFrameByParts(int32_t offset, SquishFrameHeader& frame, uint8_t* bytes);
  // ReadLinkedFrame of the open message's frame, without reading it again
  // when it is the one OpenCurrent read and nothing has been written into a
  // frame since.
  bool ReadOwnFrame(SquishFrameHeader& header) {
    if (loaded_frame_known_ && loaded_frame_offset_ == frame_offset_ && area_->separate_files &&
        loaded_frame_writes_ == area_->frame_writes) {
      DecodeFrameHeader(loaded_bytes_, header);
      return true;
    }
    return ReadLinkedFrame(frame_offset_, header);
  }
  // The open message's text stream when OpenCurrent's message made it,
  // else null.
  SquishTextStream* OwnText();
  // Makes the text stream of the message OpenCurrent opened, where nothing
  // has asked for it yet.
  void MakePendingText() {
    if (text_pending_) MakeText();
  }
  void MakeText();
  // CloseMessage of a message whose text stream was made (or given).
  [[gnu::noinline]] bool CloseTextStream();
  // Has the handles of the area (this one too if own_too) read the texts
  // (and stored ftsc_date) they still owe from the data file: called before
  // anything but the base header is written into it, and before this
  // handle lets go of it.
  void SettleTexts(bool own_too) {
    // This handle alone (the common case, inline): its own text and date
    // text are all there is to settle.
    if (area_ && area_->first_handle == this && next_sharer_ == nullptr) {
      if (own_too) SettleOwed();
      return;
    }
    SettleSharers(own_too);
  }
  void SettleSharers(bool own_too);
  // This handle's owed text and stored ftsc_date, read now.
  void SettleOwed();
  // True when the text stream holds exactly what the open message's frame
  // gives, that is when a write would store the same frame body again.
  bool TextMatchesStored();

  // The frame chains (squish_chains.cc).
  bool ReadLinkedFrame(int32_t offset, SquishFrameHeader& header);
  // offset when a frame of the given type lies there (and it is not self),
  // else 0: what a link to it may point at.
  int32_t Neighbour(int32_t offset, int32_t self, uint16_t type);
  // Sets the next (forward) or prev link of the frame at offset.
  void PointLink(int32_t offset, bool forward, int32_t target);
  static void SetChainEnds(const SquishFrameHeader& header, int32_t& head, int32_t& tail,
                           int32_t self);
  // Joins the frame's neighbours on its chain to each other; the ends
  // (head, tail) change in memory only.
  void UnlinkFrame(const SquishFrameHeader& header, int32_t self, uint16_t type, int32_t& head,
                   int32_t& tail);
  // Makes the neighbours named by the frame's links (already on disk)
  // point at it; the ends change in memory only.
  void LinkInto(const SquishFrameHeader& header, int32_t self, int32_t& head, int32_t& tail);
  // Marks the frame free, then makes it the last frame of the free chain;
  // the ends change in memory only.
  bool FreeFrame(SquishFrameHeader header, int32_t self);
  // Takes a free frame out of the free chain, and writes the base header
  // when its ends changed.
  bool TakeFreeFrame(const SquishFrameHeader& header, int32_t self);
  // The first free frame of at least needed bytes (0 when none): from the
  // index of the free chain where it holds the chain, else by the walk.
  int32_t FindFreeFrame(int32_t needed, int32_t exclude, SquishFrameHeader& found);
  // The search on disk from the chain's frame at `from`, steps frames
  // of it already passed.
  int32_t WalkFreeChain(int32_t from, int64_t steps, int32_t needed, int32_t exclude, int64_t size,
                        SquishFrameHeader& found);
  // Whether the area's free index holds the chain the base header names,
  // building it first where it may; size is the data file's.
  bool FreeIndexReady(int64_t size);
  bool FreeIndexHoldsChain();
  // The free frame's header at offset, read without an error code.
  bool PeekFreeFrame(int32_t offset, SquishFrameHeader& header);

  // The change mark (squish_files.h) on disk before the first write of a
  // change; false, with nothing written, when it cannot be put there.
  bool MarkChange();
  // Gives the bytes under the mark back in the cached header, for the next
  // base header write, unless a change failed half way.
  void DropChangeMark();

  // Open: what a stopped run can leave (squish_repair.cc).
  void RepairAfterStop();
  // The cheap signs that the last change of the area finished.
  bool LooksWhole();

  // Writing (squish_write.cc).
  // Finds the index record of the open message (open_position_), which
  // another handle may have moved; false when the message has none.
  bool LocateOwnRecord(SquishIndexRecord& record) {
    // Where it was (the common case, inline), else looked for.
    ReadIndexRecord(open_position_, record);
    if (area_->index->Status == kStreamOk && record.umsgid == open_umsgid_ &&
        record.ofs == frame_offset_) {
      return true;
    }
    return FindOwnRecord(record);
  }
  bool FindOwnRecord(SquishIndexRecord& record);
  // record: the open message's index record, as LocateOwnRecord found it.
  bool RewriteHeaderInPlace(SquishIndexRecord record);
  // The 20 bytes of ftsc_date for the packed date_written: its 19
  // characters of FTS text and a zero.  The text is a function of the
  // packed date alone: a walk that stamps message after message with the
  // time of one second formats it once.
  void StoreFtsDate(uint32_t date_written, uint8_t* ftsc) {
    FtsDateText& last = last_fts_date_;
    if (!last.known || last.packed != date_written) FormatFtsDateText(date_written);
    std::memcpy(ftsc, last.text, sizeof last.text);
    ftsc_owed_ = false;  // replaced: what was stored is not wanted any more
  }
  // Makes last_fts_date_ the text of date_written.
  void FormatFtsDateText(uint32_t date_written);
  // SquishHash of the recipient in the message header.
  uint32_t RecipientHash() {
    return recipient_hashes_.Hash(header_pending_ ? PendingHeader() + kSquishMessageToOffset
                                                  : message_header_.to);
  }
  // False (with the index as it was) when the records could not be moved.
  bool RemoveIndexRecord(int32_t position, const SquishIndexRecord& removed);

  // Holes in the index (squish_index_holes.cc).  Whether the record read
  // at position repeats the one before it.
  bool IsIndexHole(int32_t position, const SquishIndexRecord& record);
  // Whether the kill of the record at position may leave a hole there.
  bool CanLeaveIndexHole(int32_t position, const SquishIndexRecord& removed);
  // Overwrites the record with the one before it; false (with the record
  // put back) when the write failed.
  bool LeaveIndexHole(int32_t position, const SquishIndexRecord& removed);
  // Closes the holes up when the record at position is followed by a copy
  // of itself, which a change of that record would leave behind.
  void CloseUpIndexBehind(int32_t position);
  // Drops every hole in one pass front to back; the handles' positions move
  // with their records.  False when the index could not be read or written.
  bool CloseUpIndex();

  SquishIndexRecord current_index_;
  // The frame header of a message being written (a new one from
  // CreateMessage on); an opened message's is in loaded_bytes_.
  SquishFrameHeader frame_header_;
  int32_t frame_offset_ = 0;
  bool is_new_message_ = false;
  // The open message's header, decoded from the bytes OpenCurrent read
  // when it is first used.  Until then (header_pending_) those bytes are
  // the header: the sender, the dates and the UMSGID are read there, the
  // dates set there, and a rewrite writes them as they stand, so a walk
  // that only asks for senders and stamps dates (the date mode) decodes
  // and encodes nothing.  Everything else goes through MessageHeader().
  SquishMessageHeader& MessageHeader() {
    if (header_pending_) DecodePendingHeader();
    return message_header_;
  }
  void DecodePendingHeader();
  uint8_t* PendingHeader() { return loaded_bytes_ + kSquishFrameHeaderSize; }
  uint32_t UmsgidOfHeader() {
    return header_pending_ ? DecodeFixed32(PendingHeader() + kSquishMessageUmsgidOffset)
                           : message_header_.umsgid;
  }
  SquishMessageHeader message_header_;
  bool header_pending_ = false;
  // The open message's ftsc_date as stored is still in the file only: the
  // walk's read of both headers stops short of it (every write but
  // UpdateHeader makes it anew from date_written, and a read of 246 bytes
  // costs less than one of 266).  Read before UpdateHeader needs it, and
  // by SettleTexts before anything but a base header is written into the
  // data file, so that it is what the message held when it was opened.
  bool ftsc_owed_ = false;
  void SettleStoredFtsDate();
  // Both headers of the frame OpenCurrent read last.  (On a boundary of 32
  // bytes: the copy into them costs less.)
  alignas(32) uint8_t loaded_bytes_[kSquishBothHeadersSize] = {};
  int32_t index_position_ = 0;

  // Where the open (or last written) message's index record lies and the
  // UMSGID it carries; navigation may have moved on since it was opened.
  int32_t open_position_ = 0;
  int32_t open_umsgid_ = 0;
  // True when the open message was loaded by OpenMessageHeader: its text
  // stream holds the kludge lines only.
  bool header_only_ = false;
  // True when the open message was deleted (by this or another handle):
  // writing it back would write into a free frame.
  bool message_gone_ = false;

  // True while the message OpenCurrent opened has no text stream yet (none
  // is held): nothing has looked at its text, which is made, owing its
  // bytes from the file, when something first does.  A walk over the
  // headers (the date mode) makes no stream at all.
  bool text_pending_ = false;
  // True while the text stream is one made for OpenCurrent's message; such
  // a stream is kept in spare_text_ when the message is closed, for the
  // next one.
  bool own_text_ = false;
  std::unique_ptr<SquishTextStream> spare_text_;

  // Where and when (the area's frame_writes then) OpenCurrent read the
  // frame header it read last, which lies in loaded_bytes_.
  bool loaded_frame_known_ = false;
  int32_t loaded_frame_offset_ = 0;
  uint64_t loaded_frame_writes_ = 0;

  // The ftsc_date text StoreFtsDate made last, and the packed date it is of.
  struct FtsDateText {
    bool known = false;
    uint32_t packed = 0;
    uint8_t text[sizeof SquishMessageHeader::ftsc_date] = {};
  };
  FtsDateText last_fts_date_;
  SquishHashMemo recipient_hashes_;

  SquishAreaRef area_;
  SquishBase* next_sharer_ = nullptr;
};

}  // namespace varkit
