// The patcher's own string routines: code page 866 lower-casing, right
// alignment, and the test whether a name is the robot's.
#pragma once

#include <string>

namespace mendrel {

// The robot whose mail the program mends.
inline constexpr char kRobotName[] = "fileserver";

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

}  // namespace mendrel
