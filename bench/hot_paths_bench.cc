// The library's hot paths, one at a time: the line reader, the kludge
// operations, the JAM subfield walk and the Squish index scan.
//
//   build/bench/mendrel-bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <varkit/address.h>
#include <varkit/base_formats.h>
#include "formats/jam/jam_files.h"
#include <varkit/message_base.h>
#include <varkit/stream_factories.h>

namespace {

// A netmail text as a tosser leaves it: kludges, `lines` body lines, tearline,
// origin, Via, SEEN-BY and PATH lines.
std::string NetmailText(int lines) {
  std::string text =
      "\x01MSGID: 2:5020/1 5a000001\r\x01PID: PointEd 3.1\r"
      "\x01INTL 2:5020/2 2:5020/1\r\x01TOPT 3\r";
  for (int i = 0; i < lines; ++i) {
    text += "Please send the files on hold for my point today, line " + std::to_string(i) + ".\r";
  }
  text += "--- PointEd 3.1\r * Origin: Sample station (2:5020/1)\r";
  text += "\x01Via 2:5020/1 @20260101.101010.UTC Tosser 2.0\rSEEN-BY: 5020/1 2\r\x01PATH: 5020/1\r";
  return text;
}

std::unique_ptr<varkit::Stream> TextStream(const std::string& text) {
  auto stream = varkit::NewMemoryStream(static_cast<int32_t>(text.size()));
  stream->Write(text.data(), static_cast<uint16_t>(text.size()));
  stream->Seek(0);
  return stream;
}

void BM_LineReader(benchmark::State& state) {
  varkit::InstallStreamFactories();
  const std::string text = NetmailText(static_cast<int>(state.range(0)));
  auto stream = TextStream(text);
  varkit::StreamReaderBase reader(stream.get());
  char line[256];
  int64_t lines = 0;
  for (auto _ : state) {
    reader.SetTextPos(0);
    while (!reader.EndOfText()) {
      reader.GetStringZ(line, sizeof line);
      ++lines;
    }
    benchmark::DoNotOptimize(line);
  }
  state.SetItemsProcessed(lines);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_LineReader)->Arg(10)->Arg(40);

// One message's worth of address work, as reading a JAM message does it:
// MSGID, INTL, FMPT and TOPT set on a text of 30 body lines.
void BM_AddressKludges(benchmark::State& state) {
  varkit::InstallStreamFactories();
  const std::string text = NetmailText(30);
  const varkit::FtnAddress from{2, 5020, 1, 0};
  const varkit::FtnAddress to{2, 5020, 2, 3};
  for (auto _ : state) {
    state.PauseTiming();
    auto stream = TextStream(text);
    varkit::StreamReaderBase reader(stream.get());
    reader.SetBaseType(0);
    state.ResumeTiming();
    reader.SetFromAndToAddress(from, to, false);
    benchmark::DoNotOptimize(reader.GetTextSize());
  }
}
BENCHMARK(BM_AddressKludges);

void BM_KludgeOperations(benchmark::State& state) {
  varkit::InstallStreamFactories();
  const std::string text = NetmailText(30);
  std::string found;
  for (auto _ : state) {
    state.PauseTiming();
    auto stream = TextStream(text);
    varkit::StreamReaderBase reader(stream.get());
    state.ResumeTiming();
    reader.GetKludge("\x01PID:", found);                        // near the start
    reader.SetKludge("\x01PATH:", "\x01PATH: 5020/1 2");         // at the end
    reader.DeleteKludge("\x01" "FMPT");                           // a miss: the whole text
    reader.AddKludge("\x01" "FLAGS DIR");                         // behind the kludge block
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_KludgeOperations);

void BM_JamSubfieldWalk(benchmark::State& state) {
  varkit::JamSubfieldWriter writer;
  writer.Add(varkit::kJamSenderName, "Ivan Petrov");
  writer.Add(varkit::kJamOAddress, "2:5020/2.3");
  writer.Add(varkit::kJamReceiverName, "FileServer");
  writer.Add(varkit::kJamDAddress, "2:5020/1");
  writer.Add(varkit::kJamSubject, "nodelist.zip pointlist.zip files.lst");
  writer.Add(varkit::kJamMsgId, "2:5020/2.3 5a000001");
  writer.Add(varkit::kJamPid, "PointEd 3.1");
  for (int i = 0; i < 3; ++i) writer.Add(varkit::kJamTrace, "2:5020/1 @20260101.101010.UTC Tosser");
  writer.Add(varkit::kJamSeenBy2D, "5020/1 2");
  writer.Add(varkit::kJamPath2D, "5020/1");
  const uint32_t length = writer.Length();
  const auto* area = reinterpret_cast<const uint8_t*>(writer.Bytes().data());
  uint16_t id = 0;
  std::string data;
  int64_t fields = 0;
  for (auto _ : state) {
    varkit::JamSubfieldReader reader(area, length);
    while (reader.Next(id, data)) ++fields;
    benchmark::DoNotOptimize(data);
  }
  state.SetItemsProcessed(fields);
}
BENCHMARK(BM_JamSubfieldWalk);

// A Squish area of n messages in a temporary directory, written once.
class SquishArea {
 public:
  explicit SquishArea(int n) {
    char dir[] = "/tmp/mendrel-bench-XXXXXX";
    dir_ = mkdtemp(dir);
    id_ = "S" + dir_ + "/netmail";
    varkit::BaseHandle base;
    varkit::NewBase(base, id_);
    base->Create(dir_ + "/netmail");
    for (int i = 0; i < n; ++i) {
      base->CreateMessage();
      base->PutString("Hello " + std::to_string(i));
      base->SetFrom("Ivan Petrov");
      base->SetTo("FileServer");
      base->SetSubject("files.lst");
      base->WriteMessage();
      base->CloseMessage();
    }
    varkit::CloseBase(base);
  }
  ~SquishArea() { std::filesystem::remove_all(dir_); }
  const std::string& id() const { return id_; }

 private:
  std::string dir_;
  std::string id_;
};

// MessageExists reads the index from its start up to the match: the cost
// of one scan over n records, asked for the last message.
void BM_SquishIndexScan(benchmark::State& state) {
  varkit::InstallStreamFactories();
  const int n = static_cast<int>(state.range(0));
  SquishArea area(n);
  varkit::BaseHandle base;
  varkit::OpenBase(base, area.id());
  const int32_t last = base->GetHighest();
  for (auto _ : state) benchmark::DoNotOptimize(base->MessageExists(last));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
  varkit::CloseBase(base);
}
BENCHMARK(BM_SquishIndexScan)->Arg(1000)->Arg(10000);

// The walk of both modes: Seek(0), then SeekNext over every message.
void BM_SquishWalk(benchmark::State& state) {
  varkit::InstallStreamFactories();
  const int n = static_cast<int>(state.range(0));
  SquishArea area(n);
  varkit::BaseHandle base;
  varkit::OpenBase(base, area.id());
  for (auto _ : state) {
    for (base->Seek(0); base->SeekFound(); base->SeekNext()) benchmark::DoNotOptimize(base->Current());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
  varkit::CloseBase(base);
}
BENCHMARK(BM_SquishWalk)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
