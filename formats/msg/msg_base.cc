#include "formats/msg/msg_base.h"

#include <errno.h>

#include <cstring>
#include <utility>
#include <vector>

#include <varkit/address.h>
#include <varkit/datetime.h>
#include "formats/msg/msg_attributes.h"
#include "formats/msg/msg_lastread.h"
#include "formats/msg/msg_new_file.h"
#include "formats/msg/msg_text_stream.h"
#include <varkit/error_codes.h>
#include "platform/file.h"
#include "platform/path.h"
#include <varkit/platform/failure.h>
#include <varkit/dir_scanner.h>
#include "streams/files.h"
#include <varkit/stream_factories.h>

namespace varkit {
namespace {

constexpr int32_t kTextSizeHint = 65536;
constexpr char kLastReadName[] = "lastread";
// Names tried for a new message's temporary file before giving up: each one
// is taken only when nobody holds it, and nobody can foresee the next.
constexpr int kTemporaryNameTries = 16;

// The base path always ends with a separator, so that a file name can be
// appended to it.
std::string WithSeparator(const std::string& path) {
  if (!path.empty() && (path.back() == '/' || path.back() == '\\')) return path;
  return path + '/';
}

// True when the system takes the names of the base's files under the base
// path: the longest message file name (and temporary name of a new one)
// stands for all of them.  The path is
// never cut to make them fit.
bool NamesFit(const std::string& base_path) {
  return platform::PathFits(base_path + "32767.msg") &&
         platform::PathFits(base_path + kLongestMessageTemporaryName);
}

}  // namespace

MsgBase::MsgBase() = default;

MsgBase::~MsgBase() {
  if (message_file_ != nullptr) CloseMessage();
  Close();
}

// --- The base -------------------------------------------------------------

bool MsgBase::Open(const std::string& path) {
  BeginOpen();
  SetOpened(false);
  ForgetNumbers();
  SetBasePath(WithSeparator(path));
  if (!NamesFit(GetBasePath()) || !DirectoryExists(path)) {
    SetError(kErrMsgWrongPath);
    return false;
  }
  Rescan();
  SetOpened(true);
  return true;
}

bool MsgBase::Create(const std::string& path) {
  BeginCreate();
  SetOpened(false);
  ForgetNumbers();
  SetBasePath(WithSeparator(path));
  if (!NamesFit(GetBasePath())) {
    SetError(kErrMsgWrongPath);
    return false;
  }
  MakePath(GetBasePath());
  // Making the directory reports nothing, so look whether it is there: a
  // path that names a plain file, or one that cannot be made, is no base.
  if (!DirectoryExists(path)) {
    SetError(kErrMsgWrongPath);
    return false;
  }
  Rescan();
  SetOpened(true);
  return true;
}

bool MsgBase::Exists(const std::string& path) { return DirectoryExists(path); }

// The numbers go with the path: kept after it is gone, they would name
// files of the current directory.
bool MsgBase::Close() {
  SetBasePath("");
  SetOpened(false);
  ForgetNumbers();
  return true;
}

void MsgBase::ForgetNumbers() {
  std::memset(presence_, 0, sizeof presence_);
  message_count_ = 0;
  highest_number_ = 0;
  names_.Clear();
  model_.clear();
}

// The one listing of the directory: every plain file "<number>.msg" (any
// case) with a number from 1 to 32767 is a message; the temporary files of
// new messages that stopped runs left are removed, links under their names
// included.  A link that names a plain file is listed as one: opening it
// fails (nothing inside a base is opened through a link), so the walk
// passes over it, and nothing writes or deletes it.  Names and kinds are
// all the listing needs: entries are not looked at one by one.
void MsgBase::Rescan() {
  ForgetNumbers();
  std::unique_ptr<DirScanner> scanner = NewDirScanner();
  if (scanner == nullptr) return;
  constexpr uint32_t kNotAFile = kAttrHidden | kAttrSystem | kAttrVolume | kAttrDirectory;
  std::vector<std::string> leftovers;
  constexpr uint32_t kMask =
      kAttrReadOnly | kAttrArchive | kAttrHidden | kAttrSystem | kScanNamesAndKinds;
  for (bool found = scanner->FindFirst(GetBasePath() + "*.*", kMask);
       found; found = scanner->FindNext()) {
    if ((scanner->Attr & kAttrDirectory) == 0 && IsMessageTemporaryName(scanner->Name)) {
      leftovers.push_back(scanner->Name);
    }
    if ((scanner->Attr & kNotAFile) != 0) continue;
    const int32_t number = MsgFileNames::NumberOfEntry(scanner->Name);
    if (number == 0) continue;
    const bool seen = IsPresent(number);
    names_.Record(number, scanner->Name, seen);
    if (!seen) MarkPresent(number);
    if (number > highest_number_) highest_number_ = number;
  }
  scanner->FindClose();
  // Read only, nothing is removed: another program may still write them.
  if (!IsReadOnly()) RemoveLeftoverTemporaries(GetBasePath(), leftovers);
}

bool MsgBase::IsPresent(int32_t number) const {
  if (number < 1 || number > kMsgHighestNumber) return false;
  return (presence_[number / 8] & (1u << (number % 8))) != 0;
}

void MsgBase::MarkPresent(int32_t number) {
  if (number < 1 || number > kMsgHighestNumber || IsPresent(number)) return;
  presence_[number / 8] = static_cast<uint8_t>(presence_[number / 8] | (1u << (number % 8)));
  ++message_count_;
}

void MsgBase::MarkAbsent(int32_t number) {
  if (!IsPresent(number)) return;
  presence_[number / 8] = static_cast<uint8_t>(presence_[number / 8] & ~(1u << (number % 8)));
  --message_count_;
}

bool MsgBase::MessageExists(int32_t number) { return IsPresent(number); }
int32_t MsgBase::CurrentUid() { return Current(); }
void MsgBase::SeekUid(int32_t uid) { SetCurrent(uid); }
int32_t MsgBase::GetHighest() { return highest_number_; }
int32_t MsgBase::GetCount() { return message_count_; }

std::string MsgBase::MessageFileName(int32_t number) const {
  return base_path_ + names_.NameOf(number);
}

// --- Opening and closing a message ----------------------------------------

std::unique_ptr<Stream> MsgBase::OpenExistingFile(int32_t number, uint32_t mode) {
  const std::string listed = names_.NameOf(number);
  std::unique_ptr<Stream> file = OpenFileStream(GetBasePath() + listed, mode);
  if (file != nullptr && file->Status == kStreamOk) return file;
  // The other spellings are made only when the listed one failed.
  const std::string others[] = {MsgFileNames::LowerName(number), MsgFileNames::UpperName(number)};
  for (size_t i = 0; i < 2; ++i) {
    if (others[i] == listed || (i > 0 && others[i] == others[0])) continue;
    file = OpenFileStream(GetBasePath() + others[i], mode);
    if (file != nullptr && file->Status == kStreamOk) {
      // The file was renamed since the listing: keep its new name.
      names_.Record(number, others[i], false);
      return file;
    }
  }
  return file;
}

bool MsgBase::AttachMessageFile(std::unique_ptr<Stream> file, bool writable, bool text_owed) {
  if (file == nullptr || file->Status != kStreamOk) {
    SetError(kErrMsgStream);
    return false;
  }
  std::unique_ptr<Stream> text = NewMemoryStream(kTextSizeHint);
  if (text == nullptr || text->Status != kStreamOk) {
    SetTextStream(nullptr);
    SetError(kErrMsgStream);
    return false;
  }
  message_file_ = std::move(file);
  if (text_owed) text = std::make_unique<MsgTextStream>(std::move(text), message_file_.get(), this);
  SetTextStream(std::move(text));
  writable_ = writable;
  header_only_ = false;
  return true;
}

bool MsgBase::OpenFileAndHeader(bool text_owed) {
  const int32_t number = Current();
  if (!MessageExists(number)) {
    SetError(kErrMsgNotFound);
    return false;
  }
  if (message_file_ != nullptr) CloseMessage();
  // Read only: a message the caller does not change is never opened for
  // writing (a read-only base is no error until something is to be written).
  if (!AttachMessageFile(OpenExistingFile(number, StreamOpenRead), false, text_owed)) return false;

  // A file shorter than the header is a damaged message: it is passed over,
  // not read as one with an all-zero header.
  message_file_->Seek(0);
  message_file_->Read(stored_header_, kMsgHeaderSize);
  stored_header_known_ = message_file_->Status == kStreamOk;
  if (!stored_header_known_) {
    CloseMessage();
    SetError(kErrMsgShortFile);
    return false;
  }
  DecodeMsgHeader(stored_header_, header_);
  return true;
}

// The text is read when something first looks at it (msg_text_stream.h).
bool MsgBase::OpenMessage() {
  BeginOperation();
  return OpenFileAndHeader(true);
}

bool MsgBase::OpenMessageHeader() {
  BeginOperation();
  if (!OpenFileAndHeader(false)) return false;
  header_only_ = true;
  // The reader borrows the file, positioned just after the header.  The
  // first line is passed over when it is not a kludge line (an AREA line of
  // an echomail message stands there); the next non-kludge line, or the end
  // of the file, ends the kludge lines.
  StreamReaderBase reader(message_file_.get());
  std::unique_ptr<char[]> line(new char[KludgeBufferSize]);
  reader.GetStringZ(line.get(), KludgeBufferSize);
  if (line[0] == 1) PutStringZ(line.get());
  for (;;) {
    reader.GetStringZ(line.get(), KludgeBufferSize);
    if (line[0] != 1) break;
    PutStringZ(line.get());
  }
  return true;
}

bool MsgBase::CloseMessage() {
  if (message_file_ == nullptr) {
    SetError(kErrMsgAlreadyClosed);
    return false;
  }
  // The text may still owe bytes of the file: it goes first.
  SetTextStream(nullptr);
  writer_.reset();
  message_file_.reset();
  writable_ = false;
  header_only_ = false;
  // A new message that was never written whole leaves nothing behind.
  if (!pending_name_.empty()) DeleteFile(GetBasePath() + pending_name_);
  pending_name_.clear();
  return true;
}

// --- Writing ----------------------------------------------------------------

bool MsgBase::MakeWritable() {
  if (writable_) return true;
  // The name is opened anew for writing; it must still hold the file that
  // was read, not one put there since (a link is refused by the open).
  std::unique_ptr<Stream> writer = OpenFileStream(message_file_->Name, StreamOpen);
  if (writer == nullptr || writer->Status != kStreamOk) {
    SetError(kErrMsgStream);
    return false;
  }
  if (!SameFile(*message_file_, *writer)) {
    platform::NoteFailure(message_file_->Name, ESTALE);
    SetError(kErrMsgStream);
    return false;
  }
  writer_ = std::move(writer);
  writable_ = true;
  return true;
}

Stream& MsgBase::Writer() { return writer_ != nullptr ? *writer_ : *message_file_; }

bool MsgBase::FinishWrite() {
  Stream& file = Writer();
  file.Flush();
  if (file.Status != kStreamOk) {
    SetError(kErrMsgStream);
    return false;
  }
  return true;
}

// Only the bytes that differ from the header as stored are written: the
// date mode changes 24 of the 190, and a write that lands only in part
// leaves the others as they were.
bool MsgBase::WriteHeaderOnly() {
  if (!MakeWritable()) return false;
  uint8_t raw[kMsgHeaderSize];
  EncodeMsgHeader(header_, raw);
  size_t first = 0;
  size_t end = kMsgHeaderSize;
  if (stored_header_known_) {
    while (first < end && raw[first] == stored_header_[first]) ++first;
    while (end > first && raw[end - 1] == stored_header_[end - 1]) --end;
  }
  Stream& file = Writer();
  file.Reset();
  if (first < end) {
    file.Seek(static_cast<int32_t>(first));
    file.Write(raw + first, static_cast<uint16_t>(end - first));
  }
  if (!FinishWrite()) return false;
  std::memcpy(stored_header_, raw, sizeof raw);
  stored_header_known_ = true;
  return true;
}

bool MsgBase::WriteMessage() {
  if (!BeginWrite()) return false;
  const bool written = StoreMessage();
  // A new message has its number once Publish gave it its name.
  if (written) SetWrittenNumber(Current());
  return written;
}

bool MsgBase::StoreMessage() {
  if (message_file_ == nullptr) {
    SetError(kErrMsgAlreadyClosed);
    return false;
  }
  // After OpenMessageHeader the text stream lacks the body: writing it
  // would cut the message, so only the header goes back.  A text nobody
  // has looked at is what the file holds: the header is all that changes.
  Stream* text = GetTextStream();
  auto* owed = dynamic_cast<MsgTextStream*>(text);
  if (header_only_ || (owed != nullptr && owed->Owing() && stored_header_known_)) {
    return WriteHeaderOnly();
  }
  // A text that could not be had whole must never be written back.
  if (text == nullptr || (text->Seek(0), text->Status != kStreamOk)) {
    SetError(owed != nullptr && text->Status == kStreamReadShort ? kErrMsgBufferOverflow
                                                                   : kErrMsgStream);
    return false;
  }
  if (!MakeWritable()) return false;
  Stream& file = Writer();
  file.Reset();
  uint8_t raw[kMsgHeaderSize];
  EncodeMsgHeader(header_, raw);
  file.Seek(0);
  file.Write(raw, kMsgHeaderSize);
  text->Seek(0);
  file.CopyFrom(*text, text->GetSize());
  const uint8_t terminator = 0;
  file.Write(&terminator, 1);
  file.Truncate();
  if (!FinishWrite()) return false;
  std::memcpy(stored_header_, raw, sizeof raw);
  stored_header_known_ = true;
  return pending_name_.empty() || Publish();
}

bool MsgBase::Publish() {
  const std::string temporary = GetBasePath() + pending_name_;
  for (int32_t number = Current(); number <= kMsgHighestNumber; ++number) {
    const std::string name = names_.NewName(number);
    switch (RenameToNewName(temporary, GetBasePath() + name)) {
      case platform::RenameResult::kDone:
        pending_name_.clear();
        SetCurrent(number);
        if (number > highest_number_) highest_number_ = number;
        MarkPresent(number);
        names_.Record(number, name, false);
        return true;
      case platform::RenameResult::kNameTaken:
        // Another program made this number since the listing: the next one.
        if (number > highest_number_) highest_number_ = number;
        continue;
      case platform::RenameResult::kFailed:
        break;
    }
    break;
  }
  SetError(kErrMsgStream);
  return false;
}

bool MsgBase::UpdateHeader() {
  if (!BeginWrite()) return false;
  if (message_file_ == nullptr) {
    SetError(kErrMsgAlreadyClosed);
    return false;
  }
  // Unlike WriteMessage, the file's status is not reset first: a file
  // shorter than the header (read as zeros) gets nothing written over what
  // it holds, and the header not stored is reported.
  if (message_file_->Status != kStreamOk || (writer_ != nullptr && writer_->Status != kStreamOk)) {
    SetError(kErrMsgStream);
    return false;
  }
  return WriteHeaderOnly();
}

bool MsgBase::CreateMessage() {
  if (!BeginWrite()) return false;
  const int32_t number = GetHighest() + 1;
  if (!IsOpened()) {
    SetError(kErrMsgWrongPath);
    return false;
  }
  if (number > kMsgHighestNumber) {
    // A file beyond the 16-bit numbers would be seen by no reader.
    SetError(kErrMsgStream);
    return false;
  }
  SetCurrent(number);
  highest_number_ = number;
  if (message_file_ != nullptr) CloseMessage();
  // Written under a temporary name, held locked, until WriteMessage gives
  // it its number whole (msg_new_file.h).
  std::string temporary;
  std::unique_ptr<Stream> file;
  for (int i = 0; i < kTemporaryNameTries; ++i) {
    temporary = NewMessageTemporaryName();
    file = OpenFileStream(GetBasePath() + temporary,
                          StreamCreate | StreamExclusive | StreamDenyWrite);
    if (file != nullptr && file->Status == kStreamOk) break;
    // A name somebody holds is never opened: another one is tried.
    if (platform::KindOf(GetBasePath() + temporary) == platform::EntryKind::kMissing) break;
  }
  const bool made = file != nullptr && file->Status == kStreamOk;
  if (made) ShapeLike(*file, ModelForNewFiles());
  if (!AttachMessageFile(std::move(file), true, false)) {
    if (made) DeleteFile(GetBasePath() + temporary);
    return false;
  }
  pending_name_ = temporary;
  header_ = MsgHeader{};
  stored_header_known_ = false;
  StampNewMessage();
  return true;
}

bool MsgBase::KillMessage() {
  if (!BeginWrite()) return false;
  const int32_t number = Current();
  if (!MessageExists(number)) {
    SetError(kErrMsgNotFound);
    return false;
  }
  // What holds a message's name without being a message file is no
  // message of ours to delete.
  const platform::EntryKind kind = platform::KindOf(MessageFileName(number));
  if (kind != platform::EntryKind::kRegular && kind != platform::EntryKind::kMissing) {
    SetError(kErrMsgNotFound);
    return false;
  }
  if (!DeleteFile(MessageFileName(number))) {
    SetError(kErrMsgStream);
    return false;
  }
  MarkAbsent(number);
  names_.Forget(number);
  return true;
}

// --- Header fields ------------------------------------------------------------

std::string MsgBase::GetFrom() { return ReadTextField(header_.FromName, kMsgNameWidth); }
std::string MsgBase::GetTo() { return ReadTextField(header_.ToName, kMsgNameWidth); }
std::string MsgBase::GetSubject() { return ReadTextField(header_.Subject, kMsgSubjectWidth); }

void MsgBase::SetFrom(const std::string& name) {
  WriteTextField(header_.FromName, kMsgNameWidth, name);
}
void MsgBase::SetTo(const std::string& name) { WriteTextField(header_.ToName, kMsgNameWidth, name); }
void MsgBase::SetSubject(const std::string& subject) {
  WriteTextField(header_.Subject, kMsgSubjectWidth, subject);
}

// Net and node come from the header; the kludge lines may then give zone,
// point and a different net and node.  A zone nobody gave is zone 2.
void MsgBase::GetFromAddress(FtnAddress& addr) {
  ClearAddress(addr);
  addr.net = static_cast<int16_t>(header_.OrigNet);
  addr.node = static_cast<int16_t>(header_.OrigNode);
  if (GetTextStream() != nullptr) MessageBase::GetFromAddress(addr);
  if (addr.zone == 0) addr.zone = 2;
}

void MsgBase::GetToAddress(FtnAddress& addr) {
  ClearAddress(addr);
  addr.net = static_cast<int16_t>(header_.DestNet);
  addr.node = static_cast<int16_t>(header_.DestNode);
  if (GetTextStream() != nullptr) MessageBase::GetToAddress(addr);
  if (addr.zone == 0) addr.zone = 2;
}

void MsgBase::GetFromAndToAddress(FtnAddress& from, FtnAddress& to) {
  ClearAddress(from);
  ClearAddress(to);
  from.net = static_cast<int16_t>(header_.OrigNet);
  from.node = static_cast<int16_t>(header_.OrigNode);
  to.net = static_cast<int16_t>(header_.DestNet);
  to.node = static_cast<int16_t>(header_.DestNode);
  if (GetTextStream() != nullptr) MessageBase::GetFromAndToAddress(from, to);
  if (from.zone == 0) from.zone = 2;
  if (to.zone == 0) to.zone = 2;
}

// Zone and point reach the file only through the kludge lines.
void MsgBase::SetFromAddress(const FtnAddress& addr, bool new_serial) {
  if (GetTextStream() != nullptr) MessageBase::SetFromAddress(addr, new_serial);
  header_.OrigNet = static_cast<uint16_t>(addr.net);
  header_.OrigNode = static_cast<uint16_t>(addr.node);
}

void MsgBase::SetToAddress(const FtnAddress& addr) {
  if (GetTextStream() != nullptr) MessageBase::SetToAddress(addr);
  header_.DestNet = static_cast<uint16_t>(addr.net);
  header_.DestNode = static_cast<uint16_t>(addr.node);
}

void MsgBase::SetFromAndToAddress(const FtnAddress& from, const FtnAddress& to,
                                  bool new_serial) {
  if (GetTextStream() != nullptr) MessageBase::SetFromAndToAddress(from, to, new_serial);
  header_.OrigNet = static_cast<uint16_t>(from.net);
  header_.OrigNode = static_cast<uint16_t>(from.node);
  header_.DestNet = static_cast<uint16_t>(to.net);
  header_.DestNode = static_cast<uint16_t>(to.node);
}

bool MsgBase::GetAttribute(uint32_t mask) {
  const uint16_t bit = MapMsgAttribute(mask);
  return bit != 0 && (header_.Attribute & bit) == bit;
}

void MsgBase::SetAttribute(uint32_t mask, bool on) {
  const uint16_t bit = MapMsgAttribute(mask);
  if (bit == 0) return;
  header_.Attribute = static_cast<uint16_t>(on ? header_.Attribute | bit : header_.Attribute & ~bit);
}

// The date text is what readers show; where it holds no date (another
// program left it empty or garbled), the packed stamp written beside it
// stands in, so that a copy of the message does not get a date of zeros.
void MsgBase::GetWrittenDateTime(MsgDateTime& dt) {
  dt = ParseFtsDate(ReadTextField(header_.DateText, kMsgDateTextWidth));
  if (dt.Month != 0 && dt.Day != 0) return;
  MsgDateTime packed = dt;
  UnpackMsgStamp(header_.DateWritten, packed);
  if (packed.Month != 0 && packed.Day != 0) dt = packed;
}

void MsgBase::GetArrivedDateTime(MsgDateTime& dt) { UnpackMsgStamp(header_.DateArrived, dt); }

void MsgBase::SetWrittenDateTime(const MsgDateTime& dt) {
  WriteTextField(header_.DateText, kMsgDateTextWidth, FormatFtsDate(dt));
  header_.DateWritten = PackMsgStamp(dt);
}

void MsgBase::SetArrivedDateTime(const MsgDateTime& dt) { header_.DateArrived = PackMsgStamp(dt); }

bool MsgBase::GetRead() { return header_.TimesRead != 0; }

void MsgBase::SetRead(bool value) {
  if (!value) {
    header_.TimesRead = 0;
  } else if (header_.TimesRead != 0xFFFF) {  // a read message never turns unread
    ++header_.TimesRead;
  }
}

// --- Lastread -----------------------------------------------------------------

// The lastread file keeps the spelling it has; a new one is lower case, as
// other software on Linux looks for it.
std::string MsgBase::LastReadFileName() {
  std::string name = kLastReadName;
  std::unique_ptr<DirScanner> scanner = NewDirScanner();
  if (scanner != nullptr) {
    bool first = true;
    for (bool found = scanner->FindFirst(GetBasePath() + kLastReadName, kAttrReadOnly | kAttrArchive);
         found; found = scanner->FindNext()) {
      if ((scanner->Attr & kAttrDirectory) != 0) continue;
      if (first || scanner->Name == kLastReadName) name = scanner->Name;
      first = false;
    }
    scanner->FindClose();
  }
  return GetBasePath() + name;
}

int32_t MsgBase::GetLastRead(int32_t user) { return ReadLastRead(LastReadFileName(), user); }

void MsgBase::SetLastRead(int32_t user, int32_t value) {
  if (!BeginWrite()) return;
  WriteLastRead(LastReadFileName(), user, value, ModelForNewFiles());
}

// New files take the permissions of a message file of the base, or of the
// directory where it holds none.
std::string MsgBase::ModelForNewFiles() {
  if (!model_.empty()) return model_;
  for (int32_t number = 1; number <= highest_number_ && model_.empty(); ++number) {
    if (!IsPresent(number)) continue;
    const std::string name = MessageFileName(number);
    if (platform::KindOf(name) == platform::EntryKind::kRegular) model_ = name;
  }
  if (model_.empty()) model_ = GetBasePath();
  return model_;
}

}  // namespace varkit
