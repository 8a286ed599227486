// SquishBase: opening, creating and closing an area, the file operations
// the reading and writing code builds on, navigation and lastread.
#include "formats/squish/squish_base.h"
#include "formats/squish/squish_shares.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <typeinfo>
#include <type_traits>
#include <utility>

#include "common/coding.h"
#include <varkit/error_codes.h>
#include "platform/path.h"
#include "streams/file_stream.h"
#include "streams/files.h"
#include <varkit/stream_factories.h>

namespace varkit {

namespace {

constexpr uint32_t kModeOpen = StreamOpen | StreamDenyWrite;        // 0x2002
constexpr uint32_t kModeCreate = StreamCreate | StreamDenyWrite;    // 0x2001
constexpr uint32_t kModeReadShared = StreamOpenRead | StreamDenyWrite;   // 0x2004
constexpr uint32_t kModeWriteShared = StreamOpenWrite | StreamDenyWrite;  // 0x2008

}  // namespace

SquishBase::SquishBase() {
  SetBasePath("");
  SetCurrent(0);
}

SquishBase::~SquishBase() {
  CloseMessage();
  Close();
}

// ---- Sharing the area between handles ------------------------------------

void SquishBase::Attach(SquishAreaRef area) {
  loaded_frame_known_ = false;
  area_ = std::move(area);
  next_sharer_ = area_->first_handle;
  area_->first_handle = this;
}

void SquishBase::Detach() {
  if (!area_) return;
  // The open message's text must not outlive the data file it owes from.
  SettleOwed();
  for (SquishBase** link = &area_->first_handle; *link != nullptr; link = &(*link)->next_sharer_) {
    if (*link == this) {
      *link = next_sharer_;
      break;
    }
  }
  next_sharer_ = nullptr;
  loaded_frame_known_ = false;
  area_.Release();
}

void SquishBase::OnRecordRemoved(int32_t position, int32_t frame_offset) {
  if (!is_new_message_ && frame_offset_ != 0) {
    if (frame_offset_ == frame_offset) {
      message_gone_ = true;
    } else if (open_position_ > position) {
      open_position_ -= kSquishIndexRecordSize;
    }
  }
  if (Current() == 0 || index_position_ < position) return;
  if (index_position_ == position) {
    // Our current message is the one deleted: like the deleting handle, the
    // next SeekNext lands on the message that followed it.  Its frame is
    // free now, so nothing may be read from it.
    current_index_.ofs = 0;
  }
  index_position_ -= kSquishIndexRecordSize;
}

void SquishBase::OnRecordMoved(int32_t position, int32_t old_offset, int32_t new_offset) {
  if (index_position_ == position && current_index_.ofs == old_offset) {
    current_index_.ofs = new_offset;
  }
  if (!is_new_message_ && frame_offset_ == old_offset) frame_offset_ = new_offset;
}

// ---- Open, create, exists, close ------------------------------------------

bool SquishBase::OpenStreams(const std::string& data_name, const std::string& index_name,
                             uint32_t mode, int32_t data_error, int32_t index_error) {
  auto area = std::make_unique<SquishArea>();
  area->data = OpenFileStream(data_name, mode);
  if (area->data == nullptr || area->data->Status != kStreamOk) {
    SetError(data_error);
    return false;
  }
  Stream& data = *area->data;
  if (typeid(data) == typeid(FileStream)) area->data_file = static_cast<FileStream*>(&data);
  area->index = OpenFileStream(index_name, mode);
  if (area->index == nullptr || area->index->Status != kStreamOk) {
    SetError(index_error);
    return false;
  }
  // The files as opened, where the streams are file streams (without a
  // look at the names again); else as the names give them.
  platform::FileId id;
  platform::FileId index_id;
  bool index_known = true;
  Stream& index = *area->index;
  const auto* index_file =
      typeid(index) == typeid(FileStream) ? static_cast<const FileStream*>(&index) : nullptr;
  if (area->data_file != nullptr && area->data_file->DiskFile() != nullptr &&
      index_file != nullptr && index_file->DiskFile() != nullptr) {
    id = area->data_file->DiskFile()->Id();
    index_id = index_file->DiskFile()->Id();
  } else {
    if (!platform::GetFileId(data_name, &id)) {
      SetError(data_error);
      return false;
    }
    index_known = platform::GetFileId(index_name, &index_id);
  }
  area->separate_files = index_known && !(index_id == id);
  Attach(SquishAreas().Add(id, std::move(area)));
  return true;
}

void SquishBase::FailOpen() {
  Detach();
  SetBasePath("");
}

bool SquishBase::Open(const std::string& path) {
  if (RefusedOnShare()) return false;
  if (IsOpened()) Close();
  const bool read_only = BeginOpen();
  const std::string base_path = SquishBasePath(path);
  SetBasePath(base_path);
  const std::string data_name = SquishFileName(base_path, "SQD");
  // Both extensions are as long: where one name fits, both do.
  if (!platform::PathFits(data_name)) {
    SetError(kErrSqOpenSqd);
    SetBasePath("");
    return false;
  }
  if (!FileExists(data_name)) {
    SetError(kErrSqAbsentSqd);
    return false;
  }
  const std::string index_name = SquishFileName(base_path, "SQI");
  if (!FileExists(index_name)) {
    SetError(kErrSqAbsentSqi);
    return false;
  }
  index_position_ = 0;
  message_gone_ = false;
  platform::FileId id;
  if (platform::GetFileId(data_name, &id)) {
    SquishAreaRef shared = SquishAreas().Find(id);
    // An area this process reads only holds the reader's lock, which no
    // handle can turn into a writer's.
    if (shared && shared->read_only && !read_only) {
      SetError(kErrSqOpenSqd);
      SetBasePath("");
      return false;
    }
    if (shared) {
      // Another handle of this process has the area open: use its files and
      // its base header, which is the current one.
      Attach(std::move(shared));
      SetOpened(true);
      return true;
    }
  }
  if (!OpenStreams(data_name, index_name, read_only ? kModeReadShared : kModeOpen, kErrSqOpenSqd,
                   kErrSqOpenSqi)) {
    FailOpen();
    return false;
  }
  area_->read_only = read_only;
  // A data file too short for its base header is no area we can keep
  // consistent: the header written back at Close would be invented from
  // zeros, over the bytes that are there.
  uint8_t raw[kSquishBaseHeaderSize];
  Data().Seek(0);
  Data().Read(raw, sizeof raw);
  const bool whole = Data().Status == kStreamOk;
  Data().Reset();
  if (!whole) {
    SetError(kErrSqOpenSqd);
    FailOpen();
    return false;
  }
  DecodeBaseHeader(raw, Header());
  area_->header_on_disk = Header();
  area_->header_on_disk_known = true;
  area_->change_marked = HasChangeMark(Header());
  if (!area_->change_marked) {
    std::memcpy(area_->unmarked, Header().rsvd2, sizeof area_->unmarked);
  }
  // Read only, the area is taken as it is found.
  if (!read_only) RepairAfterStop();
  SetOpened(true);
  return true;
}

bool SquishBase::Create(const std::string& path) {
  if (RefusedOnShare()) return false;
  if (IsOpened()) Close();
  BeginCreate();
  SetOpened(false);
  const std::string base_path = SquishBasePath(path);
  SetBasePath(base_path);
  const std::string data_name = SquishFileName(base_path, "SQD");
  const std::string index_name = SquishFileName(base_path, "SQI");
  // Nothing is made, not even the directories, for names the system refuses.
  if (!platform::PathFits(data_name)) {
    SetError(kErrSqCreateSqd);
    SetBasePath("");
    return false;
  }
  MakePath(DirectoryOf(path));
  platform::FileId id;
  if (platform::GetFileId(data_name, &id) && SquishAreas().Find(id)) {
    // Emptying the files under another open handle of this process would
    // leave that handle with chains that no longer exist.
    SetError(kErrSqCreateSqd);
    SetBasePath("");
    return false;
  }
  // The files take the permissions of the directory (its execute bits left
  // out), or of the data file where the area is there already.
  const std::string model = FileExists(data_name) ? data_name : DirectoryOf(path);
  if (!OpenStreams(data_name, index_name, kModeCreate, kErrSqCreateSqd, kErrSqCreateSqi)) {
    FailOpen();
    return false;
  }
  if (model != data_name) ShapeLike(Data(), model);
  ShapeLike(Index(), model);
  SquishBaseHeader& header = Header();
  header = SquishBaseHeader();
  const std::string name = SquishBaseName(base_path);
  std::memcpy(header.base, name.data(), name.size());
  index_position_ = 0;
  message_gone_ = false;
  WriteBaseHeader();
  SetOpened(true);
  return true;
}

bool SquishBase::Exists(const std::string& path) {
  const std::string base_path = SquishBasePath(path);
  return FileExists(base_path + "SQD") && FileExists(base_path + "SQI");
}

bool SquishBase::AnyFileExists(const std::string& path) {
  const std::string base_path = SquishBasePath(path);
  return FileExists(base_path + "SQD") || FileExists(base_path + "SQI") ||
         FileExists(base_path + "SQL");
}

bool SquishBase::Close() {
  spare_text_.reset();
  if (!IsOpened()) return true;
  BeginOperation();
  SetOpened(false);
  if (area_->share_of != nullptr) return SquishShares::Close(*this);
  if (area_->read_only) {
    // Left as it was found, modification times too.
    Detach();
    return true;
  }
  // The last handle closes the index up, then takes the change mark off:
  // every change it and the others made has finished.  Should closing up
  // fail, the mark stays for the next open to mend what is left.
  const bool last = area_->first_handle == this && next_sharer_ == nullptr;
  const bool closed_up = !last || CloseUpIndex();
  if (last && closed_up) DropChangeMark();
  WriteBaseHeader();
  // Writes still gathered reach the files here; a refusal is a failed write.
  bool stored = closed_up && Data().Status == kStreamOk;
  Data().Flush();
  Index().Flush();
  stored = stored && Data().Status == kStreamOk && Index().Status == kStreamOk;
  if (!stored) SetError(kErrSqData);
  Detach();
  return stored;
}

// ---- File operations -------------------------------------------------------

int32_t SquishBase::IndexSize() {
  Index().Reset();
  SquishArea& area = *area_;
  if (area.index_size >= 0) return area.index_size;
  const int32_t size = Index().GetSize();
  if (size >= 0 && area.separate_files) area.index_size = size;
  return size;
}

int32_t SquishBase::IndexRecordCount() {
  const int32_t size = IndexSize();
  return size < 0 ? 0 : size / kSquishIndexRecordSize;
}

bool SquishBase::KeptIndexRecord(int32_t position, SquishIndexRecord& record) const {
  const uint8_t* at = area_->index_block.Find(position);
  if (at == nullptr) return false;
  DecodeIndexRecord(at, record);
  return true;
}

void SquishBase::ReadIndexRecordFromFile(int32_t position, SquishIndexRecord& record) {
  SquishArea& area = *area_;
  Index().Reset();
  if (position < 0) {
    // Seek would go to 0 and read the first record instead.
    record = SquishIndexRecord();
    uint8_t raw[kSquishIndexRecordSize] = {};
    Index().Seek(Index().GetSize());
    Index().Read(raw, sizeof raw);  // leaves the stream in error, as past the end
    return;
  }
  // A new block around the record, starting at a multiple of the block size
  // so that a walk backwards reads as few blocks as one forwards.  A record
  // the file does not hold whole, or a block read that fails, is read alone,
  // as it always was.
  area.index_block.Forget();
  const int32_t size = area.separate_files ? IndexSize() : -1;
  if (size >= kSquishIndexRecordSize && position <= size - kSquishIndexRecordSize) {
    if (const uint8_t* at = area.index_block.Fill(Index(), position, size)) {
      DecodeIndexRecord(at, record);
      return;
    }
  }
  uint8_t raw[kSquishIndexRecordSize] = {};
  Index().Reset();
  Index().Seek(position);
  Index().Read(raw, sizeof raw);
  DecodeIndexRecord(raw, record);
}

void SquishBase::WriteIndexRecord(int32_t position, const SquishIndexRecord& record) {
  uint8_t raw[kSquishIndexRecordSize];
  EncodeIndexRecord(record, raw);
  Index().Reset();
  if (position < 0) return;
  Index().Seek(position);
  Index().Write(raw, sizeof raw);
  area_->ForgetIndex();
}

bool SquishBase::FindIndexRecord(int32_t umsgid, bool or_later, SquishIndexRecord& record,
                                 int32_t& position) {
  const int32_t count = IndexRecordCount();
  // A search from the start of the index (a walk's Seek(0), a handle that
  // has no position yet) looks at the first record first: where that
  // answers it, as it does the front-to-back read below, nothing else is
  // read.
  if (index_position_ == 0 && count > 0) {
    ReadIndexRecord(0, record);
    const bool ok = Index().Status == kStreamOk;
    Index().Reset();
    if (ok && (record.umsgid == umsgid || (or_later && record.umsgid >= umsgid))) {
      position = 0;
      return true;
    }
  }
  // UMSGIDs ascend through the index (a hole repeats the record before
  // it): a halving search finds a message in a few blocks of records.
  // Where it finds none (a number not there, or an index out of order),
  // the records are read front to back as they always were.
  if (FindIndexRecordHalving(umsgid, count, record, position)) return true;
  Index().Seek(0);
  position = 0;
  uint8_t raw[kSquishIndexRecordSize];
  for (int32_t i = 0; i < count; ++i) {
    Index().Read(raw, sizeof raw);
    DecodeIndexRecord(raw, record);
    if (record.umsgid == umsgid) return true;
    if (or_later && record.umsgid >= umsgid) return true;
    position += kSquishIndexRecordSize;
  }
  return false;
}

bool SquishBase::FindIndexRecordHalving(int32_t umsgid, int32_t count, SquishIndexRecord& record,
                                        int32_t& position) {
  int32_t low = 0;
  int32_t high = count;
  // Searched first around the handle's own record, by steps doubling up to
  // a block of records: a message sought near it (a kill just behind the
  // walk, the next of a run of them) is found in a block or two, not by
  // halving the whole index again.  Beyond that, the halving goes on from
  // what the steps showed.
  constexpr int64_t kNear = 512;
  const int32_t hint = index_position_ / kSquishIndexRecordSize;
  if (hint > 0 && hint < count) {
    bool ok = true;
    const auto below = [&](int64_t at) {
      ReadIndexRecord(static_cast<int32_t>(at) * kSquishIndexRecordSize, record);
      ok = Index().Status == kStreamOk;
      return record.umsgid < umsgid;
    };
    if (below(hint)) {
      low = hint + 1;
      for (int64_t step = 1; ok && step <= kNear && hint + step < count; step *= 2) {
        if (!below(hint + step)) {
          high = static_cast<int32_t>(hint + step);
          break;
        }
        low = static_cast<int32_t>(hint + step + 1);
      }
    } else {
      high = hint;
      for (int64_t step = 1; ok && step <= kNear && hint - step >= 0; step *= 2) {
        if (below(hint - step)) {
          low = static_cast<int32_t>(hint - step + 1);
          break;
        }
        high = static_cast<int32_t>(hint - step);
      }
    }
    if (!ok) {
      Index().Reset();
      return false;
    }
  }
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    ReadIndexRecord(mid * kSquishIndexRecordSize, record);
    if (Index().Status != kStreamOk) {
      Index().Reset();
      return false;
    }
    if (record.umsgid < umsgid) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low >= count) return false;
  ReadIndexRecord(low * kSquishIndexRecordSize, record);
  const bool found = Index().Status == kStreamOk && record.umsgid == umsgid;
  Index().Reset();
  if (found) position = low * kSquishIndexRecordSize;
  return found;
}

bool SquishBase::ReadFrameHeader(int32_t offset, SquishFrameHeader& header) {
  Data().Reset();
  if (offset == 0) return false;
  // No frame starts inside the base header (or before the file).
  if (offset < kSquishBaseHeaderSize) {
    SetError(kErrSqData);
    return false;
  }
  Data().Seek(offset);
  if (Data().Status != kStreamOk) {
    SetError(kErrSqData);
    return false;
  }
  uint8_t raw[kSquishFrameHeaderSize];
  Data().Read(raw, sizeof raw);
  DecodeFrameHeader(raw, header);
  if (Data().Status != kStreamOk) {
    SetError(kErrSqData);
    return false;
  }
  return true;
}

bool SquishBase::WriteFrameHeader(int32_t offset, const SquishFrameHeader& header) {
  SettleTexts(true);
  Data().Reset();
  if (offset < kSquishBaseHeaderSize) {
    SetError(kErrSqData);
    return false;
  }
  Data().Seek(offset);
  if (Data().Status != kStreamOk) {
    SetError(kErrSqData);
    return false;
  }
  uint8_t raw[kSquishFrameHeaderSize];
  EncodeFrameHeader(header, raw);
  ++area_->frame_writes;
  Data().Write(raw, sizeof raw);
  const bool ok = Data().Status == kStreamOk;
  area_->free_index.NoteHeaderWrite(area_->frame_writes, offset, header.frame_type,
                                    header.frame_length, ok);
  if (!ok) {
    SetError(kErrSqData);
    return false;
  }
  return true;
}

void SquishBase::WriteBaseHeader(bool only_if_changed) {
  if (!area_) return;
  SquishArea& area = *area_;
  // Only the handle the shares were made from writes the base header.
  if (area.share_of != nullptr) return;
  Data().Reset();
  // Every byte of the layout is one of a field's, so equal headers are
  // equal bytes; and the struct has no padding to compare.
  static_assert(std::has_unique_object_representations_v<SquishBaseHeader>);
  if (only_if_changed && area.header_on_disk_known &&
      std::memcmp(&area.header_on_disk, &Header(), sizeof(SquishBaseHeader)) == 0) {
    return;
  }
  uint8_t raw[kSquishBaseHeaderSize];
  EncodeBaseHeader(Header(), raw);
  Data().Seek(0);
  Data().Write(raw, sizeof raw);
  // After a failed write the bytes on disk are not known.
  area.header_on_disk_known = Data().Status == kStreamOk;
  if (area.header_on_disk_known) area.header_on_disk = Header();
}

bool SquishBase::MarkChange() {
  SquishArea& area = *area_;
  if (area.change_marked) return true;
  if (area.share_of != nullptr) return SquishShares::MarkChange(*this);
  std::memcpy(Header().rsvd2, kSquishChangeMark, sizeof kSquishChangeMark);
  WriteBaseHeader();
  if (Data().Status != kStreamOk) {
    std::memcpy(Header().rsvd2, area.unmarked, sizeof area.unmarked);
    Data().Reset();
    SetError(kErrSqData);
    return false;
  }
  area.change_marked = true;
  return true;
}

void SquishBase::DropChangeMark() {
  SquishArea& area = *area_;
  if (!area.change_marked || area.change_failed) return;
  std::memcpy(Header().rsvd2, area.unmarked, sizeof area.unmarked);
  area.change_marked = false;
}

// ---- Navigation -------------------------------------------------------------

bool SquishBase::MessageExists(int32_t number) {
  if (!area_) return false;
  SquishIndexRecord record;
  int32_t position = 0;
  return FindIndexRecord(number, false, record, position);
}

void SquishBase::Seek(int32_t number) {
  if (area_ && FindIndexRecord(number, true, current_index_, index_position_)) {
    SetCurrent(current_index_.umsgid);
    return;
  }
  SetCurrent(0);
  index_position_ = 0;
}

void SquishBase::SeekNext() {
  // The common step first, as StepOverHoles would take it: the next record
  // lies in the kept block and the index has no holes to pass over.
  SquishArea* const area = area_.get();
  if (area != nullptr && area->index_holes == 0) {
    const int32_t next = index_position_ + kSquishIndexRecordSize;
    if (const uint8_t* at = area->index_block.Find(next)) {
      index_position_ = next;
      DecodeIndexRecord(at, current_index_);
      current_number_ = current_index_.umsgid;
      Stream& index = *area->index;
      if (index.Status != kStreamOk) index.Reset();
      return;
    }
  }
  StepOverHoles(kSquishIndexRecordSize);
}

void SquishBase::SeekPrev() { StepOverHoles(-kSquishIndexRecordSize); }

void SquishBase::StepOverHoles(int32_t by) {
  do {
    StepIndex(by);
  } while (Current() != 0 && IsIndexHole(index_position_, current_index_));
}

void SquishBase::StepIndex(int32_t by) {
  if (by < 0) {
    StepBack();
    return;
  }
  index_position_ += kSquishIndexRecordSize;
  // A record of the kept block lies inside the file: the size need not be
  // asked.
  if (area_ && KeptIndexRecord(index_position_, current_index_)) {
    Index().Reset();
    SetCurrent(current_index_.umsgid);
    return;
  }
  if (!area_ || IndexRecordCount() * kSquishIndexRecordSize <= index_position_) {
    SetCurrent(0);
    index_position_ = 0;
    return;
  }
  ReadIndexRecord(index_position_, current_index_);
  SetCurrent(current_index_.umsgid);
}

void SquishBase::StepBack() {
  index_position_ -= kSquishIndexRecordSize;
  if (area_ && KeptIndexRecord(index_position_, current_index_)) {
    Index().Reset();
    SetCurrent(current_index_.umsgid);
    return;
  }
  if (!area_ || index_position_ < 0) {
    SetCurrent(0);
    index_position_ = 0;
    return;
  }
  ReadIndexRecord(index_position_, current_index_);
  SetCurrent(current_index_.umsgid);
}

bool SquishBase::SeekFound() { return current_number_ != 0; }

int32_t SquishBase::CurrentUid() { return index_position_; }

void SquishBase::SeekUid(int32_t position) {
  index_position_ = position;
  bool failed = true;
  if (area_) {
    ReadIndexRecord(position, current_index_);
    failed = Index().Status != kStreamOk;
  }
  if (failed) {
    SetCurrent(0);
    index_position_ = 0;
    if (area_) Index().Reset();
    return;
  }
  // A hole stands for the record before it, which is where that message is.
  while (IsIndexHole(index_position_, current_index_)) index_position_ -= kSquishIndexRecordSize;
  SetCurrent(current_index_.umsgid);
}

// A damaged header's uid of 0 or less gives no number below it.
int32_t SquishBase::GetHighest() { return area_ && Header().uid > 0 ? Header().uid - 1 : 0; }

int32_t SquishBase::GetCount() { return area_ ? Header().num_msg : 0; }

// ---- Lastread ---------------------------------------------------------------

int32_t SquishBase::GetLastRead(int32_t user) {
  if (user < 0) return 0;
  std::unique_ptr<Stream> file = OpenFileStream(SquishFileName(GetBasePath(), "SQL"),
                                                kModeReadShared);
  if (file == nullptr || file->Status != kStreamOk) return 0;
  const int64_t end = (static_cast<int64_t>(user) + 1) * 4;
  if (end > file->GetSize()) return 0;
  file->Seek(user * 4);
  uint8_t raw[4] = {};
  file->Read(raw, sizeof raw);
  return static_cast<int32_t>(DecodeFixed32(raw));
}

void SquishBase::SetLastRead(int32_t user, int32_t value) {
  if (user < 0 || user > INT32_MAX / 4 - 1 || !BeginWrite() || RefusedOnShare()) return;
  const std::string name = SquishFileName(GetBasePath(), "SQL");
  std::unique_ptr<Stream> file = OpenFileStream(name, kModeWriteShared);
  if (file == nullptr || file->Status != kStreamOk) {
    // Made new only: a name planted meanwhile fails the write instead of
    // taking it.
    file = OpenFileStream(name, kModeCreate | StreamExclusive);
    if (file == nullptr || file->Status != kStreamOk) return;
    ShapeLike(*file, SquishFileName(GetBasePath(), "SQD"));
  }
  // Users between the old end and this one read as 0: a write past the end
  // of a file leaves a gap that the system fills with zeros.
  uint8_t raw[4];
  EncodeFixed32(raw, static_cast<uint32_t>(value));
  file->Seek(user * 4);
  if (area_) {
    // Should the lastread file be a link to another file of the area, what
    // was read from that is no longer known to be in it.
    area_->ForgetIndex();
    ++area_->frame_writes;
  }
  file->Write(raw, sizeof raw);
}

}  // namespace varkit
