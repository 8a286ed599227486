/*
 * Turns four-part network addresses into text and back, and orders them. Parsing tries a strict
 * reader for the full form first, which writes its result only on success. Other text goes to a
 * general reading that picks the fields to fill from the separators present and writes them
 * straight into the caller's address. Fields the text does not name therefore keep their earlier
 * values and act as defaults.
 */
#include <varkit/address.h>

#include <varkit/strings.h>

namespace varkit {

void ClearAddress(FtnAddress& a) { a = FtnAddress{}; }

// The first differing part decides, zone before net, node and point, so 2:5020/1 sorts before
// 2:5020/1.3 (point 0 against 3).
int32_t CompareAddress(const FtnAddress& a, const FtnAddress& b) {
  const int16_t left[] = {a.zone, a.net, a.node, a.point};
  const int16_t right[] = {b.zone, b.net, b.node, b.point};
  for (int i = 0; i < 4; ++i) {
    if (left[i] < right[i]) return -1;
    if (left[i] > right[i]) return 1;
  }
  return 0;
}

std::string FormatAddress3D(const FtnAddress& a) {
  return IntToStr(a.zone) + ":" + IntToStr(a.net) + "/" + IntToStr(a.node);
}

std::string FormatAddress4D(const FtnAddress& a) {
  return FormatAddress3D(a) + "." + IntToStr(a.point);
}

std::string FormatAddress(const FtnAddress& a) {
  return a.point != 0 ? FormatAddress4D(a) : FormatAddress3D(a);
}

namespace {

struct Part {
  int16_t* field;
  std::string word;
};

// Reads the parts in order; the first that is not a number becomes 0 and
// leaves the rest as they were.
template <size_t N>
bool ReadParts(Part (&parts)[N]) {
  for (Part& p : parts) {
    // The number goes straight into the caller's address, so parts read before a failure stay
    // changed even though the result is false.
    if (!TryStrToInt(p.word, *p.field)) return false;
  }
  return true;
}

// The common form zone:net/node or zone:net/node.point, each part of one
// to four digits, maybe with a domain behind '@': read directly, with the
// result the general reading below gives it.  False for any other text.
bool ParseCommonAddress(const std::string& text, FtnAddress& a) {
  const size_t at = text.find('@');
  const size_t n = at == std::string::npos ? text.size() : at;
  static constexpr char kSeparators[] = {':', '/', '.'};
  int16_t parts[4] = {0, 0, 0, 0};
  size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    const size_t start = i;
    int value = 0;
    // A fifth digit is taken only so that the length test below can refuse the part; four digits,
    // at most 9999, fit int16_t.
    while (i < n && i - start < 5 && text[i] >= '0' && text[i] <= '9') {
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    if (i == start || i - start > 4) return false;
    parts[part] = static_cast<int16_t>(value);
    if (i == n) {
      // The text may end after the node or the point, but not sooner: 2:5020 is left to the
      // general reading. Without a point, a.point becomes 0.
      if (part < 2) return false;
      a.zone = parts[0];
      a.net = parts[1];
      a.node = parts[2];
      a.point = parts[3];
      return true;
    }
    // Testing for part 3 first keeps the index inside the three separators.
    if (part == 3 || text[i] != kSeparators[part]) return false;
    ++i;
  }
  return false;
}

}  // namespace

bool ParseAddress(const std::string& input, FtnAddress& a) {
  if (ParseCommonAddress(input, a)) return true;
  if (input.empty()) return false;
  std::string text = input;
  // Dropped before the form is chosen, so "/12" is read as a node, not as net/node.
  if (text[0] == '/') text.erase(0, 1);
  size_t at = text.find('@');
  if (at != std::string::npos) text.resize(at);  // the domain is not kept
  if (text.empty()) return false;

  const bool has_colon = text.find(':') != std::string::npos;
  const bool has_slash = text.find('/') != std::string::npos;
  if (has_colon && has_slash) {
    const DelimiterSet d = Delimiters("./:");
    Part parts[] = {{&a.zone, ExtractWord(1, text, d)},
                    {&a.net, ExtractWord(2, text, d)},
                    {&a.node, ExtractWord(3, text, d)},
                    {&a.point, ExtractWord(4, text, d)}};
    return ReadParts(parts);
  }
  if (has_colon) {
    const DelimiterSet d = Delimiters("./:");
    Part parts[] = {{&a.zone, ExtractWord(1, text, d)}, {&a.net, ExtractWord(2, text, d)}};
    return ReadParts(parts);
  }
  if (has_slash) {
    const DelimiterSet d = Delimiters("./");
    Part parts[] = {{&a.net, ExtractWord(1, text, Delimiters("/"))},
                    {&a.node, ExtractWord(2, text, d)},
                    {&a.point, ExtractWord(3, text, d)}};
    return ReadParts(parts);
  }
  // Sets the point alone: ".7" keeps the caller's zone, net and node.
  if (text[0] == '.') {
    Part parts[] = {{&a.point, text.substr(1)}};
    return ReadParts(parts);
  }
  const DelimiterSet d = Delimiters(".");
  Part parts[] = {{&a.node, ExtractWord(1, text, d)}, {&a.point, ExtractWord(2, text, d)}};
  return ReadParts(parts);
}

}  // namespace varkit
