// A stream over a file opened with an access code and a DOS sharing mode.
// The name goes to the system whole, never cut; one longer than the system
// takes fails the open.
//
// The file keeps a sticky status (see stream.h): once an operation fails,
// Read only zero-fills, Write, Seek and Truncate do nothing and GetPos and
// GetSize answer -1, until Reset.  Status is the file's status, copied after
// every operation.
//
// Reads go through a read-ahead buffer, so that reading small records one by
// one does not cost a system call each; what callers see (statuses,
// positions, sizes, bytes) is exactly what unbuffered reads would give.  The
// buffer grows while the file is read front to back.  A small read that
// jumps away from the buffer (a record header followed along a chain) is
// served from a small window of its own instead, so that it costs a small
// read and the buffer of a walk front to back stays where it is.
//
// Writes go to the file at once, and a failing one is reported by the write
// itself, except where the writer asks for gathering (GatheredWrites below).
// The size is asked of the system once and then kept up to date by the
// writes and truncations of this process, as the buffer is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file.h"
#include <varkit/stream.h>

namespace varkit {

// While one of these is alive, a write that lands wholly on bytes a file
// stream's buffer holds (a record rewritten in place) may be gathered there
// instead of written; in a walk front to back, also one across the end of
// the buffer, on bytes the file has (a record read across two buffers).  Gathered bytes go to the file in one piece before
// anything else of this process reaches a file: any write or truncation not
// gathered (of any file), a read of the same file that the buffers cannot
// serve, a flush, the stream's end.  So the files always hold the writes of
// this process in the order they were made, up to some point, and a run
// stopped anywhere leaves what a run stopped at an earlier write leaves.
// When the file refuses gathered bytes, the stream's next write, truncation
// or flush fails (also after a Reset) and so reports it.
class GatheredWrites {
 public:
  GatheredWrites();
  ~GatheredWrites();
  GatheredWrites(const GatheredWrites&) = delete;
  GatheredWrites& operator=(const GatheredWrites&) = delete;
};

// One who keeps looking at bytes that ReadAt handed out of a stream's
// buffer past the stream's next operation: told before those bytes are
// overwritten or freed (the buffer filled again, the stream destroyed), so
// that it can copy what it still needs.  Writes of this process that land
// on them are patched in as into the buffer, so the bytes stay those of
// the file.
class BufferWatcher {
 public:
  virtual void BufferLeaving() = 0;

 protected:
  ~BufferWatcher() = default;
};

class FileStream : public Stream {
 public:
  // The stream, whose Status tells whether the open worked (-2 when not), or
  // nullptr when the mode's access code is not 1, 2, 4 or 8.
  static std::unique_ptr<FileStream> Open(const std::string& name, uint32_t mode);
  // A stream of its own (position, buffers, status) over the file `owner`
  // has open, for another thread: no second open, so the lock the owner's
  // open took covers it, and the bytes go through the one descriptor at
  // explicit offsets.  Its name and mode are the owner's.  Null when the
  // owner's open failed.
  //
  // A borrowed stream keeps to itself: its writes patch no other stream's
  // buffer and no other stream's writes patch its own, so whoever makes
  // borrowed streams keeps the bytes each one writes apart from the bytes
  // any other reads or writes while they live, and makes the owner forget
  // what it holds (ForgetBuffered) before the owner reads again.  The owner
  // outlives its borrowers, and is used by no thread while they live.
  // Gathered bytes belong to the thread that gathered them: a stream
  // passed on to another thread is flushed first, or passed on only once
  // that thread has ended (its destructor then writes them out wherever it
  // runs).
  static std::unique_ptr<FileStream> Borrow(FileStream& owner);
  ~FileStream() override;

  void Read(void* buffer, uint16_t count) override;
  void Write(const void* buffer, uint16_t count) override;
  void Seek(int32_t position) override;
  int32_t GetPos() override;
  int32_t GetSize() override;
  void Flush() override;
  void Truncate() override;
  void Reset() override;

  // Seek(position) then Read(spare, count), and where the bytes read are:
  // straight out of the buffer where it holds them all (no copy; valid
  // until the next operation of a file stream of this process, or for the
  // stream's BufferWatcher until it is told), else in spare.  Statuses,
  // position and bytes are those of the Seek and Read.
  const uint8_t* ReadAt(int32_t position, uint8_t* spare, uint16_t count) {
    if (file_status_ == kStreamOk && buffer_ && position >= buffer_start_ &&
        int64_t{position} + count <= buffer_start_ + buffer_length_) {
      position_ = int64_t{position} + count;
      Publish();
      return Data() + (position - buffer_start_);
    }
    Seek(position);
    Read(spare, count);
    return spare;
  }
  // Makes `watcher` the one told before the buffer's bytes change; a
  // stream has one at a time, and the one before is told at once.
  void Watch(BufferWatcher* watcher) {
    if (watcher_ == watcher) return;
    TellWatcher();
    watcher_ = watcher;
  }
  // Forgets `watcher`, when it is the one.
  void Unwatch(const BufferWatcher* watcher) {
    if (watcher_ == watcher) watcher_ = nullptr;
  }
  // Seek(position) then Write(data, count), with the same statuses, bytes
  // and order of writes to the files; cheaper for a record the buffer holds
  // wholly, rewritten while a GatheredWrites is alive and no other stream of
  // this process is open on the file.
  void WriteAt(int32_t position, const void* data, uint16_t count);

  // Writes out the gathered bytes of whichever stream holds some, before
  // the files are made durable; false when the file refused them (the
  // stream's next operation reports it).
  static bool WriteOutAllGathered();

  // The open file; nullptr when the open failed.
  platform::File* DiskFile() const { return file_; }

  // Writes out the bytes this stream gathered, then drops what it holds of
  // the file (buffer, window, size), so that its next read asks the file;
  // false when the file refused the gathered bytes (the stream's next
  // write, truncation or flush reports it).  The position and status stay.
  bool ForgetBuffered();

  // The read-ahead of a stream, first and after a jump; it doubles on each
  // refill that carries on where the buffer ended, up to the largest.
  static constexpr int64_t kFirstReadAhead = 16384;
  static constexpr int64_t kLargestReadAhead = 131072;
  // The window of small reads that jump: reads up to half its size.
  static constexpr int64_t kWindow = 1024;

  // Bytes the file streams of this process have read from their files.
  static uint64_t BytesRead();

 private:
  FileStream(const std::string& name, uint32_t mode);
  FileStream(FileStream& owner);
  // Joins the list of the open streams of this thread.
  void Register();
  // Calls visit(stream) for each stream of this thread that must see what
  // this one writes to the file, this one included.
  template <typename Visit>
  void ForSameFile(const Visit& visit);
  // False, with the status published, when the stream is inert.
  bool Ready();
  void Publish() { Status = file_status_; }
  // Keeps the read-ahead buffers of every stream of this process on the same
  // file equal to the file after a write or a truncation.
  void PatchBuffers(int64_t offset, const uint8_t* data, int64_t count, bool failed);
  void CutBuffers(int64_t length);
  // Drops what every stream of this process holds of the file.
  void ForgetBuffers();
  // Drops what this stream holds of the file.
  void Forget();
  // Fills the buffer from the file at the position; false on an error.
  bool Refill(int& error);
  // Whether a read of count bytes at the position goes to the window: it
  // lies outside the buffer, does not carry on from the buffer or the
  // window, and is small.
  bool ForWindow(uint16_t count) const;
  // Serves the read from the window, filling it first where it must.
  void ReadThroughWindow(uint8_t* to, uint16_t count);
  // Keeps a buffer of bytes [start, start + length) equal to the file
  // after a write of count bytes at the offset.
  static void Patch(uint8_t* buffer, int64_t start, int64_t length, int64_t offset,
                    const uint8_t* data, int64_t count);
  // Gathered writes: the buffer holds [from, to) of the file, or [from,
  // to) starts in the buffer of a walk (or the end of the one before it)
  // and ends a little past it, on bytes the file has.
  bool HoldsRange(int64_t from, int64_t to) const;
  void Gather(const uint8_t* data, uint16_t count);
  // Makes this the stream holding gathered bytes, [from, to) among them
  // (the bytes another stream gathered go to the file first).
  void MarkGathered(int64_t from, int64_t to);
  // Writes the gathered bytes to the file; false when they were refused.
  bool WriteOut();
  // Writes out the gathered bytes of whichever stream holds some.
  static void WriteOutGathered();
  // The gathered bytes of the same file, before this stream reads the file.
  void WriteOutSameFile();
  // Sets the status of a refused gathered write; true when there was one.
  bool TakeOwedFailure();
  // Tells the watcher, if any, that the buffer's bytes are about to change,
  // and forgets it.
  void TellWatcher() {
    if (watcher_ == nullptr) return;
    BufferWatcher* const watcher = watcher_;
    watcher_ = nullptr;
    watcher->BufferLeaving();
  }

  std::unique_ptr<platform::File> owned_file_;
  platform::File* file_ = nullptr;  // owned or borrowed; null when the open failed
  // Over another stream's file, kept out of the list of open streams.
  bool borrowed_ = false;
  int32_t file_status_ = kStreamOk;
  int64_t position_ = 0;
  // Bytes [buffer_start_, buffer_start_ + buffer_length_) of the file; no
  // buffer for a write-only stream.
  // Room for kEdge bytes before and after it: before, the last bytes of
  // the buffer a walk left (head_length_ of them, as the file holds them);
  // after, the end of a gathered write past the buffer's end.
  std::unique_ptr<uint8_t[]> buffer_;
  static constexpr int64_t kEdge = 1024;
  uint8_t* Data() const { return buffer_.get() + kEdge; }
  int64_t head_length_ = 0;
  // The largest read-ahead the buffer has taken (what a walk has grown it
  // to), and the room it has, which may be more.
  int64_t buffer_capacity_ = 0;
  int64_t buffer_room_ = 0;
  int64_t buffer_start_ = 0;
  int64_t buffer_length_ = 0;
  int64_t read_ahead_ = kFirstReadAhead;
  // Bytes [window_start_, window_start_ + window_length_) of the file.
  std::unique_ptr<uint8_t[]> window_;
  int64_t window_start_ = 0;
  int64_t window_length_ = 0;
  // It holds gathered bytes: it is the `gathering` stream of the thread
  // that gathered them.
  bool gathered_ = false;
  // Bytes [dirty_from_, dirty_to_) of the buffer that the file lacks.
  int64_t dirty_from_ = 0;
  int64_t dirty_to_ = 0;
  // The status of gathered bytes the file refused, until reported.
  int32_t owed_failure_ = kStreamOk;
  // The file's size, or -1 until it is next asked of the system.
  int64_t size_ = -1;
  // The open file streams of this process, linked through themselves.
  FileStream* previous_open_ = nullptr;
  FileStream* next_open_ = nullptr;
  // How many others of them are open on the same file: with none, a write
  // has no other buffer to patch.
  int32_t siblings_ = 0;
  BufferWatcher* watcher_ = nullptr;
};

}  // namespace varkit
