// Whether a name is the robot's, worked out apart from the program's own
// test, for the expectations of tests that walk whole fixture areas.
#pragma once

#include <string>

namespace testing_support {

// "fileserver" anywhere in the name, its ASCII letters in either case.
inline bool IsRobot(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find("fileserver") != std::string::npos;
}

}  // namespace testing_support
