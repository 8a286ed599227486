// A small reader for the JSON files that come with the fixture bases (their
// listings, manifests and the messages handed to their writers).  Strings
// there are byte strings: each character U+0000..U+00FF stands for one byte.
// A string holding a character above U+00FF is no byte string; its `bytes`
// flag is then false and its text is not to be compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testing_support {

struct Json {
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool boolean = false;
  double number = 0;
  std::string text;   // kString: the bytes
  bool bytes = true;  // kString: every character was U+0000..U+00FF
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  // A missing field reads as null.
  const Json& operator[](const std::string& key) const;
  const Json& operator[](size_t i) const { return items.at(i); }
  bool Has(const std::string& key) const { return fields.count(key) != 0; }
};

class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : s_(text) {}

  // False on malformed input.
  bool Parse(Json& out);
  // One value per line (the listings are written as JSON lines); blank lines
  // are passed over.
  static std::vector<Json> ParseLines(const std::string& text);

 private:
  void Blanks();
  bool Take(char c);
  void Value(Json& v);
  void Char(Json& v, uint32_t code);
  uint32_t Hex4();
  void String(Json& v);

  std::string s_;
  size_t p_ = 0;
  bool ok_ = true;
};

}  // namespace testing_support
