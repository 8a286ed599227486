// A run stopped while splitting a message leaves the source beside some of
// its copies; the next /subj writes only the copies still missing and then
// deletes the source.  Messages that only look like copies (another body,
// another date, standing before the source) suppress nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/sample_base.h"
#include "support/temp_dir.h"

namespace {

using testing_support::SampleMessage;

SampleMessage Source() {
  SampleMessage m = testing_support::Sample()[2];
  m.subject = "a.zip b.zip c.zip d.zip";
  m.day = 7;
  return m;
}

SampleMessage CopyOf(const std::string& request) {
  SampleMessage m = Source();
  m.subject = request;
  return m;
}

class SplitOnceTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SplitOnceTest, TheCopiesAStoppedRunWroteAreNotWrittenAgain) {
  testing_support::TempDir dir;
  const std::string id = testing_support::SampleId(GetParam(), dir.path());
  SampleMessage other_body = CopyOf("b.zip");
  other_body.text += "One more line.\r";
  SampleMessage other_date = CopyOf("d.zip");
  other_date.day = 8;
  const SampleMessage before = CopyOf("b.zip");
  testing_support::WriteSample(id, {testing_support::Sample()[1], before, Source(),
                                    CopyOf("a.zip"), other_body, CopyOf("c.zip"), other_date});

  const auto r = testing_support::RunMendrel({id, "/subj"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const testing_support::Listing l = testing_support::ListBase(id);
  EXPECT_TRUE(l.WithSubject(Source().subject).empty());
  // a and c were there; b and d get a copy, beside their look-alikes.
  EXPECT_EQ(l.WithSubject("a.zip").size(), 1u);
  EXPECT_EQ(l.WithSubject("b.zip").size(), 3u);
  EXPECT_EQ(l.WithSubject("c.zip").size(), 1u);
  EXPECT_EQ(l.WithSubject("d.zip").size(), 2u);
  // The new copies are those of the source, after everything else.
  ASSERT_EQ(l.messages.size(), 8u);
  EXPECT_EQ(l.messages[6].subject, "b.zip");
  EXPECT_EQ(l.messages[6].body, Source().text);
  EXPECT_EQ(l.messages[7].subject, "d.zip");
  EXPECT_EQ(l.messages[7].written.Day, 7);
}

// Every copy is there: the source goes without a new one.
TEST_P(SplitOnceTest, ASourceBesideAllItsCopiesIsDeleted) {
  testing_support::TempDir dir;
  const std::string id = testing_support::SampleId(GetParam(), dir.path());
  SampleMessage source = Source();
  source.subject = "a.zip a.zip b.zip";
  testing_support::WriteSample(id, {source, CopyOf("a.zip"), CopyOf("b.zip"), CopyOf("a.zip")});
  const auto r = testing_support::RunMendrel({id, "/subj"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const testing_support::Listing l = testing_support::ListBase(id);
  EXPECT_TRUE(l.WithSubject(source.subject).empty());
  EXPECT_EQ(l.WithSubject("a.zip").size(), 2u);
  EXPECT_EQ(l.WithSubject("b.zip").size(), 1u);
  EXPECT_EQ(l.messages.size(), 3u);
}

// The copies left of a message to split further on are found as well; a
// look-alike between the first message to split and its source, standing
// before that source, is no copy of it.
TEST_P(SplitOnceTest, ALaterSourceGetsOnlyItsMissingCopies) {
  testing_support::TempDir dir;
  const std::string id = testing_support::SampleId(GetParam(), dir.path());
  SampleMessage first = Source();
  first.subject = "x.zip y.zip";
  first.day = 5;
  testing_support::WriteSample(
      id, {first, CopyOf("a.zip"), Source(), CopyOf("b.zip"), CopyOf("d.zip")});
  const auto r = testing_support::RunMendrel({id, "/subj"});
  ASSERT_EQ(r.exit_code, 0) << r.out;
  const testing_support::Listing l = testing_support::ListBase(id);
  EXPECT_TRUE(l.WithSubject(first.subject).empty());
  EXPECT_TRUE(l.WithSubject(Source().subject).empty());
  EXPECT_EQ(l.WithSubject("x.zip").size(), 1u);
  EXPECT_EQ(l.WithSubject("y.zip").size(), 1u);
  EXPECT_EQ(l.WithSubject("a.zip").size(), 2u);
  EXPECT_EQ(l.WithSubject("b.zip").size(), 1u);
  EXPECT_EQ(l.WithSubject("c.zip").size(), 1u);
  EXPECT_EQ(l.WithSubject("d.zip").size(), 1u);
  EXPECT_EQ(l.messages.size(), 7u);
}

INSTANTIATE_TEST_SUITE_P(Formats, SplitOnceTest, ::testing::Values("F", "J", "S"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           const std::string letter = info.param;
                           return letter == "F" ? "Msg" : letter == "J" ? "Jam" : "Squish";
                         });

}  // namespace
