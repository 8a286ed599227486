// File streams that fail or end the process at a chosen write, for the
// tests of failing disks and interrupted runs.  They wrap the real file
// streams and count every Write and Truncate of every file stream of the
// process; reads pass through untouched.
//
//   fail:N    the N-th write writes half its bytes and sets the stream's
//             status to a short write, as a full disk does
//   kill:N    the process kills itself with SIGKILL instead of doing the
//             N-th write
//   stop:N    the N-th write and every later one do nothing (the status
//             stays good), as if the process had ended just before it: for
//             tests of stopped runs inside one process
//   pause:N   before the N-th write the process makes the file that
//             MENDREL_PAUSE_FILE names and waits (at most 20 s) until it is
//             gone, holding the base open meanwhile
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <varkit/stream.h>
#include <varkit/stream_factories.h>

#include "faults/shared_count.h"

namespace faults {

enum class FaultKind { kNone, kFail, kKill, kPause, kStop };

struct FaultPlan {
  FaultKind kind = FaultKind::kNone;
  int64_t at = 0;          // the write that goes wrong, from 1
  SharedCount writes = 0;  // writes done so far
};

inline FaultPlan& Plan() {
  static FaultPlan plan;
  return plan;
}

inline varkit::StreamFactories& RealFactories() {
  static varkit::StreamFactories real{};
  return real;
}

class FaultyFileStream : public varkit::Stream {
 public:
  explicit FaultyFileStream(std::unique_ptr<varkit::Stream> inner)
      : Stream(inner->Name, inner->Mode), inner_(std::move(inner)) {
    Status = inner_->Status;
  }

  // Like the real streams, a stream in error does nothing until Reset.
  void Read(void* buffer, uint16_t count) override {
    if (Status != varkit::kStreamOk) {
      std::memset(buffer, 0, count);
      return;
    }
    inner_->Read(buffer, count);
    Status = inner_->Status;
  }
  void Write(const void* buffer, uint16_t count) override {
    if (Status != varkit::kStreamOk) return;
    if (Stopped()) return;
    if (Strike()) {
      inner_->Write(buffer, static_cast<uint16_t>(count / 2));
      Status = varkit::kStreamWriteShort;
      return;
    }
    inner_->Write(buffer, count);
    Status = inner_->Status;
  }
  void Seek(int32_t position) override {
    if (Status != varkit::kStreamOk) return;
    inner_->Seek(position);
    Status = inner_->Status;
  }
  int32_t GetPos() override { return Status != varkit::kStreamOk ? -1 : inner_->GetPos(); }
  int32_t GetSize() override { return Status != varkit::kStreamOk ? -1 : inner_->GetSize(); }
  void Flush() override {
    if (Status != varkit::kStreamOk) return;
    inner_->Flush();
    Status = inner_->Status;
  }
  void Truncate() override {
    if (Status != varkit::kStreamOk) return;
    if (Stopped()) return;
    if (Strike()) {
      Status = varkit::kStreamWriteShort;
      return;
    }
    inner_->Truncate();
    Status = inner_->Status;
  }
  void Reset() override {
    inner_->Reset();
    Status = inner_->Status;
  }

  varkit::Stream& Inner() { return *inner_; }

 private:
  // Counts one write when the plan stops writes; true from the write where
  // it stops on.
  static bool Stopped() {
    FaultPlan& plan = Plan();
    if (plan.kind != FaultKind::kStop) return false;
    return ++plan.writes >= plan.at;  // Strike, which counts otherwise, sees no stop plan
  }

  // Counts one write; true when this is the one that fails.
  static bool Strike() {
    FaultPlan& plan = Plan();
    if (plan.kind == FaultKind::kStop) return false;
    const int64_t write = ++plan.writes;
    if (plan.kind == FaultKind::kNone || write != plan.at) return false;
    if (plan.kind == FaultKind::kKill) {
      kill(getpid(), SIGKILL);
      _exit(137);  // not reached
    }
    if (plan.kind == FaultKind::kPause) {
      Pause();
      return false;
    }
    return true;
  }

  static void Pause() {
    const char* flag = std::getenv("MENDREL_PAUSE_FILE");
    if (flag == nullptr) return;
    if (FILE* f = std::fopen(flag, "w")) std::fclose(f);
    for (int i = 0; i < 2000 && access(flag, F_OK) == 0; ++i) usleep(10000);
  }

  std::unique_ptr<varkit::Stream> inner_;
};

inline std::unique_ptr<varkit::Stream> OpenFaulty(const std::string& name, uint32_t mode) {
  std::unique_ptr<varkit::Stream> inner = RealFactories().open_file(name, mode);
  if (!inner) return inner;
  return std::make_unique<FaultyFileStream>(std::move(inner));
}

inline varkit::ShareFileFactory& RealShareFactory() {
  static varkit::ShareFileFactory real = nullptr;
  return real;
}

// A stream of its own over the file a faulty stream holds open (a thread's
// share of an area): faulty too, counting on the same plan.
inline std::unique_ptr<varkit::Stream> ShareFaulty(varkit::Stream& opened) {
  auto* faulty = dynamic_cast<FaultyFileStream*>(&opened);
  std::unique_ptr<varkit::Stream> inner =
      RealShareFactory()(faulty != nullptr ? faulty->Inner() : opened);
  if (!inner || faulty == nullptr) return inner;
  return std::make_unique<FaultyFileStream>(std::move(inner));
}

// Puts the faulty file streams in place of the real ones (installed first).
inline void InstallFaultyFiles(FaultKind kind, int64_t at) {
  varkit::InstallStreamFactories();
  RealFactories() = varkit::GetStreamFactories();
  varkit::StreamFactories f = RealFactories();
  f.open_file = OpenFaulty;
  varkit::SetStreamFactories(f);
  RealShareFactory() = varkit::SetShareFileFactory(ShareFaulty);
  Plan() = FaultPlan{kind, at, 0};
}

// "fail:N" or "kill:N"; anything else installs counting streams only.
inline void InstallFromText(const char* text) {
  const std::string t = text != nullptr ? text : "";
  FaultKind kind = FaultKind::kNone;
  int64_t at = 0;
  const size_t colon = t.find(':');
  if (colon != std::string::npos) {
    const std::string k = t.substr(0, colon);
    kind = k == "fail"    ? FaultKind::kFail
           : k == "kill"  ? FaultKind::kKill
           : k == "pause" ? FaultKind::kPause
           : k == "stop"  ? FaultKind::kStop
                          : FaultKind::kNone;
    at = std::atoll(t.c_str() + colon + 1);
  }
  InstallFaultyFiles(kind, at);
}

}  // namespace faults
