// A message base over nothing but a text stream, for exercising the
// format-independent text, kludge and address operations.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <varkit/message_base.h>
#include <varkit/stream_factories.h>
#include "support/message_text.h"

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
  std::string Text() { return testing_support::TextOf(*this); }
};

class TextBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallStreamFactories(); }
};

}  // namespace varkit
