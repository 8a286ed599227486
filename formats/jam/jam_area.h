// One open JAM area, shared by every JamBase of this process that has it
// open: the four files, the cached fixed header and (through the deny-write
// sharing of the header, index and text files) the lock against other
// processes.  Each JamBase keeps only its own position and open message.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "formats/index_block.h"
#include "formats/jam/jam_files.h"
#include "formats/shared_area.h"
#include "platform/path.h"
#include <varkit/stream.h>
#include "streams/file_stream.h"

namespace varkit {

// What the shares of an area (jam_shares.cc) have in common, kept by the
// area they were made from; used under its lock, by the threads of the
// shares while they live.
struct JamShareState {
  std::mutex lock;
  // The area's fixed header as the shares found it, its counter raised by
  // every change a share made since.
  JamFixedHeader header;
  // Changes of the shares that the area's own header does not count yet.
  uint32_t steps = 0;
  // The raised counter is in the file: the first change of any share (or
  // of the area before them) stored it.
  bool change_stored = false;
};

struct JamArea {
  std::unique_ptr<Stream> jhr;
  std::unique_ptr<Stream> jdx;
  std::unique_ptr<Stream> jdt;
  std::unique_ptr<Stream> jlr;
  // jhr when it is a file stream of its own kind (nullptr when the stream
  // factories made another): a message's header and subfields are read
  // straight out of its buffer, and a header rewritten in place is
  // gathered into it without a call through the interface.
  FileStream* jhr_file = nullptr;
  void FindHeaderFile() {
    Stream& stream = *jhr;
    jhr_file = typeid(stream) == typeid(FileStream) ? static_cast<FileStream*>(&stream) : nullptr;
  }
  JamFixedHeader header;
  // The area's type (BaseNetmail, BaseEchomail, BaseLocal) as the handle
  // that set one gave it: a handle without a type of its own, like the
  // patcher's second one, writes its messages as messages of this type.
  uint32_t type_flags = 0;
  // Opened with OpenReadOnly: the files are open for reading under the
  // reader's lock, and nothing of the area is ever written.
  bool read_only = false;
  // Sizes of the header and text files when the area was opened.  The text
  // of a header that was there then is clipped at the text file's old end,
  // not at its growing end: the texts this process appends belong to its
  // new messages, and a damaged message that took them in would carry them
  // into every copy written of it, and those into the next.
  int64_t jhr_size_at_open = 0;
  int64_t jdt_size_at_open = 0;
  // Whole records in the index file, deleted slots included: the numbers
  // BaseMsgNum ... BaseMsgNum + records - 1.  A new message takes the next
  // one.  Records never move, so a message keeps its number while it lives.
  uint32_t records = 0;
  // The highest HdrOffset of a live record (kJamNone when none), as
  // ScanIndex found it.
  uint32_t last_header = kJamNone;

  // Counts the writes (and truncations) of the header file by any handle:
  // a handle keeps bytes of the header file it read only while this stays
  // what it was then.  Every write of the header file adds one.
  uint64_t header_writes = 0;
  // The same for the text file.
  uint64_t text_writes = 0;

  // Index records read a block at a time, for the steps of every handle's
  // walk and the opens that follow.  WriteIndexRecord, the one way a handle
  // writes the index, forgets the block (also when the write fails), and so
  // does the one truncation of the index: what it holds is what reading
  // the file again would give (no other process writes the index while the
  // area is open).
  IndexBlock<512, kJamIndexRecordSize> index_block;

  // Writes the record at byte `position` of the index and flushes it.  True
  // when the stream took it; on false its status is left for the caller.
  bool WriteIndexRecord(uint32_t position, const JamIndexRecord& record);

  // Reads the index once, when the area is opened: counts its records and
  // the live ones among them (header.active_msgs, in memory: a stored count
  // that disagrees reaches the file with the next write of the fixed
  // header), turns a record that repeats the one before it into a deleted
  // slot (what a compaction of an older version, cut short, left behind)
  // and so does a record whose deleted-slot write a stop cut short (see
  // MaybeTornSlot).  No record moves.  False when the index cannot be
  // read.
  bool ScanIndex();
  // Hands the `records` index records to visit(position, record) in order,
  // each with its byte position; false when the index cannot be read.  A
  // template: the open visits every record of the area.
  template <typename Visit>
  bool ReadIndex(const Visit& visit) {
    return ReadIndexPieces([&](uint32_t start, const uint8_t* bytes, uint16_t n) {
      for (uint16_t at = 0; at < n; at += kJamIndexRecordSize) {
        JamIndexRecord record;
        DecodeIndexRecord(bytes + at, record);
        visit(start + at, record);
      }
    });
  }
  // The same a piece of whole records at a time: visit(position of the
  // first, bytes, count of bytes).
  template <typename Visit>
  bool ReadIndexPieces(const Visit& visit) {
    constexpr int64_t kPiece = 32768;  // a multiple of the record size
    std::vector<uint8_t> piece(kPiece);
    const int64_t total = static_cast<int64_t>(records) * kJamIndexRecordSize;
    jdx->Seek(0);
    for (int64_t done = 0; done < total;) {
      const uint16_t n = static_cast<uint16_t>(std::min<int64_t>(kPiece, total - done));
      jdx->Read(piece.data(), n);
      if (jdx->Status != kStreamOk) return false;
      visit(static_cast<uint32_t>(done), piece.data(), n);
      done += n;
    }
    return true;
  }
  // Gives the deleted bit to the headers a stopped run leaves without it
  // and that no record reaches: the header of a new message whose record
  // was never written (numbered as the record behind the last one), and,
  // with whole_file, the header of a killed message whose slot is deleted
  // (numbered as that slot).  Without whole_file only the headers behind
  // the last one a record reaches are read.  Other unreached headers are
  // damage of another kind and stay as they are (jam_stray_headers.cc).
  // A torn header write at the end of the file (less than a whole header
  // behind the last header any record reaches) is cut off, so that no new
  // header is ever appended behind bytes that are not a header.
  void MarkStrayHeaders(bool whole_file);
  // Clears the sticky error state of the four files.  A stream in order
  // needs no reset: every read of a message asks this.
  void ResetStreams() {
    if ((jdx->Status | jdt->Status | jhr->Status | jlr->Status) != kStreamOk) ResetFailed();
  }
  void ResetFailed();
  // Writes the cached fixed header back and flushes all four files; false
  // when a write failed.
  bool StoreHeader();
  // True once StoreHeader has worked: the stored ModCounter shows that this
  // process changed the area.  Rewrites in place then leave the counter to
  // the next store (Close at the latest) instead of storing it each time.
  bool change_stored = false;

  // Whether the live records reach headers at offsets that grow with their
  // numbers, as the area is written (ScanIndex finds it; a message
  // rewritten to the end of the file ends it): only then can its numbers
  // be cut into runs whose headers lie apart.
  bool headers_ascending = false;
  // Of an area walked in shares: what they have in common.
  std::unique_ptr<JamShareState> shares;
  // Of the area of a share: the state of the area it was made from, and
  // how far its counter had been handed there.  Its StoreHeader writes no
  // fixed header of its own: it hands its changes over, and stores the
  // area's raised counter if no change did so before.
  JamShareState* share_of = nullptr;
  uint32_t counter_handed = 0;
  // Adds what the shares changed to this area's header.
  void TakeShareChanges();
  bool HandShareChanges();

  // A live-looking record that may be a deleted slot whose write a stop
  // cut short, and whether the record reaches a header of its number.
  static bool MaybeTornSlot(const JamIndexRecord& record);
  bool ReachesItsHeader(uint32_t position, const JamIndexRecord& record);
  // The fixed part of the message header at `offset` of the header file;
  // the streams are left reset.
  enum class HeaderRead { kRead, kOutside, kUnreadable };
  HeaderRead ReadHeaderAt(uint32_t offset, JamMessageHeader& h);
};

using JamAreaRegistry = SharedAreaRegistry<platform::FileId, JamArea>;

// The areas open in this process, keyed by the identity of their .jhr file.
JamAreaRegistry& JamAreas();

}  // namespace varkit
