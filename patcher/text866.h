// The patcher's own string routines: code page 866 lower-casing, right
// alignment, and the test whether a name is the robot's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace mendrel {

// The robot whose mail the program mends.
inline constexpr char kRobotName[] = "fileserver";

// LowerChar866 of every byte.
extern const std::array<unsigned char, 256> kLower866;

unsigned char LowerChar866(unsigned char c);
std::string LowerText866(const std::string& s);
void LowerInPlace866(std::string& s);
std::string PadLeftWith(const std::string& s, char fill, unsigned width);
std::string PadLeft(const std::string& s, unsigned width);
// True when the lower-cased name contains the robot's name anywhere.
bool IsRobotName(const std::string& name);
// True when the lower-cased name contains lower_part (lower-case already)
// anywhere.
bool NameContains(const std::string& name, const std::string& lower_part);

// NameContains for one part asked of many names: the walks ask it of every
// message.  It looks at the byte that ends each place the part could stand
// and moves on past places that byte rules out, so a name without the part
// is mostly passed in a step or two.
class NameMatcher {
 public:
  explicit NameMatcher(const std::string& lower_part);
  // Inline, and the rest apart: the places up to the first whose last byte
  // matches cost no more than this loop, and most names have none.
  bool FoundIn(const std::string& name) const {
    const size_t length = part_.size();
    if (length == 0) return true;
    if (name.size() < length) return false;
    const unsigned char* text = reinterpret_cast<const unsigned char*>(name.data());
    const unsigned char last = static_cast<unsigned char>(part_[length - 1]);
    const size_t last_start = name.size() - length;
    for (size_t start = 0; start <= last_start; start += step_[text[start + length - 1]]) {
      if (kLower866[text[start + length - 1]] != last) continue;
      // The robot's own names mostly end the search here.
      if (in_two_words_ && InTwoWordsAt(text + start)) return true;
      return FoundFrom(text, start, last_start);
    }
    return false;
  }

 private:
  // Eight bytes of a place compared at once: byte k of the place matches
  // when (byte | or_bits byte k) is byte k of `is`.
  struct Bytes8 {
    uint64_t or_bits = 0;
    uint64_t is = 0;
  };
  static uint64_t Word(const unsigned char* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
  }
  // The search from the first place whose last byte matches.
  bool FoundFrom(const unsigned char* text, size_t start, size_t last_start) const;
  // Whether a part compared as two words stands at `place`; out of line
  // and without a loop, so that it saves no registers.
  bool InTwoWordsAt(const unsigned char* place) const;
  bool StandsAt(const unsigned char* place) const;

  std::string part_;
  // For every byte as the name holds it: how far the next place may start
  // when that byte ends the place looked at.
  std::array<unsigned char, 256> step_{};
  // Whether a part of 8 to 16 bytes is compared as its first and its last
  // eight bytes: where each of its bytes is matched by one byte, or by two
  // a bit apart (a letter and its capital, but not р..я, whose capitals lie
  // further off).
  bool in_two_words_ = false;
  Bytes8 head_;
  Bytes8 tail_;
};

}  // namespace mendrel
