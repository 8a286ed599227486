// The JAM message base: an area of four files (see jam_files.h) presented
// through the MessageBase interface.  The control information of a message
// travels as kludge lines of its text on this side and as subfields in the
// header file on the other.
//
// Handles of this process that open the same area share one JamArea (its
// files, fixed header and lock); each keeps its own current message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/jam/jam_area.h"
#include "formats/jam/jam_files.h"
#include "streams/file_stream.h"
#include <varkit/message_base.h>

namespace varkit {

class JamBase : public MessageBase {
 public:
  JamBase();
  ~JamBase() override;

  bool Open(const std::string& path) override;
  bool Create(const std::string& path) override;
  bool Exists(const std::string& path) override;
  bool Close() override;
  bool MessageExists(int32_t number) override;
  void SeekNext() override;
  void SeekPrev() override;
  int32_t CurrentUid() override;
  void SeekUid(int32_t uid) override;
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
  void SetBaseFlag(uint32_t mask, bool on) override;
  bool GetRead() override;
  void SetRead(bool value) override;
  // The text of a message read is made on first use (see ReadMessage).
  bool EndOfText() override;
  void SetTextPos(int32_t position) override;
  int32_t GetTextPos() override;
  int32_t GetTextSize() override;
  void TruncateText() override;
  void ReadText(void* buffer, uint16_t count) override;
  void WriteText(const void* buffer, uint16_t count) override;
  Stream* GetTextStream() override;
  void SetTextStream(std::unique_ptr<Stream> stream) override;
  bool ReadInPart() override;

  // The subfields that writing the open message back as it reads would not
  // give back, laid out as stored and in their order: those of the kinds
  // reading shows nowhere (JamSubfieldShown), and those of the kinds it
  // shows one of (names, subject, addresses) that hold another value than
  // the one shown (a repeat) or another form of it.  Those carried to the
  // open message, else its own.  False when no message is open.
  bool StoredExtras(std::string& subfields) const;
  // Whether the subfields StoredExtras gave are only other forms of what
  // the open message shows: names of the values shown under another HiID,
  // addresses that read as the ones shown.  A copy in a format with no
  // such forms loses nothing with them.
  bool OnlyOtherForms(const std::string& extras) const;
  // What WriteMessage stores of them for the open message, in place of its
  // own; false when no message is open.
  bool CarryExtras(std::string subfields);

  // The interface's attribute mask as JAM attribute bits; false for masks
  // that have no JAM bit (0, several bits, unknown ones).
  static bool MapAttribute(uint32_t& mask);

  // Whether reading makes the address lines of the common text in one pass
  // (jam_address_lines.h) rather than through the kludge operations, which
  // give the same text.  Off only to compare the two.
  static inline bool use_one_pass_address_lines = true;

 protected:
  bool AnyFileExists(const std::string& path) override;

 private:
  // A handle over another's area for one thread of a walk (jam_shares.cc).
  friend class JamShare;
  enum class LastReadLookup { kFound, kMissing, kUnreadable };
  // The user's record of the lastread file and its offset; where it is
  // missing, the offset at which a new record goes.
  LastReadLookup FindLastRead(int32_t user, JamLastRead& record, int32_t& offset);

  bool AreaOpen() const { return static_cast<bool>(area_); }
  // This handle's type flags, or the area's where it never had any.
  uint32_t TypeFlags() const;
  void ShareTypeFlags();
  uint32_t BaseMsgNum() const { return area_->header.base_msg_num; }
  // Steps shared by OpenMessage and OpenMessageHeader.
  bool ReadMessage(bool with_body);
  // The text of the message read, made from what ReadMessage kept.
  void MakePendingText();
  // False, with an empty text in error and the refusal noted, when the
  // memory to put the text together cannot be had.
  bool BodyFitsInMemory();
  void BuildText();
  // A message is open: its text is made or still to be made.
  bool HasText() const { return text_pending_ || text_stream_ != nullptr; }
  // Index position of a message number, or false when out of range.
  bool PositionOf(int32_t number, uint32_t& position) const {
    return AreaOpen() && PositionIn(*area_, number, position);
  }
  static bool PositionIn(const JamArea& area, int32_t number, uint32_t& position) {
    const int64_t base = static_cast<int32_t>(area.header.base_msg_num);
    const int64_t count = area.records;
    if (number < base || number >= base + count) return false;
    position = static_cast<uint32_t>((number - base) * kJamIndexRecordSize);
    return true;
  }
  // Writing, in its two ways.
  bool WriteInPlace();
  bool WriteCopy();
  bool BuildSubfieldsAndBody(Stream& body);
  // True when the text and the subfield-borne fields are as last read or
  // stored, so that only the fixed 76 bytes of the header can differ.
  bool UnchangedSinceStored();
  void TakeSnapshot();
  // The whole text stream into and out of a string.
  void WriteWhole(const std::string& text);
  std::string ReadWhole();
  void DropSnapshot();
  // Sets the deleted bit in the header at `offset`, which no index record
  // reaches any more; false when the write of the bit failed.
  bool MarkHeaderDeleted(uint32_t offset);
  // The index record at byte offset `position`; false when it cannot be read.
  bool ReadIndexRecord(uint32_t position, JamIndexRecord& record);

  JamAreaRegistry::Ref area_;

  // The index record at byte offset `position`, from the area's index
  // block or read into it; false, with the index stream's status telling
  // why, when it cannot be read.
  bool IndexRecordAt(uint32_t position, JamIndexRecord& record) {
    if (const uint8_t* at = area_.get()->index_block.Find(position)) {
      DecodeIndexRecord(at, record);
      return true;
    }
    return FillIndexBlock(position, record);
  }
  // SeekNext's walk, for the steps that are not the usual one.
  [[gnu::noinline]] void StepToNext();
  // Reads the block around `position`, then as IndexRecordAt.
  bool FillIndexBlock(uint32_t position, JamIndexRecord& record);

  uint32_t header_offset_ = 0;
  JamIndexRecord current_index_;
  uint32_t index_position_ = 0;
  FtnAddress orig_address_;
  FtnAddress dest_address_;
  // A name or the subject of the message read is held as the bytes of its
  // subfield until something needs it as a string of its own: a walk that
  // asks for the sender only copies neither of the other two.
  class HeldText {
   public:
    std::string& Text() {
      if (held_) {
        text_.assign(view_);
        held_ = false;
      }
      return text_;
    }
    std::string Copy() const { return held_ ? std::string(view_) : text_; }
    void Hold(std::string_view bytes) {
      view_ = bytes;
      held_ = true;
    }
    void Set(std::string text) {
      text_ = std::move(text);
      held_ = false;
    }
    void Clear() {
      text_.clear();
      held_ = false;
    }
    // Makes a string of bytes held in `buffer`, which is about to be
    // overwritten.
    void Keep(const uint8_t* buffer, size_t size) {
      if (In(buffer, size)) Text();
    }
    // Bytes held in `from` (`size` of them) were copied to `to`.
    void Moved(const uint8_t* from, size_t size, const uint8_t* to) {
      if (!In(from, size)) return;
      const size_t at = static_cast<size_t>(view_.data() - reinterpret_cast<const char*>(from));
      view_ = std::string_view(reinterpret_cast<const char*>(to) + at, view_.size());
    }

   private:
    bool In(const uint8_t* buffer, size_t size) const {
      const char* begin = reinterpret_cast<const char*>(buffer);
      return held_ && view_.data() >= begin && view_.data() <= begin + size;
    }
    std::string text_;
    std::string_view view_;
    bool held_ = false;
  };

  HeldText from_name_;
  HeldText to_name_;
  HeldText subject_;
  // The names of the message read are taken from its subfields when first
  // asked for: a walk that asks only for the sender (the date mode) looks
  // for that one subfield alone.  `area` is the buffer the message was read
  // into, which no read overwrites while something is still to be taken.
  struct NameSource {
    const uint8_t* area = nullptr;
    uint32_t limit = 0;
    uint32_t attribute = 0;  // the header's attribute bits as read
    bool from = false;       // the sender is still to be taken
    bool rest = false;       // the receiver and the subject are still to be taken
  };
  NameSource names_;
  void TakeFrom();
  // Not inlined: ReadMessage calls it only on its rare path (names of the
  // message before still held), and inlined it costs the read's own code.
  [[gnu::noinline]] void TakeRest();
  // The receiver and the subject that reading takes from the subfields in
  // `area` (`limit` bytes) of a header with these attribute bits.
  static void ReadRest(const uint8_t* area, uint32_t limit, uint32_t attribute, HeldText& to,
                       HeldText& subject);
  void TakeNames() {
    TakeFrom();
    TakeRest();
  }
  JamMessageHeader header_;
  // The header as read, then its subfields, read from the file whole.  Two
  // buffers, read into in turn: a read that fails on its way leaves the
  // names of the message read before as they were, held in the other one.
  // Each grows to the largest message read into it.
  std::vector<uint8_t> buffers_[2];
  size_t raw_index_ = 0;
  uint8_t* raw_ = nullptr;  // buffers_[raw_index_].data()
  // Makes buffer k hold at least `size` bytes, with raw_ kept on its buffer.
  uint8_t* Grow(size_t k, size_t size);
  // The subfields of the message read (or made by the writer): in raw_,
  // or where ReadAt handed them out of the header file's buffer, with the
  // header behind them.  Those `viewed_` bytes are looked at there until
  // the buffer is about to change (the keeper is told, and copies them to
  // kept_) or this handle reads another message or lets the area go.  The
  // bytes of a header file that reach no fixed header are never written
  // over in place, so the view stays what a copy would hold.
  const uint8_t* subfields_ = nullptr;
  size_t viewed_ = 0;
  std::vector<uint8_t> kept_;
  class Keeper : public BufferWatcher {
   public:
    explicit Keeper(JamBase& base) : base_(base) {}
    void BufferLeaving() override { base_.KeepViewed(); }

   private:
    JamBase& base_;
  };
  Keeper keeper_{*this};
  // Copies the viewed bytes to kept_, and whatever looks at them with them.
  void KeepViewed();
  // Stops looking at the header file's buffer: the viewed bytes kept first.
  void LeaveView();
  // The subfields are about to be made anew in raw_ (names and subject
  // taken as strings): nothing of the ones read is looked at any more.
  void DropSubfields() {
    if (viewed_ > 0) area_->jhr_file->Unwatch(&keeper_);
    viewed_ = 0;
    subfields_ = raw_ + kJamMessageHeaderSize;
  }
  // The fixed part of the header that stands behind the message read, read
  // with its subfields for the check of its text place: held, it is at
  // subfields_ + subfield_limit_.  The next message of a walk usually
  // begins there and takes it from here, unless the header file was
  // written since (the area's header_writes).
  struct NextHeader {
    bool held = false;
    uint32_t offset = 0;  // in the header file
    uint64_t writes = 0;
  };
  NextHeader next_header_;
  // The sizes of the header and text files, asked again only once a handle
  // wrote the file (the area's header_writes, text_writes): every message
  // read looks at both.  -1 for a size the stream could not give.
  struct KnownSize {
    uint64_t writes = UINT64_MAX;
    int64_t size = -1;
  };
  KnownSize jhr_size_;
  KnownSize jdt_size_;
  static int64_t SizeOf(Stream& stream, uint64_t writes, KnownSize& known) {
    if (known.writes == writes) return known.size;
    known.size = stream.GetSize();
    known.writes = known.size >= 0 ? writes : UINT64_MAX;
    return known.size;
  }
  // Writes raw_'s fixed header over the header at header_offset_; the
  // header behind it stays held.
  void WriteOwnHeader();
  // Bytes of valid subfields in raw_ behind the header.
  uint32_t subfield_limit_ = 0;
  // The header claims more subfield bytes than the header file holds.
  bool subfields_cut_ = false;

  // What the text of the message read is made from, while it is not made
  // yet: the fields as they were read, and the base flags of that time
  // (the subfields stay in raw_).
  struct PendingText {
    bool with_body = false;
    uint32_t txt_offset = 0;
    uint32_t txt_len = 0;
    int64_t text_end = 0;  // where the text file ends for this text
    uint32_t flags = 0;
    bool as_stored = false;  // no address lines are made
  };
  PendingText pending_;
  bool text_pending_ = false;

  // A message made by CreateMessage and not stored yet.
  bool new_message_ = false;
  // The message text as last read or stored, and whether names or subject
  // were changed since: WriteMessage of an unchanged message touches only
  // its fixed header.  Held only while a stored message is open.
  std::string stored_text_;
  bool has_stored_text_ = false;
  bool fields_changed_ = false;
  // Opened by OpenMessageHeader: the text lacks the body and the Via lines,
  // so the message can only be written back unchanged (its fixed header).
  bool header_only_ = false;
  // The addresses of the message read as its address subfields give them.
  void StoredAddresses(FtnAddress& orig, FtnAddress& dest);
  static void AddressesIn(const uint8_t* area, uint32_t limit, FtnAddress& orig,
                          FtnAddress& dest);
  // Some type flag was set on this handle once (SetBaseType, SetBaseFlag).
  bool had_type_ = false;

  // Subfields carried to the open message from another (CarryExtras);
  // every open and CreateMessage ends the carrying.
  std::string carried_extras_;
  bool carrying_extras_ = false;
  void DropCarriedExtras() {
    std::string().swap(carried_extras_);
    carrying_extras_ = false;
  }
  // Those of StoredExtras that the message as it is now does not make its
  // subject (an enclosure list under its bit): what WriteMessage stores in
  // front of the subfields it makes.
  std::string ExtrasToStore() const;
  // What reading shows of the subfields in `area` (`limit` bytes) of a
  // header with these attribute bits, of the kinds it shows one of, and
  // whether any subfield gives each.
  struct ShownFields {
    std::string from, to, subject;
    FtnAddress orig, dest;
    bool has_from = false, has_to = false, has_subject = false;
    bool has_orig = false, has_dest = false;
  };
  static ShownFields ShownBy(const uint8_t* area, uint32_t limit, uint32_t attribute);
  // The kinds the writer makes one subfield of, in its order, and the
  // values it stores in them.
  enum { kMadeFrom, kMadeOrig, kMadeTo, kMadeDest, kMadeSubject, kMadeKinds };
  static int MadeKind(uint16_t id);
  struct MadeValues {
    const std::string& from;
    const FtnAddress& orig;
    const std::string& to;
    const FtnAddress& dest;
    const std::string& subject;
  };
  // The subfields WriteMessage stores in front of those it makes (of
  // ExtrasToStore, without a kept name or address that a value set since
  // replaces), and of which kinds it still makes one (`own`): none where
  // those read as the value already.
  std::string MakeFront(const MadeValues& values, bool own[kMadeKinds]) const;
};

}  // namespace varkit
