// A message base over nothing but a text stream, for exercising the
// format-independent text, kludge and address operations.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "msgbase/message_base.h"
#include "streams/stream_factories.h"

namespace varkit {

class TextBase : public MessageBase {
 public:
  explicit TextBase(const std::string& text = "") {
    SetTextStream(NewMemoryStream(0));
    Load(text);
  }

  // Replaces the whole text and goes to its start.
  void Load(const std::string& text) {
    Stream* s = GetTextStream();
    s->Seek(0);
    s->Write(text.data(), static_cast<uint16_t>(text.size()));
    s->Truncate();
    s->Seek(0);
  }

  // The whole text; the position is kept.
  std::string Text() {
    Stream* s = GetTextStream();
    const int32_t pos = s->GetPos();
    std::string out(static_cast<size_t>(s->GetSize()), '\0');
    s->Seek(0);
    s->Read(out.data(), static_cast<uint16_t>(out.size()));
    s->Seek(pos);
    return out;
  }
};

class TextBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallStreamFactories(); }
};

}  // namespace varkit
