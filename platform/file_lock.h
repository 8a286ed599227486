// How the DOS sharing modes are kept on this system: advisory whole-file
// locks taken without waiting when a file is opened.
//
// DOS "deny write" means no other process may write the file while it is
// open.  A writer (read/write or write access) takes an exclusive lock, a
// reader a shared one: two readers that both deny writing may coexist, as
// under DOS, and a writer shuts out every other reader or writer that denies
// writing.  Compatibility-mode opens take no lock (the *.MSG files and the
// lastread files).
//
// The kind of lock, chosen here in one place:
//
//   kOpenFileDescription  fcntl F_OFD_SETLK (Linux 3.15+).  The lock belongs
//       to the open file description.  Chosen because
//       - it conflicts with the classic fcntl/lockf record locks of other
//         processes, so FidoNet software that locks its files with fcntl
//         sees our locks and we see theirs;
//       - it is not dropped when some other descriptor of the same file in
//         this process is closed, which silently ends a classic fcntl lock
//         (an existence test or a second, compatibility-mode open of an area
//         file would otherwise unlock the area);
//       - a second deny-write open of the same file in the same process is
//         refused, like under DOS.  The design relies on no such second
//         open: the JAM and Squish bases share one set of open files per
//         area within a process (one open per file per process).
//   kPosixRecord  classic fcntl F_SETLK: per process; never refuses a second
//       open of this process, but is dropped by any close of the file in
//       this process.
//   kFlock  flock(2): per open file description like the first, but unseen
//       by fcntl locks (on local file systems).
//   kNone  no locking at all.
#pragma once

namespace varkit::platform {

enum class LockKind { kOpenFileDescription, kPosixRecord, kFlock, kNone };

inline constexpr LockKind kLockKind = LockKind::kOpenFileDescription;

}  // namespace varkit::platform
