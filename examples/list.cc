// varkit-list BASE-ID: prints every message of a base of any format, one
// block a message.  The base is opened read only: nothing of it changes and
// no write permission is needed.  Names and texts are code page 866 bytes,
// shown in UTF-8.
#include <cstdio>
#include <string>

#include <varkit/base_formats.h>
#include <varkit/charset.h>
#include <varkit/message_base.h>

namespace {

std::string Shown(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = '.';
  }
  return varkit::Cp866ToUtf8(text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: varkit-list BASE-ID (J<path>, S<path> or F<directory>)\n");
    return 2;
  }
  varkit::BaseHandle base;
  varkit::BaseFormat kind;
  std::string path;
  varkit::ParseBaseId(argv[1], kind, path);
  if (!varkit::NewBase(base, argv[1])) {
    std::fprintf(stderr, "varkit-list: %s: unknown format letter\n", argv[1]);
    return 2;
  }
  if (!base->OpenReadOnly(path)) {
    std::fprintf(stderr, "varkit-list: %s\n", varkit::FailureText(base->LastFailure()).c_str());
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
    while (!base->EndOfText()) std::printf("  | %s\n", Shown(base->GetLine()).c_str());
    base->CloseMessage();
    ++count;
  }
  std::printf("%d message(s)\n", count);
  return base->Close() ? 0 : 1;
}
