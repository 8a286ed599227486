// Standard output of the program: one line per call.  Texts are bytes of
// code page 866; on a terminal whose locale speaks UTF-8 they are shown in
// UTF-8 instead, everywhere else (pipes, files, other locales) they stay
// exactly as they are.
#pragma once

#include <string_view>

namespace mendrel {

// Decides once, at start, how lines reach standard output.
void InitConsole();
void WriteLine(std::string_view cp866_bytes);

}  // namespace mendrel
