// The text of --help.
#pragma once

namespace mendrel {

inline constexpr char kHelpText[] =
    R"(Usage: mendrel [OPTION]... BASE-ID MODE
Mend the netmail of a FidoNet node's file-request robot in place.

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
  -v, --verbose      print a line for every message acted on or skipped
      --robot=NAME   mend the mail of the robot whose name contains NAME, in
                     any letter case (default: fileserver)
  -h, --help         print this help and exit
  -V, --version      print the version and exit

Without BASE-ID (or with /? as BASE-ID) the usage text is printed.

Exit status:
  0    a complete run; also the usage text
  1    no valid mode; the base could not be opened or closed; a message could
       not be opened, created, written or deleted
  2    a wrong option
  217  an internal error

Example:
  mendrel --dry-run J/var/spool/fido/netmail /subj
  mendrel --verbose S/var/spool/fido/netmail /date
)";

}  // namespace mendrel
