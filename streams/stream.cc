#include <varkit/stream.h>

#include <algorithm>

#include "common/run_error.h"
#include <varkit/strings.h>
#include <varkit/stream_factories.h>

namespace varkit {

Stream::Stream(const std::string& name, uint32_t mode) : Mode(mode), Name(name) {}

Stream::~Stream() { StreamDestroyedHook(this); }

void Stream::NotifyCreated() { StreamCreatedHook(Name, Mode, this); }

void Stream::CopyFrom(Stream& source, int32_t count) {
  // One piece at a time through a fixed buffer; statuses are the caller's
  // business, so none is tested here.
  uint8_t buffer[1024];
  while (count > 0) {
    const uint16_t n = static_cast<uint16_t>(std::min<int32_t>(count, sizeof buffer));
    source.Read(buffer, n);
    Write(buffer, n);
    count -= n;
  }
}

void Stream::Reset() { RunError(kRunErrorAbstract); }

}  // namespace varkit
