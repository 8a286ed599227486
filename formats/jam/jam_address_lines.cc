#include "formats/jam/jam_address_lines.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <varkit/datetime.h>
#include <varkit/strings.h>
#include "msgbase/msgid_line.h"

namespace varkit {
namespace {

// The names the kludge operations look for, matched as line prefixes.
constexpr std::string_view kMsgIdName = "\x01" "MSGID:";
constexpr std::string_view kIntlName = "\x01" "INTL";
constexpr std::string_view kFmptName = "\x01" "FMPT";
constexpr std::string_view kToptName = "\x01" "TOPT";

enum Kind : uint8_t { kOther, kMsgId, kIntl, kFmpt, kTopt };

bool HasPrefix(std::string_view line, std::string_view name) {
  return line.size() >= name.size() && std::memcmp(line.data(), name.data(), name.size()) == 0;
}

// Which of the names the bytes begin with (they begin with 1).
Kind KindOf(std::string_view line) {
  if (line.size() < 5) return kOther;
  switch (line[1]) {
    case 'M': return HasPrefix(line, kMsgIdName) ? kMsgId : kOther;
    case 'I': return HasPrefix(line, kIntlName) ? kIntl : kOther;
    case 'F': return HasPrefix(line, kFmptName) ? kFmpt : kOther;
    case 'T': return HasPrefix(line, kToptName) ? kTopt : kOther;
    default: return kOther;
  }
}

// Longer blocks are left to the kludge operations.
constexpr size_t kMaxBlockLines = 64;

// The address scans read a line into a buffer of 256 bytes: what they parse
// is the line cut to that.
constexpr size_t kScanReadLength = 255;

bool IsLineEnd(char b) { return b == '\r' || b == '\n' || b == 0; }

// The leading kludge lines, without their CR, each with the name it begins
// with.  Lines put in by Set refer to strings of the caller, which outlive
// the block.
class KludgeBlock {
 public:
  bool Add(std::string_view line) {
    if (count_ == kMaxBlockLines) return false;
    kinds_[count_] = KindOf(line);
    lines_[count_++] = line;
    return true;
  }
  size_t Count() const { return count_; }
  std::string_view Line(size_t i) const { return lines_[i]; }
  Kind KindAt(size_t i) const { return kinds_[i]; }

  // The first line that begins with the name, or Count().
  size_t Find(Kind kind) const {
    size_t i = 0;
    while (i < count_ && kinds_[i] != kind) ++i;
    return i;
  }
  // SetKludge: replaces the first line beginning with the name, or adds
  // the line at the end of the block.  At most four lines are ever added,
  // for which the arrays keep room.
  void Set(Kind kind, std::string_view line) {
    const size_t i = Find(kind);
    if (i == count_) ++count_;
    kinds_[i] = kind;
    lines_[i] = line;
  }
  // DeleteKludge: removes the first line beginning with the name.
  void Delete(Kind kind) {
    const size_t i = Find(kind);
    if (i == count_) return;
    for (size_t k = i + 1; k < count_; ++k) {
      lines_[k - 1] = lines_[k];
      kinds_[k - 1] = kinds_[k];
    }
    --count_;
  }

 private:
  std::array<std::string_view, kMaxBlockLines + 4> lines_;
  std::array<Kind, kMaxBlockLines + 4> kinds_;
  size_t count_ = 0;
};

// IntToStr and the address formats, appended without temporaries.
void AppendInt(std::string& out, int32_t value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

void Append3D(std::string& out, const FtnAddress& a) {
  AppendInt(out, a.zone);
  out += ':';
  AppendInt(out, a.net);
  out += '/';
  AppendInt(out, a.node);
}

void AppendAddress(std::string& out, const FtnAddress& a) {
  Append3D(out, a);
  if (a.point == 0) return;
  out += '.';
  AppendInt(out, a.point);
}

std::string IntlLine(const FtnAddress& to, const FtnAddress& from) {
  std::string line = "\x01" "INTL ";
  Append3D(line, to);
  line += ' ';
  Append3D(line, from);
  return line;
}

std::string PointLine(const char* name, int16_t point) {
  std::string line = name;
  AppendInt(line, point);
  return line;
}

}  // namespace

bool RebuildAddressLines(MessageBase& base, const std::string& text, const FtnAddress& orig,
                         const FtnAddress& dest, std::string& out) {
  const bool netmail = base.GetBaseFlag(BaseNetmail);
  if (orig.zone == 0 && (dest.zone == 0 || !netmail)) {
    out = text;  // neither step changes anything
    return true;
  }

  const char* bytes = text.data();
  const size_t size = text.size();
  KludgeBlock block;
  size_t pos = 0;
  while (pos < size && bytes[pos] == 1) {
    size_t end = pos;
    while (end < size && !IsLineEnd(bytes[end])) ++end;
    if (end == size || bytes[end] != '\r') return false;
    if (end + 1 < size && bytes[end + 1] == '\n') return false;
    if (!block.Add(std::string_view(bytes + pos, end - pos))) return false;
    pos = end + 1;
  }
  // A text that does not begin with a kludge line puts added lines after
  // the first kludge line anywhere in it; one without any kludge line gets
  // them on top, as a block of its own.
  // (An LF that begins the text would join the line end of the first line
  // put on top: that is left to the kludge operations too.)
  if (block.Count() == 0 && (text.find('\x01') != std::string::npos ||
                             (!text.empty() && text[0] == '\n'))) {
    return false;
  }
  const std::string_view rest(bytes + pos, size - pos);
  for (size_t at = rest.find('\x01'); at != std::string_view::npos; at = rest.find('\x01', at + 1)) {
    if (KindOf(rest.substr(at)) != kOther) return false;
  }

  // The address parsers of the base react only to lines that begin with
  // one of the names: the others need not be made into strings.
  auto scan = [&](auto&& parse) {
    for (size_t i = 0; i < block.Count(); ++i) {
      if (block.KindAt(i) != kOther) parse(std::string(block.Line(i).substr(0, kScanReadLength)));
    }
  };

  std::string msgid, intl_from, intl_to, fmpt, topt;
  if (orig.zone != 0) {
    const size_t found = block.Find(kMsgId);
    const std::string serial =
        found < block.Count() ? MsgIdTail(block.Line(found)) : NewSerial();
    msgid = "\x01" "MSGID: ";
    AppendAddress(msgid, orig);
    msgid += ' ';
    msgid += serial;
    block.Set(kMsgId, msgid);
    if (netmail) {
      FtnAddress to;
      ClearAddress(to);
      scan([&](const std::string& line) { base.ParseDestAddressKludge(line, to); });
      intl_from = IntlLine(to, orig);
      block.Set(kIntl, intl_from);
      if (orig.point == 0) {
        block.Delete(kFmpt);
      } else {
        fmpt = PointLine("\x01" "FMPT ", orig.point);
        block.Set(kFmpt, fmpt);
      }
    }
  }
  if (dest.zone != 0 && netmail) {
    FtnAddress from;
    ClearAddress(from);
    scan([&](const std::string& line) { base.ParseOrigAddressKludge(line, from); });
    intl_to = IntlLine(dest, from);
    block.Set(kIntl, intl_to);
    if (dest.point == 0) {
      block.Delete(kTopt);
    } else {
      topt = PointLine("\x01" "TOPT ", dest.point);
      block.Set(kTopt, topt);
    }
  }

  size_t length = rest.size() + 1;
  for (size_t i = 0; i < block.Count(); ++i) length += block.Line(i).size() + 1;
  out.clear();
  out.reserve(length);
  for (size_t i = 0; i < block.Count(); ++i) {
    out += block.Line(i);
    out += '\r';
  }
  out += rest;
  return true;
}

}  // namespace varkit
