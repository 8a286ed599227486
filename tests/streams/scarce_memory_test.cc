// Memory that runs out while a text grows: the formats never store a text cut
// short, and a text read that memory cut short says so.
#include <errno.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <varkit/base_formats.h>
#include <varkit/message_base.h>
#include <varkit/platform/failure.h>
#include <varkit/stream_factories.h>
#include "streams/memory_stream.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace varkit {
namespace {

// A memory stream that can hold only so many bytes, as one does when the
// memory runs out: past them it takes nothing more and says so.
constexpr int32_t kScarceBytes = 48;

class ScarceMemoryStream : public Stream {
 public:
  ScarceMemoryStream() : Stream(std::string(), 0) { NotifyCreated(); }
  void CopyFrom(Stream& source, int32_t count) override {
    if (Fits(count)) inner_.CopyFrom(&source == this ? inner_ : source, count);
  }
  void Read(void* buffer, uint16_t count) override { inner_.Read(buffer, count); }
  void Write(const void* buffer, uint16_t count) override {
    if (Fits(count)) inner_.Write(buffer, count);
  }
  void Seek(int32_t position) override { inner_.Seek(position); }
  int32_t GetPos() override { return inner_.GetPos(); }
  int32_t GetSize() override { return inner_.GetSize(); }
  void Flush() override {}
  void Truncate() override { inner_.Truncate(); }

 private:
  bool Fits(int32_t count) {
    if (Status == kStreamOk && inner_.GetPos() + int64_t{count} <= kScarceBytes) return true;
    Status = kStreamWriteShort;
    return false;
  }
  MemoryStream inner_;
};

std::unique_ptr<Stream> NewScarceMemory(int32_t) { return std::make_unique<ScarceMemoryStream>(); }

class ScarceMemoryTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    id_ = testing_support::SampleId(GetParam(), dir_.path());
    testing_support::WriteSample(id_);
    StreamFactories scarce = GetStreamFactories();
    scarce.new_memory = NewScarceMemory;
    real_ = SetStreamFactories(scarce);
  }
  void TearDown() override { SetStreamFactories(real_); }

  testing_support::TempDir dir_;
  std::string id_;
  StreamFactories real_{};
};

TEST_P(ScarceMemoryTest, ACopyThatMemoryCutShortIsNeverStored) {
  BaseHandle base;
  ASSERT_TRUE(OpenBase(base, id_));
  const int32_t count = base->GetCount();
  ASSERT_TRUE(base->CreateMessage());
  for (int i = 0; i < 10; ++i) base->PutString("a line of the copy, far too long for the memory");
  base->SetSubject("cut short");
  EXPECT_FALSE(base->WriteMessage());
  base->CloseMessage();
  CloseBase(base);
  SetStreamFactories(real_);
  const auto listing = testing_support::ListBase(id_);
  EXPECT_EQ(listing.count, count);
  EXPECT_TRUE(listing.WithSubject("cut short").empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, ScarceMemoryTest, ::testing::Values("F", "J", "S"));

// The texts that are read from the file into memory when first looked at.
TEST(ScarceMemoryReadTest, ATextReadThatMemoryCutShortSaysSo) {
  for (const char* letter : {"F", "S"}) {
    testing_support::TempDir dir;
    const std::string id = testing_support::SampleId(letter, dir.path());
    auto messages = testing_support::Sample();
    messages[2].text += std::string(200, 'z') + "\r";
    testing_support::WriteSample(id, messages);
    StreamFactories scarce = GetStreamFactories();
    scarce.new_memory = NewScarceMemory;
    const StreamFactories real = SetStreamFactories(scarce);
    BaseHandle base;
    ASSERT_TRUE(OpenBase(base, id));
    base->Seek(3);
    ASSERT_TRUE(base->OpenMessage()) << letter;
    varkit::platform::ForgetFailure();
    uint8_t first = 0;
    base->ReadText(&first, 1);
    EXPECT_NE(base->GetTextStream()->Status, kStreamOk) << letter;
    EXPECT_EQ(varkit::platform::LastFailure().error, ENOMEM) << letter;
    base->CloseMessage();
    CloseBase(base);
    SetStreamFactories(real);
  }
}

}  // namespace
}  // namespace varkit
