// Address text, FTS date text, number text and the stored date forms.  The
// first byte picks the parser, the rest is its input.
#include <cstdint>
#include <string>

#include <varkit/address.h>
#include <varkit/datetime.h>
#include <varkit/strings.h>
#include "fuzz_check.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  varkit::fuzz::FuzzInput in(data, size);
  switch (in.Byte() % 4) {
    case 0: {
      varkit::FtnAddress a;
      a.zone = static_cast<int16_t>(in.U16());
      a.net = static_cast<int16_t>(in.U16());
      a.node = static_cast<int16_t>(in.U16());
      a.point = static_cast<int16_t>(in.U16());
      varkit::ParseAddress(in.Rest(), a);
      // What we write we read back the same.
      varkit::FtnAddress back;
      FUZZ_CHECK(varkit::ParseAddress(varkit::FormatAddress4D(a), back));
      FUZZ_CHECK(varkit::CompareAddress(a, back) == 0);
      break;
    }
    case 1: {
      const varkit::MsgDateTime dt = varkit::ParseFtsDate(in.Rest());
      const std::string text = varkit::FormatFtsDate(dt);
      varkit::PackMsgStamp(dt);
      varkit::PackDosTime(dt);
      varkit::DateTimeToUnix(dt);
      varkit::JulianDay(dt);
      break;
    }
    case 2: {
      const std::string text = in.Rest();
      int16_t value = 0;
      varkit::TryStrToInt(text, value);
      int16_t back = 1;
      FUZZ_CHECK(varkit::TryStrToInt(varkit::IntToStr(value), back));
      FUZZ_CHECK(back == value);
      break;
    }
    case 3: {
      // Stored forms hold any 32 bits in a damaged base.
      varkit::MsgDateTime dt;
      varkit::UnpackDosTime(in.U32(), dt);
      varkit::FormatFtsDate(dt);
      varkit::UnpackMsgStamp(in.U32(), dt);
      varkit::FormatFtsDate(dt);
      varkit::UnixToDateTime(static_cast<int32_t>(in.U32()), dt);
      varkit::FormatFtsDate(dt);
      uint16_t y = 0, m = 0, d = 0;
      varkit::JulianToDate(in.U32(), y, m, d);
      break;
    }
  }
  return 0;
}
