// varkit-list BASE-ID: prints every message of a base of any format, one
// block a message.  Names and texts are code page 866 bytes; they are shown
// here as they are, with control bytes as '.'.
#include <cstdio>
#include <string>

#include <varkit/base_formats.h>
#include <varkit/message_base.h>
#include <varkit/platform/failure.h>
#include <varkit/stream_factories.h>

namespace {

std::string Shown(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = '.';
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: varkit-list BASE-ID (J<path>, S<path> or F<directory>)\n");
    return 2;
  }
  varkit::InstallStreamFactories();
  varkit::BaseHandle base;
  varkit::platform::ForgetFailure();
  if (!varkit::OpenBase(base, argv[1])) {
    std::fprintf(stderr, "varkit-list: %s: %s %s\n", argv[1],
                 varkit::ErrorText(varkit::LastOpenError()).c_str(),
                 varkit::platform::DescribeFailure().c_str());
    return 1;
  }
  int count = 0;
  for (base->Seek(0); base->SeekFound(); base->SeekNext()) {
    if (!base->OpenMessage()) continue;  // a damaged message is passed over
    varkit::FtnAddress from, to;
    base->GetFromAndToAddress(from, to);
    varkit::MsgDateTime written;
    base->GetWrittenDateTime(written);
    std::printf("#%d %s (%s) -> %s (%s)\n  subject: %s\n  written: %s\n", base->Current(),
                Shown(base->GetFrom()).c_str(), varkit::FormatAddress(from).c_str(),
                Shown(base->GetTo()).c_str(), varkit::FormatAddress(to).c_str(),
                Shown(base->GetSubject()).c_str(), varkit::FormatFtsDate(written).c_str());
    base->SetTextPos(0);
    while (!base->EndOfText()) std::printf("  | %s\n", Shown(base->GetString()).c_str());
    base->CloseMessage();
    ++count;
  }
  std::printf("%d message(s)\n", count);
  return varkit::CloseBase(base) ? 0 : 1;
}
