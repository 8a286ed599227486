// Opens a message base through the library and keeps it open until its
// standard input ends, so that the interop tests can see how another
// program (a tosser) fares while Mendrel has the area open.
// Prints "held" once the base is open, or "refused <error text>".
#include <cstdio>
#include <iostream>
#include <string>

#include <varkit/base_formats.h>
#include <varkit/stream_factories.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: hold_base <base id>\n");
    return 2;
  }
  varkit::InstallStreamFactories();
  varkit::BaseHandle base;
  if (!varkit::OpenBase(base, argv[1])) {
    std::printf("refused %s\n", varkit::ErrorText(varkit::LastOpenError()).c_str());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  varkit::CloseBase(base);
  return 0;
}
