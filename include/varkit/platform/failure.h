// The last refusal of the system that a file operation met: which file and
// why.  The library's results and error codes say only that an operation
// failed; a program that tells its user what failed and where forgets the
// record before an operation and describes it when the operation fails.
//
// What the record keeps, when an operation tried several files:
//   - the first refusal that is not "no such file" wins over later ones: a
//     name tried in another letter case after a refused open is missing
//     under that name as a matter of course, and says nothing;
//   - a file opened or created successfully forgets what failed before it:
//     the operation got past that failure (another spelling was found, a
//     missing file was made), so it is no reason for a later failure.
// Single-threaded, like the rest of the library.
#pragma once

#include <string>
#include <varkit/export.h>

VARKIT_PUBLIC_BEGIN
namespace varkit::platform {

struct SystemFailure {
  std::string path;
  int error = 0;         // errno of the refusal; 0 when nothing failed
  bool locked = false;   // refused by another process's lock
  long lock_holder = 0;  // that process's id where the lock tells it; 0 otherwise
  // What the name turned out to be where a regular file was wanted ("is a
  // symbolic link", "is a named pipe" ...), or nullptr.
  const char* not_a_file = nullptr;
};

void NoteFailure(const std::string& path, int error);
void NoteLockConflict(const std::string& path, long holder_pid);
// The name holds no regular file: what holds it, as a reason ("is a
// symbolic link"); error is the errno the system gave, or one standing for it.
void NoteNotAFile(const std::string& path, int error, const char* what);
void ForgetFailure();
const SystemFailure& LastFailure();

// "<file>: <reason>" ("<file>: locked by another process (pid 4242)" for a
// lock, "<file>: is a symbolic link" for what is no regular file), or empty
// text when nothing failed since ForgetFailure.
std::string DescribeFailure();

}  // namespace varkit::platform
VARKIT_PUBLIC_END
