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

class MessageBase {
 public:
  MessageBase();
  virtual ~MessageBase();
  MessageBase(const MessageBase&) = delete;
  MessageBase& operator=(const MessageBase&) = delete;

  virtual bool Open(const std::string& path);                         // abstract
  virtual bool Create(const std::string& path);                       // abstract
  virtual bool Exists(const std::string& path);                       // abstract
  virtual void Close();                                               // abstract
  virtual bool MessageExists(int32_t number);                         // abstract
  virtual int32_t Current();
  virtual void Seek(int32_t number);
  virtual void SeekNext();
  virtual void SeekPrev();
  virtual bool SeekFound();
  virtual int32_t CurrentUid();                                       // abstract
  virtual void SeekUid(int32_t uid);                                  // abstract
  virtual bool OpenMessage();                                         // abstract
  virtual bool OpenMessageHeader();                                   // abstract
  virtual bool CloseMessage();                                        // abstract
  virtual int32_t GetHighest();                                       // abstract
  virtual int32_t GetCount();                                         // abstract
  virtual std::string GetFrom();                                      // abstract
  virtual std::string GetTo();                                        // abstract
  virtual std::string GetSubject();                                   // abstract
  virtual void GetFromAddress(FtnAddress& addr);
  virtual void GetToAddress(FtnAddress& addr);
  virtual void GetFromAndToAddress(FtnAddress& from, FtnAddress& to);
  virtual void SetFrom(const std::string& name);                      // abstract
  virtual void SetTo(const std::string& name);                        // abstract
  virtual void SetSubject(const std::string& subject);                // abstract
  virtual void SetFromAddress(const FtnAddress& addr, bool new_serial);
  virtual void SetToAddress(const FtnAddress& addr);
  virtual void SetFromAndToAddress(const FtnAddress& from, const FtnAddress& to,
                                   bool new_serial);
  virtual void GetStringZ(char* buffer, uint16_t capacity);
  virtual std::string GetString();
  virtual void PutStringZ(const char* line);
  virtual void PutString(const std::string& line);
  virtual bool EndOfText();
  virtual void SetTextPos(int32_t position);
  virtual int32_t GetTextPos();
  virtual int32_t GetTextSize();
  virtual void TruncateText();
  virtual void ReadText(void* buffer, uint16_t count);
  virtual void WriteText(const void* buffer, uint16_t count);
  virtual bool GetAttribute(uint32_t mask);                           // abstract
  virtual void SetAttribute(uint32_t mask, bool on);                  // abstract
  virtual void GetWrittenDateTime(MsgDateTime& dt);                   // abstract
  virtual void GetArrivedDateTime(MsgDateTime& dt);                   // abstract
  virtual void SetWrittenDateTime(const MsgDateTime& dt);             // abstract
  virtual void SetArrivedDateTime(const MsgDateTime& dt);             // abstract
  virtual bool WriteMessage();                                        // abstract
  virtual bool UpdateHeader();                                        // abstract
  virtual bool FindKludgeZ(const char* name, char* buffer, uint16_t capacity);
  virtual bool GetKludge(const std::string& name, std::string& line);
  virtual void SetKludgeZ(const char* name, const char* line);
  virtual void SetKludge(const std::string& name, const std::string& line);
  virtual void DeleteKludgeZ(const char* name);
  virtual void DeleteKludge(const std::string& name);
  virtual void AddKludgeZ(const char* line);
  virtual void AddKludge(const std::string& line);
  virtual Stream* GetTextStream();
  virtual void SetBaseFlag(uint32_t mask, bool on);
  virtual bool GetBaseFlag(uint32_t mask);
  virtual void ParseOrigAddressKludge(const std::string& line, FtnAddress& addr);
  virtual void ParseDestAddressKludge(const std::string& line, FtnAddress& addr);
  virtual bool CreateMessage();                                       // abstract
  virtual bool KillMessage();                                         // abstract
  virtual int32_t GetLastRead(int32_t user);                          // abstract
  virtual void SetLastRead(int32_t user, int32_t value);              // abstract
  virtual void SetBaseType(uint8_t kind);
  virtual void PutOrigin(const FtnAddress& addr, const std::string& text);
  virtual int32_t GetKludgesEnd();
  // Takes ownership; destroys the stream held before.  nullptr releases it.
  virtual void SetTextStream(std::unique_ptr<Stream> stream);
  virtual void SetError(int32_t code);
  virtual int32_t GetError();
  virtual void SetOpened(bool value);
  virtual bool IsOpened();
  virtual void SetCurrent(int32_t number);
  virtual void SetBasePath(const std::string& path);
  virtual std::string GetBasePath();
  virtual bool GetRead();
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

 protected:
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
