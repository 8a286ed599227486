// Opening, creating and closing a JAM area, numbering through the index and
// the lastread file.  A message's number is BaseMsgNum + the position of its
// index record; deleted messages leave their record as a deleted slot, so no
// number changes while its message lives (lastread records and reply links,
// which hold numbers, stay right).
#include "formats/jam/jam_base.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include <varkit/datetime.h>
#include <varkit/strings.h>
#include <varkit/error_codes.h>
#include "platform/path.h"
#include "streams/files.h"
#include <varkit/stream_factories.h>

namespace varkit {
namespace {

constexpr uint32_t kOpenDenyWrite = StreamOpen | StreamDenyWrite;
constexpr uint32_t kOpenReadDenyWrite = StreamOpenRead | StreamDenyWrite;  // the reader's lock
constexpr uint32_t kCreateDenyWrite = StreamCreate | StreamDenyWrite;
const char* const kExtensions[] = {"JHR", "JDX", "JDT", "JLR"};

// The base path names the files without extension; it is stored with a
// period at its end, and the extensions follow it.  It is never cut: a
// path longer than the system takes fails the open or the create.
std::string ExtendedPath(const std::string& path) {
  std::string base = path;
  if (base.empty() || base.back() != '.') base += '.';
  return base;
}

std::string Lowered(std::string text) {
  for (char& c : text) c = LowerChar(c);
  return text;
}

// The name of an area file as it is on disk when it exists.  Other
// software names the files in any letter case.
std::string ExistingName(const std::string& base, const char* ext) {
  return platform::ResolvePath(base + ext);
}

// The name under which a missing area file is made: in the letter case of
// the area's files that exist (stem and extension), lower-case extension
// where there are none.
std::string NameToCreate(const std::string& base, const char* ext) {
  for (const char* other : kExtensions) {
    if (!FileExists(base + other)) continue;
    std::string found = ExistingName(base, other);
    if (found.size() < 3) break;
    std::string found_ext = found.substr(found.size() - 3);
    bool lower = found_ext != std::string(other);
    return found.substr(0, found.size() - 3) + (lower ? Lowered(ext) : std::string(ext));
  }
  return base + Lowered(ext);
}

bool StreamOk(const std::unique_ptr<Stream>& s) { return s && s->Status == kStreamOk; }

}  // namespace

JamBase::JamBase() {
  SetBasePath("");
  SetCurrent(0);
  Grow(0, kJamMessageHeaderSize);
  Grow(1, kJamMessageHeaderSize);
  subfields_ = raw_ + kJamMessageHeaderSize;
}

uint8_t* JamBase::Grow(size_t k, size_t size) {
  std::vector<uint8_t>& buffer = buffers_[k];
  if (buffer.size() < size) buffer.resize(size);
  if (k == raw_index_) raw_ = buffer.data();
  return buffer.data();
}

JamBase::~JamBase() {
  CloseMessage();
  Close();
}

bool JamBase::Open(const std::string& path) {
  if (AreaOpen()) Close();
  const bool read_only = BeginOpen();
  const std::string base = ExtendedPath(path);
  SetBasePath(base);
  // The extensions are all as long: where one name fits, all do.
  if (!platform::PathFits(base + "JHR")) return SetBasePath(""), SetError(kErrJamOpenJhr), false;
  // Looked for in any letter case; a missing file is reported under the
  // lower-case name our own areas get.
  if (!FileExists(base + "jhr")) return SetError(kErrJamAbsentJhr), false;
  if (!FileExists(base + "jdx")) return SetError(kErrJamAbsentJdx), false;
  if (!FileExists(base + "jdt")) return SetError(kErrJamAbsentJdt), false;
  // A missing .jlr is no fault: other software writes areas without one,
  // and it is made below as when it cannot be opened.

  // Another handle of this process has the area open: share it.  Opening
  // the files again would be refused by our own deny-write lock.  (With no
  // area open there is nothing to look for.)
  platform::FileId id;
  if (!JamAreas().Empty() && platform::GetFileId(base + "JHR", &id)) {
    area_ = JamAreas().Find(id);
    // An area this process reads only holds the reader's lock, which no
    // handle can turn into a writer's.
    if (area_ && area_->read_only && !read_only) {
      area_.Release();
      SetBasePath("");
      return SetError(kErrJamOpenJhr), false;
    }
    if (area_) {
      ShareTypeFlags();
      SetOpened(true);
      return true;
    }
  }

  auto fail = [this](int32_t code) {
    SetBasePath("");
    SetError(code);
    return false;
  };
  auto area = std::make_unique<JamArea>();
  area->read_only = read_only;
  const uint32_t mode = read_only ? kOpenReadDenyWrite : kOpenDenyWrite;
  area->jhr = OpenFileStream(ExistingName(base, "JHR"), mode);
  if (!StreamOk(area->jhr)) return fail(kErrJamOpenJhr);
  area->FindHeaderFile();
  area->jdx = OpenFileStream(ExistingName(base, "JDX"), mode);
  if (!StreamOk(area->jdx)) return fail(kErrJamOpenJdx);
  area->jdt = OpenFileStream(ExistingName(base, "JDT"), mode);
  if (!StreamOk(area->jdt)) return fail(kErrJamOpenJdt);
  area->jhr_size_at_open = area->jhr->GetSize();
  area->jdt_size_at_open = area->jdt->GetSize();
  // A lastread file that is there is opened (never through a link); one
  // that is missing is made new, so that a name planted meanwhile makes the
  // open fail rather than redirect the file, and it takes the permissions
  // of the header file.  Read only, a missing or unreadable one is an empty
  // one: nothing is made.
  if (FileExists(base + "JLR")) {
    area->jlr = OpenFileStream(ExistingName(base, "JLR"), read_only ? StreamOpenRead : StreamOpen);
    if (read_only && !StreamOk(area->jlr)) area->jlr = NewMemoryStream(0);
    if (!StreamOk(area->jlr)) return fail(kErrJamOpenJlr);
  } else if (read_only) {
    area->jlr = NewMemoryStream(0);
  } else {
    area->jlr = OpenFileStream(NameToCreate(base, "JLR"), StreamCreate | StreamExclusive);
    if (!StreamOk(area->jlr)) return fail(kErrJamCreateJlr);
    ShapeLike(*area->jlr, ExistingName(base, "JHR"));
  }

  // A header file too short for its fixed header is no area we can keep
  // consistent: writing the header back would invent one.
  uint8_t raw[kJamFixedHeaderSize];
  area->jhr->Seek(0);
  area->jhr->Read(raw, sizeof raw);
  if (area->jhr->Status != kStreamOk) return fail(kErrJamOpenJhr);
  DecodeFixedHeader(raw, area->header);

  // Numbers are index positions: opening moves no record.  ActiveMsgs is
  // the count of live records, whatever the file says; a stored count that
  // differs is what a kill cut short leaves, and is mended at once.
  const uint32_t stored_active = area->header.active_msgs;
  if (!area->ScanIndex()) return fail(kErrJamOpenJdx);
  const bool kill_cut_short = stored_active != area->header.active_msgs;
  area->MarkStrayHeaders(kill_cut_short);
  if (kill_cut_short && !read_only) area->StoreHeader();
  area->ResetStreams();

  // The area is known by the header file it has open.
  if (area->jhr_file != nullptr && area->jhr_file->DiskFile() != nullptr) {
    id = area->jhr_file->DiskFile()->Id();
  } else if (!platform::GetFileId(base + "JHR", &id)) {
    return fail(kErrJamOpenJhr);
  }
  area_ = JamAreas().Add(id, std::move(area));
  ShareTypeFlags();
  SetOpened(true);
  return true;
}

bool JamBase::Create(const std::string& path) {
  // Replacing the streams of an open area without closing it would lose its
  // fixed header: close it first.
  if (AreaOpen()) Close();
  BeginCreate();
  const std::string base = ExtendedPath(path);
  SetBasePath(base);
  // Nothing is made, not even the directories, for names the system refuses.
  if (!platform::PathFits(base + "JHR")) return SetBasePath(""), SetError(kErrJamCreateJhr), false;
  MakePath(DirectoryOf(path));

  // Emptying an area that another handle of this process has open would
  // pull its files away under it.
  platform::FileId id;
  if (platform::GetFileId(base + "JHR", &id) && JamAreas().Find(id)) {
    return SetError(kErrJamCreateJhr), false;
  }

  std::string names[4];
  for (int i = 0; i < 4; ++i) names[i] = NameToCreate(base, kExtensions[i]);
  const int32_t codes[4] = {kErrJamCreateJhr, kErrJamCreateJdx, kErrJamCreateJdt,
                            kErrJamCreateJlr};
  auto area = std::make_unique<JamArea>();
  std::unique_ptr<Stream>* streams[4] = {&area->jhr, &area->jdx, &area->jdt, &area->jlr};
  // The files take the permissions of the directory (its execute bits left
  // out), or of the header file where the area is there already.
  const std::string model = FileExists(names[0]) ? names[0] : DirectoryOf(path);
  for (int i = 0; i < 4; ++i) {
    *streams[i] = OpenFileStream(names[i], kCreateDenyWrite);
    if (!StreamOk(*streams[i])) return SetError(codes[i]), false;
    if (i != 0 || model != names[0]) ShapeLike(**streams[i], model);
  }
  area->FindHeaderFile();
  area->headers_ascending = true;  // no record yet

  area->ResetStreams();
  area->header = JamFixedHeader();
  MsgDateTime now;
  GetNow(now);
  area->header.date_created = static_cast<uint32_t>(DateTimeToUnix(now));
  if (!area->StoreHeader()) return SetError(kErrJamCreateJhr), false;
  area->ResetStreams();

  if (!platform::GetFileId(names[0], &id)) return SetError(kErrJamCreateJhr), false;
  area_ = JamAreas().Add(id, std::move(area));
  SetOpened(true);
  return true;
}

constexpr uint32_t kTypeFlags = BaseNetmail | BaseEchomail | BaseLocal;

void JamBase::ShareTypeFlags() {
  if (AreaOpen() && (base_flags_ & kTypeFlags) != 0) area_->type_flags = base_flags_ & kTypeFlags;
}

// Only a handle that never had a type takes the area's: one whose type was
// cleared stamps none.
uint32_t JamBase::TypeFlags() const {
  if ((base_flags_ & kTypeFlags) != 0 || had_type_ || !AreaOpen()) return base_flags_ & kTypeFlags;
  return area_->type_flags;
}

void JamBase::SetBaseFlag(uint32_t mask, bool on) {
  MessageBase::SetBaseFlag(mask, on);
  if ((base_flags_ & kTypeFlags) != 0) had_type_ = true;
  ShareTypeFlags();
}

// An area is its header, index and text files; the lastread file is made
// by Open where it is missing (other software writes areas without one), so
// an area without it exists all the same.
bool JamBase::Exists(const std::string& path) {
  const std::string base = ExtendedPath(path);
  for (const char* ext : {"JHR", "JDX", "JDT"}) {
    if (!FileExists(base + ext)) return false;
  }
  return true;
}

bool JamBase::AnyFileExists(const std::string& path) {
  const std::string base = ExtendedPath(path);
  for (const char* ext : kExtensions) {
    if (FileExists(base + ext)) return true;
  }
  return false;
}

bool JamBase::Close() {
  if (!AreaOpen()) return true;
  BeginOperation();
  CloseMessage();
  area_->ResetStreams();
  // An area read only is left as it was found, modification times too.
  const bool stored = area_->read_only || area_->StoreHeader();
  if (!stored) SetError(kErrJamStream);
  // The last handle's release closes the files (text, index, header,
  // lastread) and frees the area; what is held of them goes first.
  LeaveView();
  next_header_.held = false;
  jhr_size_ = KnownSize();
  jdt_size_ = KnownSize();
  area_.Release();
  new_message_ = false;
  SetOpened(false);
  return stored;
}

bool JamBase::MessageExists(int32_t number) {
  uint32_t position = 0;
  if (!PositionOf(number, position)) return false;
  JamIndexRecord record;
  if (!IndexRecordAt(position, record)) return false;
  return !record.Deleted();
}

bool JamBase::FillIndexBlock(uint32_t position, JamIndexRecord& record) {
  Stream& jdx = *area_->jdx;
  // A failure of an earlier step says nothing about this record.
  jdx.Reset();
  // PositionOf keeps `position` below the end of the last record.
  const int64_t end = static_cast<int64_t>(area_->records) * kJamIndexRecordSize;
  if (const uint8_t* at = area_->index_block.Fill(jdx, position, end)) {
    DecodeIndexRecord(at, record);
    return true;
  }
  // The records around it may be what failed: this one alone, as it would
  // be read without the block.
  jdx.Reset();
  jdx.Seek(static_cast<int32_t>(position));
  uint8_t raw[kJamIndexRecordSize];
  jdx.Read(raw, sizeof raw);
  if (jdx.Status != kStreamOk) return false;
  DecodeIndexRecord(raw, record);
  return true;
}

// Only the numbers from the base number to the highest can exist.  The
// steps start inside that range instead of asking about every number on the
// way to it: a damaged header with a base number in the billions would make
// the walk from 1 (or back from far above) all but endless.
//
// The steps are those of the base's walk (the highest number asked again
// at every step, numbers whose record is deleted or cannot be read passed
// over), with this format's own answers asked directly.
void JamBase::SeekNext() {
  // The usual step, decided without a call: the next number's record is
  // in the block and live.  The same tests as the walk's first step below.
  if (const JamArea* area = area_.get()) {
    const int32_t first = static_cast<int32_t>(area->header.base_msg_num);
    const int32_t number = current_number_;
    uint32_t position = 0;
    if (number != INT32_MAX && !(first > 1 && number < first - 1) &&
        static_cast<int32_t>(area->header.base_msg_num + area->records) >= number + 1 &&
        PositionIn(*area, number + 1, position)) {
      const uint8_t* at = area->index_block.Find(position);
      if (at != nullptr && DecodeFixed32(at + 4) != kJamNone) {
        current_number_ = number + 1;
        return;
      }
    }
  }
  StepToNext();
}

void JamBase::StepToNext() {
  JamArea* area = area_.get();
  if (area == nullptr) return MessageBase::SeekNext();
  const int32_t first = static_cast<int32_t>(area->header.base_msg_num);
  int32_t number = current_number_;
  if (first > 1 && number < first - 1) number = first - 1;
  for (;;) {
    if (number == INT32_MAX) {
      number = 0;
      break;
    }
    ++number;
    // GetHighest and MessageExists.
    if (static_cast<int32_t>(area->header.base_msg_num + area->records) < number) {
      number = 0;
      break;
    }
    uint32_t position = 0;
    if (!PositionIn(*area, number, position)) continue;
    if (const uint8_t* at = area->index_block.Find(position)) {
      if (DecodeFixed32(at + 4) != kJamNone) break;
      continue;
    }
    JamIndexRecord record;
    if (FillIndexBlock(position, record) && !record.Deleted()) break;
  }
  current_number_ = number;
}

void JamBase::SeekPrev() {
  if (AreaOpen()) {
    const int32_t highest = GetHighest();
    if (highest >= 0 && highest < INT32_MAX && Current() > highest + 1) SetCurrent(highest + 1);
  }
  MessageBase::SeekPrev();
}

int32_t JamBase::CurrentUid() { return Current(); }

void JamBase::SeekUid(int32_t uid) { SetCurrent(uid); }

// One more than the number of the last index record, deleted slots
// included.
int32_t JamBase::GetHighest() {
  if (!AreaOpen()) return 0;
  return static_cast<int32_t>(BaseMsgNum() + area_->records);
}

// The live messages: index records that are not deleted slots.
int32_t JamBase::GetCount() {
  return AreaOpen() ? static_cast<int32_t>(area_->header.active_msgs) : 0;
}

JamBase::LastReadLookup JamBase::FindLastRead(int32_t user, JamLastRead& record,
                                              int32_t& offset) {
  area_->ResetStreams();
  Stream& jlr = *area_->jlr;
  jlr.Seek(0);
  const int32_t records = jlr.GetSize() / static_cast<int32_t>(kJamLastReadRecordSize);
  // Whole records only: a trailing piece of a damaged file is overwritten.
  offset = records * static_cast<int32_t>(kJamLastReadRecordSize);
  uint8_t raw[kJamLastReadRecordSize];
  for (int32_t i = 0; i < records; ++i) {
    jlr.Read(raw, sizeof raw);
    if (jlr.Status != kStreamOk) return LastReadLookup::kUnreadable;
    DecodeLastRead(raw, record);
    if (record.user_id == static_cast<uint32_t>(user)) {
      offset = i * static_cast<int32_t>(kJamLastReadRecordSize);
      return LastReadLookup::kFound;
    }
  }
  return LastReadLookup::kMissing;
}

int32_t JamBase::GetLastRead(int32_t user) {
  if (!AreaOpen()) return 0;
  JamLastRead record;
  int32_t offset = 0;
  if (FindLastRead(user, record, offset) != LastReadLookup::kFound) return 0;
  return static_cast<int32_t>(record.high_read_msg);
}

void JamBase::SetLastRead(int32_t user, int32_t value) {
  if (!AreaOpen() || !BeginWrite()) return;
  JamLastRead record;
  int32_t offset = 0;
  const LastReadLookup lookup = FindLastRead(user, record, offset);
  if (lookup == LastReadLookup::kUnreadable) return;
  if (lookup == LastReadLookup::kMissing) {
    record = JamLastRead();
    record.user_crc = static_cast<uint32_t>(user);
    record.user_id = static_cast<uint32_t>(user);
  }
  record.last_read_msg = static_cast<uint32_t>(value);
  record.high_read_msg = static_cast<uint32_t>(value);
  uint8_t raw[kJamLastReadRecordSize];
  EncodeLastRead(record, raw);
  area_->jlr->Seek(offset);
  area_->jlr->Write(raw, sizeof raw);
}

}  // namespace varkit
