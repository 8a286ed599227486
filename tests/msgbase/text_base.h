// A message base over nothing but a text stream, for exercising the
// format-independent text, kludge and address operations.
#pragma once

#include <algorithm>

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
    for (size_t done = 0; done < text.size(); done += 32768) {
      const size_t n = std::min<size_t>(text.size() - done, 32768);
      s->Write(text.data() + done, static_cast<uint16_t>(n));
    }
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
