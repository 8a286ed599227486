// Reads the expected.json listings of the fixture areas: one flat JSON
// object a line, whose values are numbers, byte strings (each character
// U+0000..U+00FF one byte), arrays of byte strings, or literals (numbers,
// null) kept as their text.
#pragma once

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace varkit::squish_test {

struct ListingEntry {
  std::map<std::string, std::string> text;  // strings, and numbers as their text
  std::map<std::string, std::vector<std::string>> lists;
};

class ListingParser {
 public:
  explicit ListingParser(const std::string& line) : s_(line) {}

  bool Parse(ListingEntry& e) {
    if (!Eat('{')) return false;
    while (ok_ && !Eat('}')) {
      std::string key = String();
      if (!Eat(':')) return false;
      Blanks();
      if (Peek() == '[') {
        Eat('[');
        std::vector<std::string>& list = e.lists[key];
        while (ok_ && !Eat(']')) {
          list.push_back(String());
          Eat(',');
        }
      } else if (Peek() == '"') {
        e.text[key] = String();
      } else {
        // A number, true, false or null: kept as its text.
        std::string token;
        while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ' ') token += s_[i_++];
        e.text[key] = token;
      }
      Eat(',');
    }
    return ok_;
  }

 private:
  void Blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  char Peek() { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool Eat(char c) {
    Blanks();
    if (Peek() != c) return false;
    ++i_;
    return true;
  }
  std::string String() {
    std::string out;
    if (!Eat('"')) {
      ok_ = false;
      return out;
    }
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      char e = s_[i_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': {
          unsigned long v = std::strtoul(s_.substr(i_, 4).c_str(), nullptr, 16);
          i_ += 4;
          if (v > 0xFF) ok_ = false;  // no byte string
          out += static_cast<char>(v);
          break;
        }
        default: out += e; break;
      }
    }
    ++i_;
    return out;
  }

  const std::string& s_;
  size_t i_ = 0;
  bool ok_ = true;
};

inline std::vector<ListingEntry> ReadListing(const std::string& text) {
  std::vector<ListingEntry> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    ListingEntry e;
    if (ListingParser(line).Parse(e)) out.push_back(e);
  }
  return out;
}

}  // namespace varkit::squish_test
