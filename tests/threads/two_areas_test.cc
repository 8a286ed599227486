// One thread per handle, handles of different areas on different threads at
// once: every format read and written from two threads, with nothing shared
// but the MSGID serials, which stay unique.  Run under ThreadSanitizer by
// scripts/tsan.sh; a plain build runs it as a test of the results.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <varkit/base_formats.h>
#include <varkit/message_base.h>
#include "support/temp_dir.h"

namespace varkit {
namespace {

constexpr int kRounds = 20;

struct Outcome {
  int written = 0;
  int listed = 0;
  std::vector<std::string> serials;
  std::string failure;
};

// Writes kRounds messages with a new MSGID each, lists them, kills every
// second one, closes and opens again: what a tosser's thread does to its
// area.
void WorkOn(const std::string& id, Outcome& out) {
  BaseHandle base;
  BaseFormat kind;
  std::string path;
  ParseBaseId(id, kind, path);
  if (!NewBase(base, id) || !base->OpenOrCreate(path)) {
    out.failure = id + ": " + (base ? FailureText(base->LastFailure()) : "no base");
    return;
  }
  base->SetBaseType(0);
  const FtnAddress from{2, 5020, 1, 0};
  const FtnAddress to{2, 5020, 2, 0};
  for (int i = 0; i < kRounds; ++i) {
    if (!base->CreateMessage()) break;
    base->SetFrom("Thread");
    base->SetTo("Reader");
    base->SetSubject("round " + std::to_string(i));
    base->SetFromAndToAddress(from, to, true);
    base->PutString("Text of round " + std::to_string(i) + ".");
    if (!base->WriteMessage()) break;
    std::string msgid;
    if (base->GetKludge("\x01MSGID: ", msgid)) out.serials.push_back(msgid.substr(msgid.rfind(' ') + 1));
    base->CloseMessage();
    ++out.written;
  }
  for (base->Seek(0); base->SeekFound(); base->SeekNext()) {
    if (!base->OpenMessage()) continue;
    ++out.listed;
    const bool even = (out.listed % 2) == 0;
    base->CloseMessage();
    if (even) base->KillMessage();
  }
  if (!base->Close() || !base->OpenReadOnly(path)) {
    out.failure = id + ": " + FailureText(base->LastFailure());
    return;
  }
  if (base->GetCount() != kRounds - kRounds / 2) out.failure = id + ": wrong count after the kills";
  base->Close();
}

TEST(TwoAreasTest, TwoThreadsOnTwoAreasOfEachFormatPair) {
  const char* kinds[] = {"J", "S", "F"};
  for (const char* a : kinds) {
    for (const char* b : kinds) {
      SCOPED_TRACE(std::string(a) + " and " + b);
      testing_support::TempDir dir;
      std::filesystem::create_directories(dir.File("one"));
      std::filesystem::create_directories(dir.File("two"));
      const std::string first = a + dir.File(a[0] == 'F' ? "one/" : "one/area");
      const std::string second = b + dir.File(b[0] == 'F' ? "two/" : "two/area");
      Outcome one, two;
      std::thread t1(WorkOn, first, std::ref(one));
      std::thread t2(WorkOn, second, std::ref(two));
      t1.join();
      t2.join();
      EXPECT_EQ(one.failure, "");
      EXPECT_EQ(two.failure, "");
      EXPECT_EQ(one.written, kRounds);
      EXPECT_EQ(two.written, kRounds);
      EXPECT_EQ(one.listed, kRounds);
      EXPECT_EQ(two.listed, kRounds);
      std::set<std::string> serials(one.serials.begin(), one.serials.end());
      serials.insert(two.serials.begin(), two.serials.end());
      EXPECT_EQ(serials.size(), one.serials.size() + two.serials.size());
      EXPECT_EQ(serials.size(), size_t{2 * kRounds});
    }
  }
}

}  // namespace
}  // namespace varkit
