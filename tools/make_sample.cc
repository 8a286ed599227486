// mendrel-make-sample: writes the small netmail base of the demo, through
// the library, in the format its identifier names.
//
//   mendrel-make-sample <base id>      e.g. Fsamples/msg  Jsamples/jam/netmail
#include <cstdio>
#include <string>
#include <vector>

#include <varkit/address.h>
#include <varkit/datetime.h>
#include <varkit/base_formats.h>
#include <varkit/stream_factories.h>

namespace {

// Fills a newly created message base with a fixed set of netmail messages held in a static table.
// The base id from the command line yields both the format object and the path to create. Each
// table entry then goes through one create, fill, write and close cycle on that shared base, in
// table order. The first message that fails ends the run with exit code 1, and a missing argument
// gives 2.
struct SampleMessage {
  const char* from;
  varkit::FtnAddress from_addr;
  const char* to;
  varkit::FtnAddress to_addr;
  const char* subject;
  varkit::MsgDateTime written;
  uint32_t attributes;
  std::vector<std::string> lines;  // kludge lines (with ^A) and body
};

const std::vector<SampleMessage>& Samples() {
  // Built once, on the first call, so the returned reference stays valid until exit. Some ^A
  // literals are split because a hex escape takes in every hex digit after it: unsplit, the C of
  // CHRS or the F of FLAGS would join the \x01. Blanks in subjects are data too, and one body text
  // describes them.
  static const std::vector<SampleMessage> samples = {
      {"FileServer", {2, 5020, 1, 0}, "Ivan Petrov", {2, 5020, 2, 3}, "Re: nodelist.zip",
       {10, 15, 0, 0, 3, 12, 2026}, varkit::AttrPrivate | varkit::AttrLocal,
       {"\x01PID: robot 1.0", "Your file nodelist.zip is on hold for you.", "",
        "--- robot 1.0", " * Origin: Sample station (2:5020/1)"}},
      {"Ivan Petrov", {2, 5020, 2, 3}, "FileServer", {2, 5020, 1, 0},
       "nodelist.zip pointlist.zip  files.lst", {9, 1, 30, 0, 3, 12, 2026},
       varkit::AttrPrivate | varkit::AttrFileRequest,
       {"\x01PID: PointEd 3.0", "\x01" "CHRS: CP866 2", "Please send these.", "", "--- ",
        " * Origin: Ivan's point (2:5020/2.3)"}},
      {"Sergey Smirnov", {2, 5020, 7, 0}, "fileserver", {2, 5020, 1, 0}, "readme.txt",
       {11, 0, 2, 0, 4, 12, 2026}, varkit::AttrPrivate,
       {"One request only: left as it is.", "--- "}},
      {"Anna", {2, 5030, 4, 1}, "Fileserver Robot", {2, 5020, 1, 0}, "  a.zip b.zip  ",
       {12, 30, 10, 0, 5, 12, 2026}, varkit::AttrCrash,
       {"\x01" "FLAGS DIR", "Blanks at both ends, two requests.", "--- "}},
      {"John Smith", {1, 280, 5, 0}, "Sysop", {2, 5020, 1, 0}, "Hello from zone 1",
       {13, 45, 20, 0, 6, 12, 2026}, 0, {"Just saying hello.", "--- "}},
      {"FILESERVER", {2, 5020, 1, 0}, "Anna", {2, 5030, 4, 1}, "Your files",
       {14, 0, 0, 0, 6, 12, 2026}, varkit::AttrLocal | varkit::AttrKillSent,
       {"a.zip and b.zip are on their way.", "--- robot 1.0"}},
      {"\x88\xa2\xa0\xad", {2, 5020, 9, 0}, "fileserver", {2, 5020, 1, 0}, "%LIST %HELP",
       {15, 5, 0, 0, 7, 12, 2026}, varkit::AttrPrivate,
       {"\x8f\xe0\xa8\xa2\xa5\xe2!", "--- "}},  // Иван: "Привет!"
  };
  return samples;
}

bool WriteSample(varkit::MessageBase& base, const SampleMessage& m) {
  if (!base.CreateMessage()) return false;
  for (const auto& line : m.lines) base.PutString(line);
  base.SetFrom(m.from);
  base.SetTo(m.to);
  base.SetSubject(m.subject);
  base.SetFromAndToAddress(m.from_addr, m.to_addr, true);
  base.SetWrittenDateTime(m.written);
  base.SetArrivedDateTime(m.written);
  // Visits 16 bits, 1 to 0x8000, and stops when the mask reaches 0x10000. Clear bits are passed as
  // false, so a message with attributes 0 still gets 16 calls; higher bits would be ignored.
  for (uint32_t mask = 1; mask <= 0x8000; mask <<= 1) {
    base.SetAttribute(mask, (m.attributes & mask) != 0);
  }
  // The result is kept so that the message is closed even when writing fails.
  bool written = base.WriteMessage();
  base.CloseMessage();
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mendrel-make-sample <base id>\n");
    return 2;
  }
  varkit::InstallStreamFactories();
  varkit::BaseHandle base;
  varkit::BaseFormat kind;
  std::string path;
  varkit::ParseBaseId(argv[1], kind, path);
  // NewBase takes the whole id, Create only the path parsed from it. The short circuit keeps base
  // from being dereferenced when NewBase fails.
  if (!varkit::NewBase(base, argv[1]) || !base->Create(path)) {
    std::fprintf(stderr, "mendrel-make-sample: cannot create %s\n", argv[1]);
    return 1;
  }
  base->SetBaseType(0);  // netmail: INTL, FMPT and TOPT lines are written
  for (const auto& m : Samples()) {
    if (!WriteSample(*base, m)) {
      std::fprintf(stderr, "mendrel-make-sample: %s\n", varkit::ErrorText(base->GetError()).c_str());
      return 1;
    }
  }
  varkit::CloseBase(base);
  return 0;
}
