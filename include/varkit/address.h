// FidoNet addresses: zone:net/node.point.
#pragma once

#include <cstdint>
#include <string>
#include <varkit/export.h>

VARKIT_PUBLIC_BEGIN
namespace varkit {

struct FtnAddress {
  int16_t zone = 0;
  int16_t net = 0;
  int16_t node = 0;
  int16_t point = 0;
};

// Sets every part to 0.
void ClearAddress(FtnAddress& a);
// -1 when a comes before b, 1 when after, 0 when equal (zone, net, node, point).
int32_t CompareAddress(const FtnAddress& a, const FtnAddress& b);
// "zone:net/node.point".
std::string FormatAddress4D(const FtnAddress& a);
// "zone:net/node".
std::string FormatAddress3D(const FtnAddress& a);
// 4D form when the point is not 0, otherwise the 3D form.
std::string FormatAddress(const FtnAddress& a);
// Parts that the text does not give keep the value `a` already holds.
bool ParseAddress(const std::string& text, FtnAddress& a);

}  // namespace varkit
VARKIT_PUBLIC_END
