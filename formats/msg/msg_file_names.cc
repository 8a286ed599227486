/*
 * Learns how each message file's name is spelt and gives that spelling back later. Record keeps
 * only the exceptions, in upper_ and other_, so a number found in neither reads as the plain
 * lower-case name. The two counts serve NewName alone, and Clear resets everything before a
 * directory is learnt afresh.
 */
#include "formats/msg/msg_file_names.h"

#include <varkit/strings.h>

namespace varkit {
namespace {

bool IsMsgExtension(const std::string& ext) {
  if (ext.size() != 3) return false;
  return LowerChar(ext[0]) == 'm' && LowerChar(ext[1]) == 's' && LowerChar(ext[2]) == 'g';
}

}  // namespace

void MsgFileNames::Clear() {
  upper_.reset();
  other_.clear();
  lower_count_ = 0;
  upper_count_ = 0;
}

int32_t MsgFileNames::NumberOfEntry(const std::string& entry_name) {
  // The split is at the first dot, so "7.msg.msg" leaves "msg.msg" as the extension and gives 0.
  const size_t dot = entry_name.find('.');
  if (dot == std::string::npos || !IsMsgExtension(entry_name.substr(dot + 1))) return 0;
  int16_t value = 0;
  if (!TryStrToInt(entry_name.substr(0, dot), value) || value <= 0) return 0;
  return value;
}

std::string MsgFileNames::LowerName(int32_t number) { return IntToStr(number) + ".msg"; }
std::string MsgFileNames::UpperName(int32_t number) { return IntToStr(number) + ".MSG"; }

int MsgFileNames::Rank(int32_t number, const std::string& name) {
  if (name == LowerName(number)) return 0;
  if (name == UpperName(number)) return 1;
  if (name.size() == LowerName(number).size() &&
      name.compare(0, name.find('.'), IntToStr(number)) == 0)
    return 2;
  return 3;
}

void MsgFileNames::Record(int32_t number, const std::string& name, bool seen_before) {
  if (number < 1 || number > kMsgHighestNumber) return;
  const int rank = Rank(number, name);
  if (rank == 0) ++lower_count_;
  if (rank == 1) ++upper_count_;
  // NameOf answers "7.msg" even when nothing is recorded, which would beat a first "7.MSG";
  // seen_before prevents that. With 7.MSG recorded, a later 7.msg (rank 0 against 1) goes on and
  // clears the bit; in the reverse order the call returns here.
  if (seen_before && Rank(number, NameOf(number)) <= rank) return;
  upper_.reset(number);
  other_.erase(number);
  if (rank == 1) {
    upper_.set(number);
  } else if (rank != 0) {
    other_[number] = name;
  }
}

void MsgFileNames::Forget(int32_t number) {
  if (number < 1 || number > kMsgHighestNumber) return;
  upper_.reset(number);
  other_.erase(number);
}

std::string MsgFileNames::NameOf(int32_t number) const {
  if (number >= 1 && number <= kMsgHighestNumber) {
    if (upper_.test(number)) return UpperName(number);
    auto it = other_.find(number);
    if (it != other_.end()) return it->second;
  }
  return LowerName(number);
}

std::string MsgFileNames::NewName(int32_t number) const {
  return upper_count_ > lower_count_ ? UpperName(number) : LowerName(number);
}

}  // namespace varkit
