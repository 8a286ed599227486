#include "patcher/text866.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace mendrel {
namespace {

constexpr unsigned char Lower(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
  if (c >= 0x80 && c <= 0x8F) return static_cast<unsigned char>(c + 0x20);  // А..П -> а..п
  if (c >= 0x90 && c <= 0x9F) return static_cast<unsigned char>(c + 0x50);  // Р..Я -> р..я
  if (c == 0xF0) return 0xF1;                                                // Ё -> ё
  return c;
}

}  // namespace

// A table: the walks lower every byte of every name they look at.
constexpr std::array<unsigned char, 256> kLower866 = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = Lower(static_cast<unsigned char>(c));
  return table;
}();

namespace {
// Shorter in the routines below.
constexpr const std::array<unsigned char, 256>& kLower = kLower866;
}  // namespace

unsigned char LowerChar866(unsigned char c) { return kLower[c]; }

void LowerInPlace866(std::string& s) {
  for (char& c : s) c = static_cast<char>(LowerChar866(static_cast<unsigned char>(c)));
}

std::string LowerText866(const std::string& s) {
  std::string lower = s;
  LowerInPlace866(lower);
  return lower;
}

std::string PadLeftWith(const std::string& s, char fill, unsigned width) {
  if (s.size() >= width) return s;
  return std::string(width - s.size(), fill) + s;
}

std::string PadLeft(const std::string& s, unsigned width) { return PadLeftWith(s, ' ', width); }

bool IsRobotName(const std::string& name) { return NameContains(name, kRobotName); }

bool NameContains(const std::string& name, const std::string& lower_part) {
  // The same answer as searching LowerText866(name), without the copy.
  const size_t length = lower_part.size();
  if (length == 0) return true;
  if (name.size() < length) return false;
  const unsigned char* text = reinterpret_cast<const unsigned char*>(name.data());
  const unsigned char* part = reinterpret_cast<const unsigned char*>(lower_part.data());
  const unsigned char first = part[0];
  const size_t last_start = name.size() - length;
  for (size_t start = 0; start <= last_start; ++start) {
    if (kLower[text[start]] != first) continue;
    size_t k = 1;
    while (k < length && kLower[text[start + k]] == part[k]) ++k;
    if (k == length) return true;
  }
  return false;
}

namespace {

// The bytes that lower to a byte: how many, and the first two of them.
struct Preimage {
  int count = 0;
  int bytes[2] = {-1, -1};
};

constexpr std::array<Preimage, 256> kPreimages = [] {
  std::array<Preimage, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    Preimage& of = table[kLower[byte]];
    if (of.count < 2) of.bytes[of.count] = byte;
    ++of.count;
  }
  return table;
}();

}  // namespace

// Made once a walk: a pass over the part and one over the byte values.
NameMatcher::NameMatcher(const std::string& lower_part) : part_(lower_part) {
  const size_t length = part_.size();
  const unsigned char* part = reinterpret_cast<const unsigned char*>(part_.data());
  // By lowered byte: its last place in the part, its end left out; a byte
  // the part does not hold lets the next place start behind it.  A shorter
  // step only looks at more places.
  std::array<unsigned char, 256> step_of_lower;
  step_of_lower.fill(static_cast<unsigned char>(std::min<size_t>(length, 255)));
  for (size_t k = 0; k + 1 < length; ++k) {
    step_of_lower[part[k]] = static_cast<unsigned char>(std::min<size_t>(length - 1 - k, 255));
  }
  for (int byte = 0; byte < 256; ++byte) step_[byte] = step_of_lower[kLower[byte]];
  if (length < 8 || length > 16) return;
  unsigned char or_bits[16] = {};
  unsigned char is[16] = {};
  for (size_t k = 0; k < length; ++k) {
    const Preimage& matches = kPreimages[part[k]];
    const unsigned apart =
        matches.count == 2 ? unsigned(matches.bytes[0] ^ matches.bytes[1]) : 0;
    if (matches.count == 0 || matches.count > 2 || (apart & (apart - 1)) != 0) return;
    or_bits[k] = static_cast<unsigned char>(apart);
    is[k] = static_cast<unsigned char>(matches.bytes[0] | static_cast<int>(apart));
  }
  head_ = Bytes8{Word(or_bits), Word(is)};
  tail_ = Bytes8{Word(or_bits + length - 8), Word(is + length - 8)};
  in_two_words_ = true;
}

bool NameMatcher::InTwoWordsAt(const unsigned char* place) const {
  return (Word(place) | head_.or_bits) == head_.is &&
         (Word(place + part_.size() - 8) | tail_.or_bits) == tail_.is;
}

// Whether the part stands at `place`.
[[gnu::always_inline]] inline bool NameMatcher::StandsAt(const unsigned char* place) const {
  const size_t length = part_.size();
  if (in_two_words_) return InTwoWordsAt(place);
  const unsigned char* part = reinterpret_cast<const unsigned char*>(part_.data());
  for (size_t k = 0; k < length; ++k) {
    if (kLower[place[k]] != part[k]) return false;
  }
  return true;
}

bool NameMatcher::FoundFrom(const unsigned char* text, size_t start, size_t last_start) const {
  const size_t length = part_.size();
  const unsigned char last = static_cast<unsigned char>(part_[length - 1]);
  for (; start <= last_start; start += step_[text[start + length - 1]]) {
    if (kLower[text[start + length - 1]] == last && StandsAt(text + start)) return true;
  }
  return false;
}

}  // namespace mendrel
