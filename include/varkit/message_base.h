// The one abstract message base through which every format is used.
//
// The virtual operations below are in their fixed slot order.  Operations
// marked abstract end the program with run-time error 217 when a format does
// not provide them; they are not pure so that StreamReaderBase, which
// provides none of them, can exist.  Operations always go through the
// object's own table, also inside the base (SeekNext asks the format's
// GetHighest and MessageExists, the kludge operations read with ReadText ...).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <varkit/address.h>
#include <varkit/datetime.h>
#include <varkit/stream.h>
#include <varkit/export.h>

VARKIT_PUBLIC_BEGIN
namespace varkit {

// Size of the line buffer used for kludge lines by the base and the formats.
inline constexpr uint16_t KludgeBufferSize = 16384;

// Base type flags.
inline constexpr uint32_t BaseNetmail = 1;
inline constexpr uint32_t BaseEchomail = 2;
inline constexpr uint32_t BaseLocal = 4;

// The library's attribute numbering; each format maps it to its own bits.
inline constexpr uint32_t AttrPrivate = 0x0001;
inline constexpr uint32_t AttrCrash = 0x0002;
inline constexpr uint32_t AttrReceived = 0x0004;
inline constexpr uint32_t AttrSent = 0x0008;
inline constexpr uint32_t AttrFileAttached = 0x0010;
inline constexpr uint32_t AttrInTransit = 0x0020;
inline constexpr uint32_t AttrOrphan = 0x0040;
inline constexpr uint32_t AttrKillSent = 0x0080;
inline constexpr uint32_t AttrLocal = 0x0100;
inline constexpr uint32_t AttrHold = 0x0200;
inline constexpr uint32_t AttrFileRequest = 0x0400;
inline constexpr uint32_t AttrReturnReceiptRequest = 0x0800;
inline constexpr uint32_t AttrIsReturnReceipt = 0x1000;
inline constexpr uint32_t AttrAuditRequest = 0x2000;
inline constexpr uint32_t AttrFileUpdateRequest = 0x4000;

// Why the last failing operation of a handle failed: the library's error
// code and, where the system refused something on the way, the file, its
// errno and whether another process's lock refused it.  FailureText
// (base_id.h) puts it in words.
struct BaseFailure {
  int32_t code = 0;      // 0 while no operation of the handle failed
  std::string path;      // empty when no system refusal came with it
  int error = 0;         // errno of that refusal; 0 when none
  bool locked = false;   // refused by another process's lock
  long lock_holder = 0;  // that process's id, where the lock tells it
};

class MessageBase {
 public:
  MessageBase();
  virtual ~MessageBase();
  MessageBase(const MessageBase&) = delete;
  MessageBase& operator=(const MessageBase&) = delete;

  // Opens the existing base at path, for reading and writing, under the writer's lock.
  virtual bool Open(const std::string& path);                         // abstract
  // Makes a new empty base at path (emptying what is there) and opens it.
  virtual bool Create(const std::string& path);                       // abstract
  // Whether a base of this format is at path.
  virtual bool Exists(const std::string& path);                       // abstract
  // Closes the base, storing what it still holds.
  virtual bool Close();  // abstract; false when what was held could not all be stored
  // Whether a message has this number (never 0).
  virtual bool MessageExists(int32_t number);                         // abstract
  // The number of the current message; 0 when there is none.
  virtual int32_t Current();
  // Makes the lowest message numbered at least number current, or none.
  virtual void Seek(int32_t number);
  // Makes the next message current, or none past the last.
  virtual void SeekNext();
  // Makes the previous message current, or none before the first.
  virtual void SeekPrev();
  // Whether there is a current message.
  virtual bool SeekFound();
  // A bookmark of the current message for SeekUid (Squish: its index position).
  virtual int32_t CurrentUid();                                       // abstract
  // Makes the message of a bookmark current again.
  virtual void SeekUid(int32_t uid);                                  // abstract
  // Reads the current message, header and whole text, into a new text stream.
  virtual bool OpenMessage();                                         // abstract
  // Reads the current message's header and leading kludge lines only.
  virtual bool OpenMessageHeader();                                   // abstract
  // Releases the open message and its text stream.
  virtual bool CloseMessage();                                        // abstract
  // The upper bound of the message numbers (what it is differs by format).
  virtual int32_t GetHighest();                                       // abstract
  // The number of messages in the base.
  virtual int32_t GetCount();                                         // abstract
  // The sender's name.
  virtual std::string GetFrom();                                      // abstract
  // The recipient's name.
  virtual std::string GetTo();                                        // abstract
  // The subject.
  virtual std::string GetSubject();                                   // abstract
  // The sender's address, from the header and the kludge lines.
  virtual void GetFromAddress(FtnAddress& addr);
  // The recipient's address, from the header and the kludge lines.
  virtual void GetToAddress(FtnAddress& addr);
  // Both addresses at once.
  virtual void GetFromAndToAddress(FtnAddress& from, FtnAddress& to);
  // Sets the sender's name.
  virtual void SetFrom(const std::string& name);                      // abstract
  // Sets the recipient's name.
  virtual void SetTo(const std::string& name);                        // abstract
  // Sets the subject.
  virtual void SetSubject(const std::string& subject);                // abstract
  // Sets the sender's address (netmail: INTL, FMPT; new_serial: a MSGID).
  virtual void SetFromAddress(const FtnAddress& addr, bool new_serial);
  // Sets the recipient's address (netmail: INTL, TOPT).
  virtual void SetToAddress(const FtnAddress& addr);
  // Sets both addresses.
  virtual void SetFromAndToAddress(const FtnAddress& from, const FtnAddress& to,
                                   bool new_serial);
  // Reads the next text line into a zero-terminated buffer.
  virtual void GetStringZ(char* buffer, uint16_t capacity);
  // Reads the next text line.
  virtual std::string GetString();
  // Writes a zero-terminated line at the text position, ended by CR.
  virtual void PutStringZ(const char* line);
  // Writes a line at the text position, ended by CR.
  virtual void PutString(const std::string& line);
  // Whether the text position is at the end of the text.
  virtual bool EndOfText();
  // Moves the text position.
  virtual void SetTextPos(int32_t position);
  // The text position.
  virtual int32_t GetTextPos();
  // The size of the text.
  virtual int32_t GetTextSize();
  // Cuts the text at the text position.
  virtual void TruncateText();
  // Reads bytes of the text at the text position.
  virtual void ReadText(void* buffer, uint16_t count);
  // Writes bytes into the text at the text position.
  virtual void WriteText(const void* buffer, uint16_t count);
  // Whether the attribute of the mask (one Attr* value) is set.
  virtual bool GetAttribute(uint32_t mask);                           // abstract
  // Sets or clears the attribute of the mask.
  virtual void SetAttribute(uint32_t mask, bool on);                  // abstract
  // The date the message was written.
  virtual void GetWrittenDateTime(MsgDateTime& dt);                   // abstract
  // The date the message arrived.
  virtual void GetArrivedDateTime(MsgDateTime& dt);                   // abstract
  // Sets the written date.
  virtual void SetWrittenDateTime(const MsgDateTime& dt);             // abstract
  // Sets the arrival date.
  virtual void SetArrivedDateTime(const MsgDateTime& dt);             // abstract
  // Stores the open or new message, header and text.
  virtual bool WriteMessage();                                        // abstract
  // Rewrites only the fixed header of the open message.
  virtual bool UpdateHeader();                                        // abstract
  // Finds the first kludge line beginning with name; copies it into buffer.
  virtual bool FindKludgeZ(const char* name, char* buffer, uint16_t capacity);
  // The first kludge line beginning with name.
  virtual bool GetKludge(const std::string& name, std::string& line);
  // Replaces the first kludge line beginning with name, or adds line.
  virtual void SetKludgeZ(const char* name, const char* line);
  // Replaces the first kludge line beginning with name, or adds line.
  virtual void SetKludge(const std::string& name, const std::string& line);
  // Removes the first kludge line beginning with name.
  virtual void DeleteKludgeZ(const char* name);
  // Removes the first kludge line beginning with name.
  virtual void DeleteKludge(const std::string& name);
  // Adds a kludge line after the leading ones.
  virtual void AddKludgeZ(const char* line);
  // Adds a kludge line after the leading ones.
  virtual void AddKludge(const std::string& line);
  // The text stream of the open message; the base keeps owning it.
  virtual Stream* GetTextStream();
  // Sets or clears base flags (BaseNetmail, BaseEchomail, BaseLocal).
  virtual void SetBaseFlag(uint32_t mask, bool on);
  // Whether every flag of the mask is set.
  virtual bool GetBaseFlag(uint32_t mask);
  // Takes the sender's address from one kludge line (MSGID, INTL, FMPT).
  virtual void ParseOrigAddressKludge(const std::string& line, FtnAddress& addr);
  // Takes the recipient's address from one kludge line (INTL, TOPT).
  virtual void ParseDestAddressKludge(const std::string& line, FtnAddress& addr);
  // Starts a new message with an empty text, dated now; it becomes the open one.
  virtual bool CreateMessage();                                       // abstract
  // Deletes the current message.
  virtual bool KillMessage();                                         // abstract
  // The lastread pointer of a user.
  virtual int32_t GetLastRead(int32_t user);                          // abstract
  // Sets the lastread pointer of a user.
  virtual void SetLastRead(int32_t user, int32_t value);              // abstract
  // Sets the base type: 0 netmail, 1 echomail, 2 local.
  virtual void SetBaseType(uint8_t kind);
  // Writes the origin line of an echomail message.
  virtual void PutOrigin(const FtnAddress& addr, const std::string& text);
  // The text position where the leading kludge lines end.
  virtual int32_t GetKludgesEnd();
  // Takes ownership; destroys the stream held before.  nullptr releases it.
  virtual void SetTextStream(std::unique_ptr<Stream> stream);
  // Records a failure's code (and the thread's record of the system's refusal).
  virtual void SetError(int32_t code);
  // The code of the last failure; 0 when none happened.
  virtual int32_t GetError();
  // Marks the base open or closed (the formats' Open, Create and Close).
  virtual void SetOpened(bool value);
  // Whether the base is open.
  virtual bool IsOpened();
  // Makes number current without looking at it.
  virtual void SetCurrent(int32_t number);
  // Stores the base's path.
  virtual void SetBasePath(const std::string& path);
  // The base's path.
  virtual std::string GetBasePath();
  // Whether the open message counts as read.
  virtual bool GetRead();
  // Marks the open message read or unread.
  virtual void SetRead(bool value);

  // Reads the clock once and sets both the written and the arrived date.
  void StampNewMessage();
  // The next line whole, whatever its length, by the rules of GetStringZ
  // (which cuts a line at its buffer): what copies a text line by line
  // without losing a byte of it.
  std::string GetLine();
  // True when the open message could not be read whole: some of what is
  // stored for it (a subfield, a part of its text) is not in what it reads
  // as, so a copy made of it would lack that.
  virtual bool ReadInPart();
  // Reading as stored: a message read while this is on reads as the base
  // stores it, with no control line made up for it and its addresses as
  // stored.  (Otherwise JAM, for one, makes MSGID, INTL, FMPT and TOPT lines
  // from the addresses of its header, with a new serial where it stores no
  // MSGID.)  For listings and other readers that show a base; off by
  // default.  Formats that store what they read make no difference.
  void SetReadAsStored(bool on) { read_as_stored_ = on; }
  bool ReadAsStored() const { return read_as_stored_; }

  // --- Additions for callers.  None is a virtual operation, so the slot
  // order above stays as it is. ---

  // Opens an existing base for reading only: the files are opened for
  // reading under the reader's lock, nothing is created, mended or changed,
  // no write permission is needed.  Every operation that would write
  // (CreateMessage, WriteMessage, UpdateHeader, KillMessage, SetLastRead)
  // fails with kErrReadOnly.
  bool OpenReadOnly(const std::string& path);
  // Opens the base at path or, only where none of its files exists, creates
  // it.  A base that is there but cannot be opened (a file missing, locked,
  // damaged) is never emptied: the open fails with its error.
  bool OpenOrCreate(const std::string& path);
  // Whether the base was opened with OpenReadOnly.
  bool IsReadOnly() const { return read_only_; }
  // The number under which the last successful WriteMessage stored its
  // message (what Seek and MessageExists take); 0 before any.
  int32_t WrittenNumber() const { return written_number_; }
  // The last failure of an operation of this handle; the handle keeps it
  // until the next failure, and no global record needs clearing before.
  const BaseFailure& LastFailure() const { return failure_; }

 protected:
  // The formats call these at the start of their operations: the record of
  // the system's refusals is cleared, so that a failure carries exactly what
  // the failing operation met.  BeginOpen also takes the mode OpenReadOnly
  // asked for and answers whether it is read-only; BeginWrite answers false
  // (with kErrReadOnly) on a read-only base.
  void BeginOperation();
  bool BeginOpen();
  void BeginCreate();
  bool BeginWrite();
  void SetWrittenNumber(int32_t number) { written_number_ = number; }
  // Whether any file of a base exists at path: OpenOrCreate creates only
  // where this is false.  Each format answers for its own files.
  virtual bool AnyFileExists(const std::string& path);

  // Gives up the text stream without destroying it (StreamReaderBase).
  Stream* ReleaseTextStream() { return text_stream_.release(); }

  int32_t found_line_start_ = 0;
  int32_t found_line_end_ = 0;
  int32_t error_code_ = 0;
  bool opened_ = false;
  uint32_t base_flags_ = 0;
  int32_t current_number_ = 0;
  std::unique_ptr<Stream> text_stream_;
  std::string base_path_;
  bool read_as_stored_ = false;

 private:
  bool read_only_ = false;
  bool read_only_requested_ = false;
  int32_t written_number_ = 0;
  BaseFailure failure_;
};

// Lends the line reader and the kludge operations to any stream.  The stream
// stays with whoever made it: destroying the adapter does not destroy it.
class StreamReaderBase : public MessageBase {
 public:
  explicit StreamReaderBase(Stream* stream);
  ~StreamReaderBase() override;
};

}  // namespace varkit
VARKIT_PUBLIC_END
