// The text of --help.
#pragma once

namespace mendrel {

// RunPatcher writes this text with fputs for --help, so it goes out exactly as it stands: a
// percent sign needs no doubling, the first line starts right behind the opening parenthesis, and
// the line break before the closing one ends the last line. It is printed before the banner and
// before any base is opened, even with --quiet. Nothing ties its numbers to the code: the default
// of 60 seconds repeats kDefaultWaitSeconds, the statuses 0, 1, 2 and 75 repeat the kExit
// constants, and the modes repeat the comparison in RunPatcher, so a change to one of these has to
// be made here too.
inline constexpr char kHelpText[] =
    R"(Usage: mendrel [OPTION]... BASE-ID MODE
Mend the netmail of a FidoNet node's file-request robot in place.
The banner, the report and the verbose lines go to standard output, errors
and warnings to standard error.

BASE-ID is one format letter (any case) followed by the path of the base:
  J<path>        a JAM area; <path> names its files without the extension
  S<path>        a Squish area, the same way
  F<path>        a *.MSG directory, one file per message (also M or *)

MODE is one of (any letter case):
  /date          every message from the robot gets the current date and time
                 as its written date
  /subj          every message to the robot whose subject holds several
                 requests separated by blanks becomes one message per request;
                 then the message is deleted

Options:
  -n, --dry-run      show what the run would change; write, create and delete
                     nothing (no write permission is needed)
  -q, --quiet        print nothing on standard output when all is well
  -v, --verbose      print a line for every message acted on or skipped,
                     each beginning with BASE-ID
      --wait[=SECONDS]
                     try a locked area again until it is free, for at most
                     SECONDS (default 60); then fail with exit status 75
      --robot=NAME   mend the mail of the robot whose name contains NAME, in
                     any letter case (default: fileserver)
  -h, --help         print this help and exit
  -V, --version      print the version and exit

With /? as BASE-ID (or without arguments) the usage text is printed.

Exit status:
  0    a complete run; also the usage text asked for with /?
  1    the base could not be opened or closed; a message could not be
       opened, created, written or deleted
  2    a wrong command line: an unknown option, no arguments, an empty
       BASE-ID or a format letter alone, a missing or unknown MODE, an
       operand too many
  75   the area is locked by another process (after --wait: still); nothing
       was changed, try again later
  217  an internal error

Example:
  mendrel --dry-run J/var/spool/fido/netmail /subj
  mendrel --verbose S/var/spool/fido/netmail /date
  /usr/local/bin/mendrel --quiet --wait=300 J/var/spool/fido/netmail /date  (cron)

Report bugs to <mendrel@example.org>.
)";

}  // namespace mendrel
