// Number text, word splitting, length-prefixed versus zero-terminated
// strings, lower-casing, CRC-32 and hexadecimal.
//
// The library's strings are std::string values that hold at most 255 bytes
// (the length-prefixed strings of the formats); every operation that makes
// one from longer input cuts it, see CutToShort.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <varkit/export.h>

VARKIT_PUBLIC_BEGIN
namespace varkit {

inline constexpr size_t kMaxShortString = 255;

// The first 255 bytes of s.
std::string CutToShort(std::string s);

using DelimiterSet = std::bitset<256>;
// The set of the bytes of chars.
DelimiterSet Delimiters(const char* chars);

// The value in signed decimal.
std::string IntToStr(int32_t value);
// The number a text gives (decimal or $hex, low 16 bits kept; empty: 0); false
// when it is no number.
bool TryStrToInt(const std::string& text, int16_t& value);
// TryStrToInt, with 0 where the text gives no number.
void StrToInt(const std::string& text, int16_t& value);
// The n-th word (from 1), or empty text.
std::string ExtractWord(uint8_t n, const std::string& text, const DelimiterSet& delimiters);

// Copies the text and a zero byte (length + 1 bytes); the caller sizes dst.
void StrToZ(const std::string& text, char* dst);
// The zero-terminated text as a string, cut to 255 bytes.
std::string ZToStr(const char* z);
// Appends src to the zero-terminated dst; the caller sizes dst.
void ZCat(char* dst, const char* src);
// The length of a zero-terminated text.
size_t ZLen(const char* z);
// Compares at most max bytes of two zero-terminated texts, as strncmp does.
int ZCompareN(const char* a, const char* b, uint16_t max);

// The lower-case letter of an ASCII capital; any other byte as it is.
char LowerChar(char c);
// The CRC-32 after one more byte.
uint32_t Crc32Step(uint32_t crc, uint8_t byte);
// Eight lower-case hexadecimal digits.
std::string HexLong(uint32_t value);

}  // namespace varkit
VARKIT_PUBLIC_END
