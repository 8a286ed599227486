// Subfields of kinds that reading shows nowhere: a gateway's or an editor's
// own.  No name, field or line of the text carries them, so they travel
// beside the message as the bytes they are stored as, and reach a copy in
// another JAM area (or the same) byte for byte.  Nothing here is looked at
// while a message is only read.
#include <string>
#include <string_view>

#include "common/coding.h"
#include "formats/jam/jam_base.h"

namespace varkit {
namespace {

// The subfields of `area` (`limit` bytes) that a message with these
// attribute bits shows nowhere, laid out again: each head as stored but for
// a damaged length, which becomes that of the data the area holds.
std::string Unshown(const uint8_t* area, uint32_t limit, uint32_t attribute) {
  std::string out;
  uint16_t id = 0;
  JamSubfieldReader fields(area, limit);
  while (fields.NextId(id)) {
    if (JamSubfieldShown(id, attribute)) continue;
    const std::string_view data = fields.Data();
    const uint8_t* head = fields.Head();
    uint8_t laid[kJamSubfieldHeadSize];
    EncodeFixed16(laid, id);
    EncodeFixed16(laid + 2, DecodeFixed16(head + 2));  // HiID as stored
    EncodeFixed32(laid + 4, static_cast<uint32_t>(data.size()));
    out.append(reinterpret_cast<const char*>(laid), sizeof laid).append(data);
  }
  return out;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

}  // namespace

bool JamBase::StoredExtras(std::string& subfields) const {
  subfields.clear();
  if (!text_pending_ && text_stream_ == nullptr) return false;
  if (carrying_extras_) {
    subfields = carried_extras_;
  } else if (!new_message_) {
    subfields = Unshown(raw_ + kJamMessageHeaderSize, subfield_limit_, header_.attribute);
  }
  return true;
}

bool JamBase::CarryExtras(std::string subfields) {
  if (!text_pending_ && text_stream_ == nullptr) return false;
  carried_extras_ = std::move(subfields);
  carrying_extras_ = true;
  return true;
}

std::string JamBase::ExtrasToStore() const {
  std::string extras;
  StoredExtras(extras);
  // An enclosure list this message's attribute bits make its subject is
  // written from the subject; the carried one would stand beside it.
  return Unshown(Bytes(extras), static_cast<uint32_t>(extras.size()), header_.attribute);
}

}  // namespace varkit
