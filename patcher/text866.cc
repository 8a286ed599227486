#include "patcher/text866.h"

#include <array>

namespace mendrel {
namespace {

constexpr unsigned char Lower(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
  if (c >= 0x80 && c <= 0x8F) return static_cast<unsigned char>(c + 0x20);  // А..П -> а..п
  if (c >= 0x90 && c <= 0x9F) return static_cast<unsigned char>(c + 0x50);  // Р..Я -> р..я
  if (c == 0xF0) return 0xF1;                                                // Ё -> ё
  return c;
}

// Every byte lowered: the walk lowers every byte of every sender's name.
constexpr std::array<unsigned char, 256> kLower = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = Lower(static_cast<unsigned char>(c));
  return table;
}();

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
  // The same answer as searching LowerText866(name), without the copy: the
  // walk asks this of every message.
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

}  // namespace mendrel
