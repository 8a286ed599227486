// mendrel-list: prints the messages of a base in a form a person can read,
// through the same library the program uses.  Used by the demo.
//
//   mendrel-list <base id>
#include <cstdio>
#include <string>

#include "common/address.h"
#include "common/datetime.h"
#include "formats/base_formats.h"
#include "patcher/cp866.h"
#include "streams/stream_factories.h"

namespace {

// Names and texts are code page 866 bytes; control bytes show as '.'.
std::string Readable(const std::string& cp866) {
  std::string clean = cp866;
  for (char& c : clean) {
    if (static_cast<unsigned char>(c) < 0x20) c = '.';
  }
  return mendrel::Cp866ToUtf8(clean);
}

std::string TwoDigit(int v) {
  char text[12];
  std::snprintf(text, sizeof text, "%02d", v);
  return text;
}

std::string DateText(const varkit::MsgDateTime& d) {
  return std::to_string(d.Year) + "-" + TwoDigit(d.Month) + "-" + TwoDigit(d.Day) + " " +
         TwoDigit(d.Hour) + ":" + TwoDigit(d.Minute) + ":" + TwoDigit(d.Second);
}

void ListMessage(varkit::MessageBase& base) {
  varkit::FtnAddress from;
  varkit::FtnAddress to;
  base.GetFromAndToAddress(from, to);
  varkit::MsgDateTime written;
  base.GetWrittenDateTime(written);
  std::printf("#%d  %s (%s) -> %s (%s)\n", base.Current(), Readable(base.GetFrom()).c_str(),
              varkit::FormatAddress(from).c_str(), Readable(base.GetTo()).c_str(),
              varkit::FormatAddress(to).c_str());
  std::printf("    subject: \"%s\"\n    written: %s\n", Readable(base.GetSubject()).c_str(),
              DateText(written).c_str());
  int body_lines = 0;
  base.SetTextPos(0);
  while (!base.EndOfText()) {
    std::string line = base.GetString();
    if (!line.empty() && line[0] == '\x01') {
      std::printf("    ^A%s\n", Readable(line.substr(1)).c_str());
    } else {
      ++body_lines;
    }
  }
  std::printf("    (%d text lines)\n", body_lines);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mendrel-list <base id>\n");
    return 2;
  }
  varkit::InstallStreamFactories();
  varkit::BaseHandle base;
  if (!varkit::OpenBase(base, argv[1])) {
    std::fprintf(stderr, "mendrel-list: %s\n", varkit::ErrorText(varkit::LastOpenError()).c_str());
    return 1;
  }
  base->SetBaseType(0);  // netmail: formats show the recipient's address lines
  int count = 0;
  for (base->Seek(0); base->SeekFound(); base->SeekNext()) {
    if (!base->OpenMessage()) continue;
    ListMessage(*base);
    base->CloseMessage();
    ++count;
  }
  std::printf("%d message(s)\n", count);
  varkit::CloseBase(base);
  return 0;
}
