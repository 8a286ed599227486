/*
 * Builds a tree of Json values from text by recursive descent. Value looks at the first character
 * past the blanks, picks a branch and calls itself for members and elements, while strings go
 * through String and Char. The methods share one cursor, p_, and one flag, ok_, which Parse raises
 * and the first failing step clears. Parse does not rewind the cursor.
 */
#include "support/fixture_json.h"

#include <cstdlib>
#include <sstream>
#include <utility>

namespace testing_support {

const Json& Json::operator[](const std::string& key) const {
  // One shared null, so the returned reference outlives the call and lookups can be chained
  // through a missing field.
  static const Json none;
  auto it = fields.find(key);
  return it == fields.end() ? none : it->second;
}

bool JsonParser::Parse(Json& out) {
  ok_ = true;
  Value(out);
  Blanks();
  return ok_;
}

std::vector<Json> JsonParser::ParseLines(const std::string& text) {
  std::vector<Json> values;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    Json v;
    JsonParser(line).Parse(v);
    values.push_back(std::move(v));
  }
  return values;
}

void JsonParser::Blanks() {
  while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) {
    ++p_;
  }
}

bool JsonParser::Take(char c) {
  Blanks();
  if (p_ < s_.size() && s_[p_] == c) {
    ++p_;
    return true;
  }
  return false;
}

void JsonParser::Value(Json& v) {
  Blanks();
  if (p_ >= s_.size()) {
    ok_ = false;
    return;
  }
  const char c = s_[p_];
  if (c == '{') {
    v.kind = Json::kObject;
    ++p_;
    // The empty object is settled here because the loop insists on a key, which also makes a comma
    // before the closing brace an error.
    if (Take('}')) return;
    do {
      Json key;
      Blanks();
      String(key);
      if (!Take(':')) {
        ok_ = false;
        return;
      }
      Value(v.fields[key.text]);
    } while (ok_ && Take(','));
    if (!Take('}')) ok_ = false;
  } else if (c == '[') {
    v.kind = Json::kArray;
    ++p_;
    if (Take(']')) return;
    do {
      // The element is parsed in place; deeper calls grow only its own items, so the reference
      // stays good.
      v.items.emplace_back();
      Value(v.items.back());
    } while (ok_ && Take(','));
    if (!Take(']')) ok_ = false;
  } else if (c == '"') {
    String(v);
  } else if (s_.compare(p_, 4, "true") == 0) {
    v.kind = Json::kBool;
    v.boolean = true;
    p_ += 4;
  } else if (s_.compare(p_, 5, "false") == 0) {
    v.kind = Json::kBool;
    p_ += 5;
  } else if (s_.compare(p_, 4, "null") == 0) {
    p_ += 4;
  } else {
    v.kind = Json::kNumber;
    char* end = nullptr;
    v.number = std::strtod(s_.c_str() + p_, &end);
    // strtod that consumes nothing leaves end at the start, which is how any unknown token is
    // rejected.
    if (end == s_.c_str() + p_) ok_ = false;
    p_ = static_cast<size_t>(end - s_.c_str());
  }
}

void JsonParser::Char(Json& v, uint32_t code) {
  if (code > 0xFF) v.bytes = false;
  v.text.push_back(static_cast<char>(code & 0xFF));
}

uint32_t JsonParser::Hex4() {
  if (p_ + 4 > s_.size()) {
    ok_ = false;
    return 0;
  }
  const uint32_t code = static_cast<uint32_t>(std::strtoul(s_.substr(p_, 4).c_str(), nullptr, 16));
  p_ += 4;
  return code;
}

void JsonParser::String(Json& v) {
  v.kind = Json::kString;
  if (p_ >= s_.size() || s_[p_] != '"') {
    ok_ = false;
    return;
  }
  ++p_;
  while (p_ < s_.size() && s_[p_] != '"') {
    const unsigned char c = static_cast<unsigned char>(s_[p_++]);
    if (c == '\\' && p_ < s_.size()) {
      const char e = s_[p_++];
      switch (e) {
        case 'n': Char(v, '\n'); break;
        case 'r': Char(v, '\r'); break;
        case 't': Char(v, '\t'); break;
        case 'b': Char(v, '\b'); break;
        case 'f': Char(v, '\f'); break;
        case 'u': Char(v, Hex4()); break;
        default: Char(v, static_cast<unsigned char>(e)); break;
      }
    } else if (c < 0x80) {
      Char(v, c);
    } else {
      // A UTF-8 sequence.
      int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      // The mask keeps the payload bits of the lead byte: for C3 A9, more is 1, the mask 0x1F
      // gives 3, and 3 << 6 | 0x29 is 0xE9, one byte of text.
      uint32_t code = c & (0x3F >> more);
      while (more-- > 0 && p_ < s_.size()) {
        code = code << 6 | (static_cast<unsigned char>(s_[p_++]) & 0x3F);
      }
      Char(v, code);
    }
  }
  if (p_ >= s_.size()) ok_ = false;
  // After an unterminated string this leaves p_ one past the end, so the other methods test it
  // with < or >=, not equality.
  ++p_;
}

}  // namespace testing_support
