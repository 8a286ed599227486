// The on-disk names of the message files of one *.MSG directory.
//
// A message file is "<number>.msg" in any letter case; Linux keeps the case
// its writer chose, and other FidoNet software there opens its own spelling
// only.  The names are learnt once, from the one listing of the directory
// made when the base is opened, so that opening a message never has to list
// the directory again, however many messages a walk visits.  Most
// directories spell every file the same way; only the numbers whose file
// name differs from the plain spelling cost memory.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <string>

namespace varkit {

inline constexpr int32_t kMsgHighestNumber = 32767;

class MsgFileNames {
 public:
  void Clear();

  // The number a directory entry stands for: the part of its name before the
  // first '.' read as a 16-bit number greater than 0, with "msg" in any case
  // as the whole rest of the name.  0 for any other entry.
  static int32_t NumberOfEntry(const std::string& entry_name);

  // Records that the file of message number is named name.  When the number
  // already has a file (seen_before: two files in different spelling), the
  // plainer spelling is kept: "7.msg" before "7.MSG" before "7.Msg" before
  // "007.MSG".
  void Record(int32_t number, const std::string& name, bool seen_before);
  void Forget(int32_t number);

  // Name of the recorded file of the number (the plain lower-case spelling
  // when none was recorded).
  std::string NameOf(int32_t number) const;
  // Name for a new file of the number: the extension spelt as most of the
  // directory's message files spell it, lower case when as many or more of
  // them use lower case, or when there are none.
  std::string NewName(int32_t number) const;

  // The number's name in lower and in upper case.
  static std::string LowerName(int32_t number);
  static std::string UpperName(int32_t number);

 private:
  // How plainly a name spells its number: 0 is the best.
  static int Rank(int32_t number, const std::string& name);

  std::bitset<kMsgHighestNumber + 1> upper_;  // file is "<n>.MSG"
  std::map<int32_t, std::string> other_;      // any other spelling
  int32_t lower_count_ = 0;
  int32_t upper_count_ = 0;
};

}  // namespace varkit
