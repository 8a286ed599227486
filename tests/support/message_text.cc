/*
 * Copies the open message's text out in steps of 32768 bytes, then restores the caller's position.
 */
#include "support/message_text.h"

#include <algorithm>
#include <cstdint>

namespace testing_support {

std::string TextOf(varkit::MessageBase& base) {
  if (base.GetTextStream() == nullptr) return "<none>";
  const int32_t pos = base.GetTextPos();
  std::string text(static_cast<size_t>(base.GetTextSize()), '\0');
  base.SetTextPos(0);
  // ReadText moves at most 64K - 1 bytes a call.
  for (size_t done = 0; done < text.size(); done += 0x8000) {
    // A text of 70000 bytes takes three calls: 32768, 32768 and 4464.
    base.ReadText(&text[done], static_cast<uint16_t>(std::min<size_t>(0x8000, text.size() - done)));
  }
  base.SetTextPos(pos);
  return text;
}

}  // namespace testing_support
