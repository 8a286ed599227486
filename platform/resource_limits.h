// Limits the system sets on a process, met as errors instead of deaths.
#pragma once

namespace varkit::platform {

// A write beyond the file size limit (ulimit -f) then fails with EFBIG, as a
// full disk fails a write, instead of ending the process with SIGXFSZ: the
// program reports it, and the base stays as a failed write leaves it.
void ReportFileSizeLimitAsError();

}  // namespace varkit::platform
