// What --version says after the program's name and version, GNU style: the
// same for both programs.
#pragma once

namespace mendrel {

inline constexpr char kVersion[] = "1.0";
inline constexpr char kCopyrightAndLicence[] =
    "Copyright (C) 2026 the Mendrel developers\n"
    "License MIT: <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

}  // namespace mendrel
