// What a JAM message stores that writing it back as it reads would not give
// back: subfields of kinds that reading shows nowhere (a gateway's or an
// editor's own), and subfields of the kinds it shows one value of (names,
// subject, addresses) that hold another value (a repeat that the one shown
// overrides) or another form of it (an address the writer would store in
// its own form).  No name, field or line of the text carries them, so they
// travel beside the message as the bytes they are stored as, and reach a
// rewrite or a copy in another JAM area (or the same) byte for byte.
// Nothing here is looked at while a message is only read.
#include <cstring>
#include <string>
#include <string_view>

#include "common/coding.h"
#include "formats/jam/jam_base.h"

namespace varkit {
namespace {

// One subfield laid out again: its head as stored but for a damaged
// length, which becomes that of the data the area holds.
void LayOut(std::string& out, const JamSubfieldReader& fields) {
  const std::string_view data = fields.Data();
  uint8_t head[kJamSubfieldHeadSize];
  std::memcpy(head, fields.Head(), 4);  // LoID and HiID as stored
  EncodeFixed32(head + 4, static_cast<uint32_t>(data.size()));
  out.append(reinterpret_cast<const char*>(head), sizeof head).append(data);
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint32_t Size(const std::string& s) { return static_cast<uint32_t>(s.size()); }

bool IsList(uint16_t id) { return id == kJamEnclosedFile || id == kJamEnclosedFreq; }

}  // namespace

// The kinds the writer makes one subfield of, by id; -1 for the others.
int JamBase::MadeKind(uint16_t id) {
  switch (id) {
    case kJamSenderName: return kMadeFrom;
    case kJamOAddress: return kMadeOrig;
    case kJamReceiverName: return kMadeTo;
    case kJamDAddress: return kMadeDest;
    case kJamSubject: return kMadeSubject;
    default: return -1;
  }
}

JamBase::ShownFields JamBase::ShownBy(const uint8_t* area, uint32_t limit, uint32_t attribute) {
  ShownFields shown;
  HeldText to;
  HeldText subject;
  ReadRest(area, limit, attribute, to, subject);
  shown.to = to.Copy();
  shown.subject = subject.Copy();
  AddressesIn(area, limit, shown.orig, shown.dest);
  uint16_t id = 0;
  std::string_view data;
  JamSubfieldReader fields(area, limit);
  while (fields.Next(id, data)) {
    switch (id) {
      case kJamSenderName:  // the last one is the sender
        shown.from.assign(data);
        shown.has_from = true;
        break;
      case kJamReceiverName: shown.has_to = true; break;
      case kJamSubject: shown.has_subject = true; break;
      case kJamOAddress: shown.has_orig = true; break;
      case kJamDAddress: shown.has_dest = true; break;
      default:
        if (IsList(id) && JamSubfieldShown(id, attribute)) shown.has_subject = true;
        break;
    }
  }
  return shown;
}

bool JamBase::StoredExtras(std::string& subfields) const {
  subfields.clear();
  if (!HasText()) return false;
  if (carrying_extras_) {
    subfields = carried_extras_;
    return true;
  }
  if (new_message_) return true;
  const uint8_t* area = subfields_;
  const uint32_t attribute = header_.attribute;
  const ShownFields shown = ShownBy(area, subfield_limit_, attribute);
  // The subfield the writer makes of each kind it makes one of, from the
  // values as read.
  const std::string made[kMadeKinds] = {
      shown.from, FormatAddress4D(shown.orig), shown.to,
      FormatAddress4D(CompareAddress(shown.dest, FtnAddress{}) == 0 ? shown.orig : shown.dest),
      shown.subject};
  // A name or an address is carried with every other of its kind unless
  // the one stored is just the one the writer makes: the writer takes the
  // last of them for the value shown (MakeFront).  A subject is carried
  // where it holds another value than the one shown, whatever its head:
  // the subject shown is the one the caller sees and replaces, and a copy
  // never carries the subject it splits (an enclosure list under its bit
  // is that subject too, and never carried).
  bool whole_kind[kMadeKinds] = {};
  int count[kMadeKinds] = {};
  uint16_t id = 0;
  std::string_view data;
  JamSubfieldReader kinds(area, subfield_limit_);
  while (kinds.Next(id, data)) {
    const int k = MadeKind(id);
    if (k < 0 || k == kMadeSubject) continue;
    ++count[k];
    whole_kind[k] = whole_kind[k] || count[k] > 1 || DecodeFixed16(kinds.Head() + 2) != 0 ||
                    data != made[k];
  }
  JamSubfieldReader fields(area, subfield_limit_);
  while (fields.Next(id, data)) {
    const int k = MadeKind(id);
    const bool carried = k == kMadeSubject ? data != made[k]
                         : k >= 0          ? whole_kind[k]
                                           : !JamSubfieldShown(id, attribute);
    if (carried) LayOut(subfields, fields);
  }
  return true;
}

bool JamBase::OnlyOtherForms(const std::string& extras) const {
  if (carrying_extras_ || new_message_) return extras.empty();
  const ShownFields shown =
      ShownBy(subfields_, subfield_limit_, header_.attribute);
  uint16_t id = 0;
  std::string_view data;
  JamSubfieldReader fields(Bytes(extras), Size(extras));
  while (fields.Next(id, data)) {
    FtnAddress address;
    switch (MadeKind(id)) {
      case kMadeFrom:
        if (data != shown.from) return false;
        break;
      case kMadeTo:
        if (data != shown.to) return false;
        break;
      case kMadeOrig:
      case kMadeDest:
        if (!ParseAddress(std::string(data), address) ||
            CompareAddress(address, id == kJamOAddress ? shown.orig : shown.dest) != 0) {
          return false;
        }
        break;
      default: return false;
    }
  }
  return true;
}

bool JamBase::CarryExtras(std::string subfields) {
  if (!HasText()) return false;
  carried_extras_ = std::move(subfields);
  carrying_extras_ = true;
  return true;
}

std::string JamBase::ExtrasToStore() const {
  std::string extras;
  StoredExtras(extras);
  // An enclosure list this message's attribute bits make its subject is
  // written from the subject; the carried one would stand beside it.
  std::string out;
  uint16_t id = 0;
  JamSubfieldReader fields(Bytes(extras), Size(extras));
  while (fields.NextId(id)) {
    if (!IsList(id) || !JamSubfieldShown(id, header_.attribute)) LayOut(out, fields);
  }
  return out;
}

std::string JamBase::MakeFront(const MadeValues& values, bool own[kMadeKinds]) const {
  const std::string extras = ExtrasToStore();
  const ShownFields kept = ShownBy(Bytes(extras), Size(extras), header_.attribute);
  const bool has[kMadeKinds] = {kept.has_from, kept.has_orig, kept.has_to, kept.has_dest,
                                kept.has_subject};
  const bool reads[kMadeKinds] = {
      kept.from == values.from, CompareAddress(kept.orig, values.orig) == 0,
      kept.to == values.to, CompareAddress(kept.dest, values.dest) == 0,
      kept.subject == values.subject};
  // Of a name or an address kept whole, the last one is the value read: a
  // value set since takes its place.
  bool replaced[kMadeKinds] = {};
  for (int k = 0; k < kMadeKinds; ++k) {
    own[k] = !has[k] || !reads[k];
    replaced[k] = has[k] && !reads[k] && k != kMadeSubject;
  }
  // No subject is stored as none, unless a kept one would read instead.
  if (!has[kMadeSubject]) own[kMadeSubject] = !values.subject.empty();
  if (!(replaced[0] || replaced[1] || replaced[2] || replaced[3])) return extras;
  int left[kMadeKinds] = {};  // of each kind, those still to come
  uint16_t id = 0;
  JamSubfieldReader count(Bytes(extras), Size(extras));
  while (count.NextId(id)) {
    if (MadeKind(id) >= 0) ++left[MadeKind(id)];
  }
  std::string front;
  JamSubfieldReader fields(Bytes(extras), Size(extras));
  while (fields.NextId(id)) {
    const int k = MadeKind(id);
    if (k >= 0 && --left[k] == 0 && replaced[k]) continue;
    LayOut(front, fields);
  }
  return front;
}

}  // namespace varkit
