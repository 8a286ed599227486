// The free chain held in memory chooses the frames the walk of the chain on
// disk chooses: a run of kills, new messages, moved messages and header
// rewrites through two handles of one area leaves the same bytes with the
// index as without it, on a sound area and on areas whose chain the index
// must not trust.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats/squish/squish_free_index.h"
#include "formats/squish/squish_test_util.h"
#include "streams/file_stream.h"
#include "support/temp_dir.h"

namespace varkit::squish_test {
namespace {

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

MsgDateTime Fixed(uint16_t minute) {
  MsgDateTime dt;
  dt.Year = 2026;
  dt.Month = 3;
  dt.Day = 14;
  dt.Hour = 10;
  dt.Minute = minute % 60;
  return dt;
}

// A deterministic sequence of numbers.
class Numbers {
 public:
  uint32_t Next(uint32_t below) {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 8) % below;
  }

 private:
  uint32_t state_ = 20260314;
};

enum class Damage {
  kNone,
  // A free frame in the middle of the chain whose back link names no frame.
  kBackLinkAstray,
  // A message frame whose frame_length reaches over the header of the free
  // frame behind it; rewritten in place, its text overwrites that header.
  kMessageOverFreeHeader,
};

struct Outcome {
  std::string sqd;
  std::string sqi;
  uint64_t bytes_read = 0;
};

bool Add(SquishBase& base, size_t length, uint16_t minute) {
  if (!base.CreateMessage()) return false;
  base.SetFrom("Sender");
  base.SetTo("To");
  base.SetSubject("Subject");
  base.SetWrittenDateTime(Fixed(minute));
  base.SetArrivedDateTime(Fixed(minute));
  const std::string text(length, 'a' + static_cast<char>(minute % 26));
  base.GetTextStream()->Write(text.data(), static_cast<uint16_t>(text.size()));
  return base.WriteMessage();
}

bool Rewrite(SquishBase& base, int32_t uid, size_t length) {
  base.Seek(uid);
  if (base.Current() != uid || !base.OpenMessage()) return false;
  ReplaceText(base, std::string(length, 'r'));
  const bool written = base.WriteMessage();
  base.CloseMessage();
  return written;
}

// The frames of the area in file order: (offset, header).
std::vector<std::pair<int32_t, SquishFrameHeader>> FramesOf(const std::string& sqd) {
  std::vector<std::pair<int32_t, SquishFrameHeader>> frames;
  for (size_t at = kSquishBaseHeaderSize; at + kSquishFrameHeaderSize <= sqd.size();) {
    const SquishFrameHeader f = FrameAt(sqd, static_cast<int32_t>(at));
    frames.emplace_back(static_cast<int32_t>(at), f);
    at += kSquishFrameHeaderSize + static_cast<size_t>(f.frame_length);
  }
  return frames;
}

void PutFrame(std::string& sqd, int32_t offset, const SquishFrameHeader& f) {
  EncodeFrameHeader(f, reinterpret_cast<uint8_t*>(sqd.data()) + offset);
}

// Returns the UMSGID of the message to rewrite first, or 0.
int32_t Spoil(const TempArea& t, Damage damage) {
  std::string sqd = ReadFileBytes(t.sqd());
  const auto frames = FramesOf(sqd);
  const SquishBaseHeader h = BaseHeaderOf(sqd);
  int32_t rewrite_first = 0;
  // A message frame followed in the file by a free frame that is neither
  // end of the free chain.
  for (size_t k = 0; k + 1 < frames.size() && damage != Damage::kNone; ++k) {
    const auto& [m_offset, m] = frames[k];
    const auto& [f_offset, f] = frames[k + 1];
    if (m.frame_type != kSquishFrameMessage || f.frame_type != kSquishFrameFree ||
        f_offset == h.free_frame || f_offset == h.last_free_frame) {
      continue;
    }
    if (damage == Damage::kBackLinkAstray) {
      SquishFrameHeader spoilt = f;
      spoilt.prev_frame = 3;
      PutFrame(sqd, f_offset, spoilt);
    } else {
      SquishFrameHeader spoilt = m;
      spoilt.frame_length += kSquishFrameHeaderSize;
      PutFrame(sqd, m_offset, spoilt);
      rewrite_first = static_cast<int32_t>(MessageAt(sqd, m_offset).umsgid);
    }
    break;
  }
  WriteFileBytes(t.sqd(), sqd);
  return rewrite_first;
}

// The sequence with an index of at most `limit` frames (0: none).
Outcome RunSequence(Damage damage, size_t limit) {
  SquishFreeIndex::SetLimit(limit);
  TempArea t;
  Numbers numbers;
  {
    SquishBase base;
    EXPECT_TRUE(base.Create(t.base()));
    for (uint16_t i = 0; i < 80; ++i) EXPECT_TRUE(Add(base, 50 + numbers.Next(3000), i));
    for (int32_t uid = 2; uid <= 80; uid += 3) {
      base.Seek(uid);
      EXPECT_TRUE(base.KillMessage());
    }
  }
  const int32_t rewrite_first = Spoil(t, damage);
  Outcome out;
  const uint64_t before = FileStream::BytesRead();
  {
    SquishBase killer;
    SquishBase writer;
    EXPECT_TRUE(killer.Open(t.base()));
    EXPECT_TRUE(writer.Open(t.base()));
    EXPECT_TRUE(Add(writer, 10, 0));  // the free chain is read here
    if (rewrite_first != 0) {
      // Fills the frame that now reaches over the next frame's header.
      const std::string sqd = ReadFileBytes(t.sqd());
      for (const auto& [offset, f] : FramesOf(sqd)) {
        if (f.frame_type == kSquishFrameMessage &&
            static_cast<int32_t>(MessageAt(sqd, offset).umsgid) == rewrite_first) {
          const int32_t clen = f.clen;
          EXPECT_TRUE(Rewrite(writer, rewrite_first,
                              static_cast<size_t>(f.frame_length - 238 - clen - 1)));
        }
      }
    }
    for (uint16_t step = 0; step < 400; ++step) {
      const int32_t uid = 1 + static_cast<int32_t>(numbers.Next(writer.GetHighest()));
      switch (numbers.Next(10)) {
        case 0: case 1: case 2: case 3:
          killer.Seek(uid);
          if (killer.Current() == uid) {
            EXPECT_TRUE(killer.KillMessage());
          }
          break;
        case 4: case 5: case 6: case 7:
          EXPECT_TRUE(Add(writer, 20 + numbers.Next(3500), step));
          break;
        case 8:
          // Grown, it moves and frees its frame; shrunk, it stays.
          if (writer.MessageExists(uid)) Rewrite(killer, uid, 20 + numbers.Next(3500));
          break;
        default:
          // Only the header changes: written in place.
          writer.Seek(uid);
          if (writer.Current() == uid && writer.OpenMessage()) {
            writer.SetWrittenDateTime(Fixed(step));
            EXPECT_TRUE(writer.WriteMessage());
            writer.CloseMessage();
          }
          break;
      }
    }
  }
  out.bytes_read = FileStream::BytesRead() - before;
  out.sqd = ReadFileBytes(t.sqd());
  // The base path the header records is the temporary directory's.
  std::fill(out.sqd.begin() + 24, out.sqd.begin() + 104, '\0');
  out.sqi = ReadFileBytes(t.sqi());
  SquishFreeIndex::SetLimit(SquishFreeIndex::kMaxFrames);
  return out;
}

class SquishFreeIndexTest : public ::testing::TestWithParam<Damage> {};

TEST_P(SquishFreeIndexTest, ChoosesTheFramesTheWalkOfTheChainChooses) {
  const Outcome walked = RunSequence(GetParam(), 0);
  // Holding the whole chain, and only its first few frames.
  for (const size_t limit : {SquishFreeIndex::kMaxFrames, size_t{5}}) {
    SCOPED_TRACE(limit);
    const Outcome indexed = RunSequence(GetParam(), limit);
    EXPECT_TRUE(walked.sqd == indexed.sqd) << "data files differ";
    EXPECT_TRUE(walked.sqi == indexed.sqi) << "index files differ";
    if (GetParam() == Damage::kNone) {
      // Else the index would not have been used at all.
      EXPECT_LT(indexed.bytes_read, walked.bytes_read);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Areas, SquishFreeIndexTest,
                         ::testing::Values(Damage::kNone, Damage::kBackLinkAstray,
                                           Damage::kMessageOverFreeHeader),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           switch (info.param) {
                             case Damage::kNone: return std::string("Sound");
                             case Damage::kBackLinkAstray: return std::string("BackLinkAstray");
                             default: return std::string("MessageOverFreeHeader");
                           }
                         });

}  // namespace
}  // namespace varkit::squish_test
