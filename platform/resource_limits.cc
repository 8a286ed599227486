/*
 * Ignores one signal for the whole process, which exec'd programs inherit.
 */
#include "platform/resource_limits.h"

#include <signal.h>

namespace varkit::platform {

void ReportFileSizeLimitAsError() { signal(SIGXFSZ, SIG_IGN); }

}  // namespace varkit::platform
