// Sender and recipient addresses as they travel in the text of a message:
//   ^AMSGID: <address> <serial>          sender (point only when not 0)
//   ^AINTL <recipient 3D> <sender 3D>    netmail: zone, net, node of both
//   ^AFMPT <point>                       netmail: sender point
//   ^ATOPT <point>                       netmail: recipient point
// Words are separated by single blanks; word 1 is the ^A keyword itself.
#include <string>

#include <varkit/address.h>
#include <varkit/datetime.h>
#include <varkit/strings.h>
#include <varkit/message_base.h>
#include "msgbase/msgid_line.h"

namespace varkit {
namespace {

// Names matched as line prefixes (case matters).
const char kMsgIdName[] = "\x01" "MSGID:";
const char kIntlName[] = "\x01" "INTL";
const char kFmptName[] = "\x01" "FMPT";
const char kToptName[] = "\x01" "TOPT";

bool StartsWith(const std::string& line, const char* prefix) {
  return line.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

std::string Word(uint8_t n, const std::string& line) {
  return ExtractWord(n, line, Delimiters(" "));
}

// The first line of the text that begins with `name`, whole.
bool FindWholeLine(MessageBase& base, const char* name, std::string& line) {
  base.SetTextPos(0);
  while (!base.EndOfText()) {
    const int32_t p = base.GetTextPos();
    line = base.GetLine();
    if (StartsWith(line, name)) return true;
    if (base.GetTextPos() == p) break;  // a reader that cannot advance
  }
  line.clear();
  return false;
}

}  // namespace

// The base's scans do not clear the address: parts that no line carries keep
// what the caller put there.  They read the lines through the object's own
// GetString, so a format or a caller replacing it is heard.  Every line of
// the text that begins with ^A counts, body included, in text order, so
// later lines overwrite earlier.

void MessageBase::GetFromAddress(FtnAddress& addr) {
  SetTextPos(0);
  while (!EndOfText()) {
    const int32_t p = GetTextPos();
    const std::string line = GetString();  // the object's own
    if (!line.empty() && line[0] == 1) ParseOrigAddressKludge(line, addr);
    if (GetTextPos() == p) break;  // a reader that cannot advance
  }
}

void MessageBase::GetToAddress(FtnAddress& addr) {
  SetTextPos(0);
  while (!EndOfText()) {
    const int32_t p = GetTextPos();
    const std::string line = GetString();
    if (!line.empty() && line[0] == 1) ParseDestAddressKludge(line, addr);
    if (GetTextPos() == p) break;
  }
}

void MessageBase::GetFromAndToAddress(FtnAddress& from, FtnAddress& to) {
  SetTextPos(0);
  while (!EndOfText()) {
    const int32_t p = GetTextPos();
    const std::string line = GetString();
    if (!line.empty() && line[0] == 1) {
      ParseOrigAddressKludge(line, from);
      ParseDestAddressKludge(line, to);
    }
    if (GetTextPos() == p) break;
  }
}

// MSGID gives the whole sender address, point included; INTL gives zone,
// net and node but never the point; FMPT gives the point.  The results of
// the parsers are not looked at: a malformed part is left as they leave it.
void MessageBase::ParseOrigAddressKludge(const std::string& line, FtnAddress& addr) {
  if (StartsWith(line, kMsgIdName)) ParseAddress(Word(2, line), addr);
  if (StartsWith(line, kIntlName)) {
    const int16_t point = addr.point;
    ParseAddress(Word(3, line), addr);
    addr.point = point;
  } else if (StartsWith(line, kFmptName)) {
    TryStrToInt(Word(2, line), addr.point);
  }
}

void MessageBase::ParseDestAddressKludge(const std::string& line, FtnAddress& addr) {
  if (StartsWith(line, kIntlName)) {
    const int16_t point = addr.point;
    ParseAddress(Word(2, line), addr);
    addr.point = point;
  } else if (StartsWith(line, kToptName)) {
    TryStrToInt(Word(2, line), addr.point);
  }
}

// Writes the MSGID line (keeping the serial of an existing one, and all that
// follows it on the line, unless a new serial is asked for) and, for
// netmail, the INTL and FMPT lines.
void MessageBase::SetFromAddress(const FtnAddress& addr, bool new_serial) {
  std::string serial;
  std::string found;
  if (!new_serial && FindWholeLine(*this, kMsgIdName, found)) {
    serial = MsgIdTail(found);
  } else {
    serial = NewSerial();
  }
  SetKludge(kMsgIdName, std::string("\x01" "MSGID: ") + FormatAddress(addr) + " " + serial);

  if (!GetBaseFlag(BaseNetmail)) return;
  FtnAddress to;
  ClearAddress(to);
  GetToAddress(to);  // the format's reading: the recipient as the text says now
  SetKludge(kIntlName,
            std::string("\x01" "INTL ") + FormatAddress3D(to) + " " + FormatAddress3D(addr));
  if (addr.point == 0) {
    DeleteKludge(kFmptName);
  } else {
    SetKludge(kFmptName, std::string("\x01" "FMPT ") + IntToStr(addr.point));
  }
}

// Netmail only: the INTL line (with the sender read back from the text) and
// the TOPT line.  Other bases keep their text untouched.
void MessageBase::SetToAddress(const FtnAddress& addr) {
  if (!GetBaseFlag(BaseNetmail)) return;
  FtnAddress from;
  ClearAddress(from);
  GetFromAddress(from);
  SetKludge(kIntlName,
            std::string("\x01" "INTL ") + FormatAddress3D(addr) + " " + FormatAddress3D(from));
  if (addr.point == 0) {
    DeleteKludge(kToptName);
  } else {
    SetKludge(kToptName, std::string("\x01" "TOPT ") + IntToStr(addr.point));
  }
}

// On netmail the INTL line is written twice: first with the old recipient,
// then with the new one and the sender just written.
void MessageBase::SetFromAndToAddress(const FtnAddress& from, const FtnAddress& to,
                                      bool new_serial) {
  SetFromAddress(from, new_serial);
  SetToAddress(to);
}

}  // namespace varkit
