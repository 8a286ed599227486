// The *.MSG message base: a directory holding one file per message, named
// after its number, each a 190-byte header (msg_header.h), the text and a
// zero byte.  The text of an open message is the file's text bytes
// unchanged, in the base's memory text stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/msg/msg_file_names.h"
#include "formats/msg/msg_header.h"
#include <varkit/base_id.h>
#include <varkit/message_base.h>
#include <varkit/stream.h>

namespace varkit {

class MsgBase : public MessageBase {
 public:
  MsgBase();
  ~MsgBase() override;

  bool Open(const std::string& path) override;
  bool Create(const std::string& path) override;
  bool Exists(const std::string& path) override;
  bool Close() override;
  bool MessageExists(int32_t number) override;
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
  void SetFromAddress(const FtnAddress& addr, bool new_serial) override;
  void SetToAddress(const FtnAddress& addr) override;
  void SetFromAndToAddress(const FtnAddress& from, const FtnAddress& to,
                           bool new_serial) override;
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

  // Full name of the file that holds (or would hold) message number.
  std::string MessageFileName(int32_t number) const;

 private:
  // WriteMessage's work, once the base is known to be writable.
  bool StoreMessage();
  // Bits of the numbers present: bit n mod 8 of byte n div 8.
  static constexpr size_t kPresenceBytes = 7680;

  void Rescan();
  void ForgetNumbers();
  bool IsPresent(int32_t number) const;
  void MarkPresent(int32_t number);
  void MarkAbsent(int32_t number);
  // Opens the file of message number with the mode, trying the name
  // recorded for it, then its plain lower- and upper-case names.
  std::unique_ptr<Stream> OpenExistingFile(int32_t number, uint32_t mode);
  // Makes the open message's file the given one, with a new text stream:
  // empty, or owing the file's text (msg_text_stream.h); false (with the
  // error recorded) when either is unusable.
  bool AttachMessageFile(std::unique_ptr<Stream> file, bool writable, bool text_owed);
  // Steps shared by OpenMessage and OpenMessageHeader: the file opened for
  // reading, a new text stream set, the header read.  False (error code
  // set) when no message could be opened.
  bool OpenFileAndHeader(bool text_owed);
  // Opens the message's file for writing too, once; false (error recorded)
  // when it cannot be, or its name holds another file by now.
  bool MakeWritable();
  // The stream writes go through.
  Stream& Writer();
  // Flushes the file; false (error recorded) when any write failed.
  bool FinishWrite();
  // Writes the bytes of the header that differ from those stored.
  bool WriteHeaderOnly();
  // The file or directory whose permissions new files take.
  std::string ModelForNewFiles();
  // Gives the written new message its number: the one it was created with,
  // or the next free one should another program have taken that.
  bool Publish();
  std::string LastReadFileName();

  uint8_t presence_[kPresenceBytes] = {};
  int32_t message_count_ = 0;
  int32_t highest_number_ = 0;
  // The open message's file, opened for reading; writer_ the same file
  // opened for writing, once something is written (the file itself for a
  // new message, which is created for both).
  std::unique_ptr<Stream> message_file_;
  std::unique_ptr<Stream> writer_;
  bool writable_ = false;
  MsgHeader header_;
  // The header bytes as the file holds them, when it holds a whole header.
  uint8_t stored_header_[kMsgHeaderSize] = {};
  bool stored_header_known_ = false;
  std::string model_;
  // Set while the open message's text stream holds only its leading kludge
  // lines (OpenMessageHeader): the file's text must then not be replaced.
  bool header_only_ = false;
  MsgFileNames names_;
  // The temporary name of the open new message until it is written whole;
  // empty otherwise.
  std::string pending_name_;
};

}  // namespace varkit
