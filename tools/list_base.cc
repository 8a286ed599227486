// mendrel-list: prints the messages of a base in a form a person can read,
// through the same library the program uses, in the locale's character set.
// It never changes the base.
//
//   mendrel-list [--help | --version] <base id>
#include <cstdio>
#include <string>
#include <string_view>

#include <varkit/address.h>
#include <varkit/datetime.h>
#include <varkit/base_formats.h>
#include <varkit/error_codes.h>
#include "patcher/base_id_check.h"
#include "patcher/console.h"
#include "patcher/exit_codes.h"
#include "patcher/version_text.h"
#include <varkit/platform/failure.h>
#include <varkit/dry_run.h>
#include <varkit/stream_factories.h>

namespace {

// The statuses promised here have to stay in step with what main and UsageError return.
constexpr char kHelp[] =
    R"(Usage: mendrel-list BASE-ID
Print every message of a FidoNet message base: number, sender and recipient
with their addresses, subject, written date, kludge lines and the number of
text lines.

BASE-ID is one format letter (any case) followed by the path of the base:
  J<path>   a JAM area; <path> names its files without the extension
  S<path>   a Squish area, the same way
  F<path>   a *.MSG directory (also M or *)

Options:
  -h, --help      print this help and exit
  -V, --version   print the version and exit

Exit status: 0 when the base was listed, 1 when it or one of its messages
could not be opened, 2 for a wrong command line, 75 when the area is locked
by another process that writes it.

Example:
  mendrel-list J/var/spool/fido/netmail
)";

// Names and texts are code page 866 bytes; control bytes show as '.'.
std::string Readable(const std::string& cp866) {
  std::string clean = cp866;
  // The cast matters where char is signed: byte 0x88, a Cyrillic letter, would be -120 there, pass
  // as less than 0x20 and turn into a dot.
  for (char& c : clean) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '.';
  }
  return clean;
}

std::string TwoDigit(int v) {
  // Room for the longest int: "-2147483648" is 11 characters, plus the terminating zero.
  char text[12];
  std::snprintf(text, sizeof text, "%02d", v);
  return text;
}

// The year is printed unpadded, the other fields with two digits: 2025, 11, 1, 10, 30, 10 gives
// "2025-11-01 10:30:10".
std::string DateText(const varkit::MsgDateTime& d) {
  return std::to_string(d.Year) + "-" + TwoDigit(d.Month) + "-" + TwoDigit(d.Day) + " " +
         TwoDigit(d.Hour) + ":" + TwoDigit(d.Minute) + ":" + TwoDigit(d.Second);
}

// Expects the message at Current() to be open already; opening and closing it is left to the
// caller.
void ListMessage(varkit::MessageBase& base) {
  varkit::FtnAddress from;
  varkit::FtnAddress to;
  base.GetFromAndToAddress(from, to);
  varkit::MsgDateTime written;
  base.GetWrittenDateTime(written);
  const std::string number = std::to_string(base.Current());
  mendrel::WriteLine("#" + number + "  " + Readable(base.GetFrom()) + " (" +
                     varkit::FormatAddress(from) + ") -> " + Readable(base.GetTo()) + " (" +
                     varkit::FormatAddress(to) + ")");
  mendrel::WriteLine("    subject: \"" + Readable(base.GetSubject()) + "\"");
  mendrel::WriteLine("    written: " + DateText(written));
  int body_lines = 0;
  base.SetTextPos(0);
  while (!base.EndOfText()) {
    std::string line = base.GetString();
    // The marker is tested on the raw line, because Readable would turn it into a dot. "\x01PID:
    // robot 1" prints as "^APID: robot 1"; other lines, blank ones included, are only counted.
    if (!line.empty() && line[0] == '\x01') {
      mendrel::WriteLine("    ^A" + Readable(line.substr(1)));
    } else {
      ++body_lines;
    }
  }
  mendrel::WriteLine("    (" + std::to_string(body_lines) + " text lines)");
}

// Returns the exit status so that main can report and leave in one statement; standard output
// stays empty.
int UsageError(const std::string& reason) {
  std::fprintf(stderr, "mendrel-list: %s (see 'mendrel-list --help')\n", reason.c_str());
  return mendrel::kExitUsage;
}


}  // namespace

int main(int argc, char** argv) {
  std::string id;
  // Kept apart from id so that an empty argument counts as given and gets its own message.
  bool have_id = false;
  bool options_ended = false;
  // Arguments take effect in order: "-h -x" prints the help, "-x -h" is an error. After "--" an
  // argument is taken as an operand even if it starts with a dash.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_ended && arg == "--") {
      options_ended = true;
    } else if (!options_ended && (arg == "-h" || arg == "--help")) {
      std::fputs(kHelp, stdout);
      return mendrel::FinishOutput("mendrel-list", 0);
    } else if (!options_ended && (arg == "-V" || arg == "--version")) {
      std::printf("mendrel-list %s\n%s", mendrel::kVersion, mendrel::kCopyrightAndLicence);
      return mendrel::FinishOutput("mendrel-list", 0);
    } else if (!options_ended && !arg.empty() && arg[0] == '-') {
      return UsageError("unknown option '" + std::string(arg) + "'");
    } else if (!have_id) {
      id = arg;
      have_id = true;
    } else {
      return UsageError("extra operand '" + std::string(arg) + "'");
    }
  }
  if (!have_id) return UsageError("no base identifier given");
  if (id.empty()) return UsageError("the base identifier is empty");
  if (mendrel::NamesNoPath(id)) {
    return UsageError("the base identifier '" + id + "' is a format letter without a path");
  }
  // Both installs come before OpenBase, so that the first file opened already goes through them.
  varkit::InstallStreamFactories();
  // A listing changes nothing and needs no write permission: the formats
  // open their files for reading and writing (and make a missing lastread
  // file), which the dry-run layer keeps from the disk.
  varkit::InstallDryRun();
  mendrel::InitConsole();
  varkit::BaseHandle base;
  // Drops any failure noted earlier, so that the description read after the open belongs to that
  // open.
  varkit::platform::ForgetFailure();
  if (!varkit::OpenBase(base, id)) {
    const int32_t error = varkit::LastOpenError();
    const std::string where = varkit::platform::DescribeFailure();
    // An unrecognized identifier gets an explanation of the letters, a failure noted by the system
    // its description, as in ": /nonexistent/area.jhr: No such file or directory", and other
    // errors no tail.
    const std::string tail = error == varkit::kErrOpenUnrecognizedId ? mendrel::UnrecognizedIdTail(id)
                             : where.empty()                         ? ""
                                                                     : ": " + where;
    std::fprintf(stderr, "mendrel-list: %s%s\n", varkit::ErrorText(error).c_str(), tail.c_str());
    // A lock held by another process has its own status, so a script can tell "try later" from a
    // real failure.
    return mendrel::RefusedByLock() ? mendrel::kExitBusy : mendrel::kExitFailure;
  }
  base->SetBaseType(0);  // netmail
  // What the base stores, and no control line made up for a message.
  base->SetReadAsStored(true);
  int count = 0;
  int exit_code = 0;
  for (base->Seek(0); base->SeekFound(); base->SeekNext()) {
    // Cleared for each message; otherwise a refusal noted for one would be reported again for a
    // damaged message after it.
    varkit::platform::ForgetFailure();
    if (!base->OpenMessage()) {
      // A damaged message is passed over; one the system refuses is said.
      const std::string where = varkit::platform::DescribeFailure();
      if (!where.empty()) {
        std::fprintf(stderr, "mendrel-list: unable to open message %d: %s\n", base->Current(),
                     where.c_str());
        // The walk goes on after a refusal, and the status is kept for the end.
        exit_code = 1;
      }
      // continue still runs SeekNext, so a message that does not open cannot hold up the loop.
      continue;
    }
    ListMessage(*base);
    base->CloseMessage();
    ++count;
  }
  // Counts the messages printed, not those the base holds: with four stored and one unopenable it
  // says 3, and for an empty base 0.
  mendrel::WriteLine(std::to_string(count) + " message(s)");
  varkit::CloseBase(base);
  return mendrel::FinishOutput("mendrel-list", exit_code);
}
