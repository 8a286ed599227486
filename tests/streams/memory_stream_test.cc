/*
 * Pins down how a memory stream that stores its bytes in chunks of 8192 grows, shrinks and reads
 * back. Position, size and capacity are separate: a seek may go past the end or below zero without
 * growing anything, a write or Truncate then settles the size, and reads are limited by capacity.
 * Larger tests fill the stream with a known byte sequence, seek, and compare what comes back with
 * the same sequence. The helpers work from the current position, so a seek has to stand between
 * filling and reading back.
 */
#include "streams/memory_stream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <cstring>
#include <vector>

namespace varkit {
namespace {

// The i / 251 term keeps chunks apart: i * 7 alone repeats every 256 bytes, which would make all
// chunks of 8192 identical. With it, byte 0 is 0 and byte 8192 is 32, so a mixed-up chunk shows in
// a comparison.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

// Write takes a 16-bit count, so larger data goes in pieces of at most 60000. 65536 bytes become
// 60000 and 5536, where a direct cast would have given 0.
void WriteAll(Stream& s, const std::vector<uint8_t>& data) {
  size_t done = 0;
  while (done < data.size()) {
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(60000, data.size() - done));
    s.Write(data.data() + done, n);
    done += n;
  }
}

// Advances by the count asked for, not by what was delivered. Bytes that Read leaves out stay zero
// in the result and so fail the caller's comparison.
std::vector<uint8_t> ReadAll(Stream& s, size_t n) {
  std::vector<uint8_t> v(n);
  size_t done = 0;
  while (done < n) {
    const uint16_t k = static_cast<uint16_t>(std::min<size_t>(60000, n - done));
    s.Read(v.data() + done, k);
    done += k;
  }
  return v;
}

TEST(MemoryStreamTest, StartsEmpty) {
  MemoryStream s;
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetPos(), 0);
  EXPECT_EQ(s.GetCapacity(), 0);
  EXPECT_EQ(s.Status, 0);
  EXPECT_EQ(s.Mode, 0u);
  EXPECT_EQ(s.Name, "");
}

// Capacity is always above the end that caused growth, in whole chunks.
TEST(MemoryStreamTest, CapacityAfterWritingFromZero) {
  struct Case {
    size_t bytes;
    int32_t size;
    int32_t capacity;
  };
  // Capacity here is (end / 8192 + 1) * 8192. An end of 8191 needs one chunk, 8192 already needs
  // two, and 65536 gives 8 + 1 = 9 chunks, or 73728.
  for (const Case& c : {Case{1, 1, 8192}, Case{8191, 8191, 8192}, Case{8192, 8192, 16384},
                        Case{8193, 8193, 16384}, Case{20000, 20000, 24576},
                        Case{65536, 65536, 73728}}) {
    MemoryStream s;
    WriteAll(s, Pattern(c.bytes));
    EXPECT_EQ(s.GetSize(), c.size) << c.bytes;
    EXPECT_EQ(s.GetPos(), c.size) << c.bytes;
    EXPECT_EQ(s.GetCapacity(), c.capacity) << c.bytes;
    EXPECT_EQ(s.Status, 0);
  }
}

TEST(MemoryStreamTest, ReachingCapacityPieceByPieceGrows) {
  MemoryStream s;
  s.Write("a", 1);
  EXPECT_EQ(s.GetCapacity(), 8192);
  const std::vector<uint8_t> rest = Pattern(8191);
  WriteAll(s, rest);
  EXPECT_EQ(s.GetSize(), 8192);
  EXPECT_EQ(s.GetCapacity(), 16384);
}

TEST(MemoryStreamTest, ReadsBackAcrossChunkBorders) {
  MemoryStream s;
  const std::vector<uint8_t> data = Pattern(50000);
  // Odd-sized writes so that pieces straddle chunk borders.
  for (size_t done = 0; done < data.size();) {
    // Ten pieces end at 7770 and the eleventh at 8547, so that one is split at 8192.
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(777, data.size() - done));
    s.Write(data.data() + done, n);
    done += n;
  }
  s.Seek(0);
  EXPECT_EQ(ReadAll(s, data.size()), data);
  s.Seek(8190);
  uint8_t four[4];
  s.Read(four, 4);
  EXPECT_EQ(0, memcmp(four, data.data() + 8190, 4));
  EXPECT_EQ(s.GetPos(), 8194);
}

// The chunk of a position is found from the chunk found last, forwards or
// backwards: reads and writes in any order, across shrinks and growth, give
// the bytes put there.
TEST(MemoryStreamTest, ReadsAndWritesAnywhereInAnyOrder) {
  MemoryStream s;
  std::vector<uint8_t> model = Pattern(100000);
  WriteAll(s, model);
  uint32_t seed = 7;
  // The low bits of such a generator repeat after short periods, hence the shift. The fixed seed
  // makes every run take the same steps, and n must not be zero.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int i = 0; i < 3000; ++i) {
    const int32_t size = s.GetSize();
    const int32_t at = static_cast<int32_t>(next(static_cast<uint32_t>(size)));
    // Capping at size - at keeps the size at 100000 between rounds, so the modulus above is never
    // zero; the count is from 1 to 20000 and fits 16 bits.
    const uint16_t n = static_cast<uint16_t>(std::min<int32_t>(size - at, next(20000) + 1));
    s.Seek(at);
    if (i % 5 == 0) {
      std::vector<uint8_t> bytes(n, static_cast<uint8_t>(i));
      s.Write(bytes.data(), n);
      std::copy(bytes.begin(), bytes.end(), model.begin() + at);
    } else if (i % 97 == 0) {
      // Truncate leaves the position at the cut, so WriteAll continues from there. The tail
      // restarts the sequence from its first byte, as the model does.
      s.Truncate();  // then grow back with the model's bytes
      model.resize(static_cast<size_t>(at));
      const std::vector<uint8_t> tail = Pattern(100000 - static_cast<size_t>(at));
      WriteAll(s, tail);
      model.insert(model.end(), tail.begin(), tail.end());
    } else {
      std::vector<uint8_t> got(n);
      s.Read(got.data(), n);
      ASSERT_EQ(0, memcmp(got.data(), model.data() + at, n)) << at << " " << n;
    }
  }
  s.Seek(0);
  EXPECT_EQ(ReadAll(s, model.size()), model);
}

TEST(MemoryStreamTest, TruncateShrinksAndKeepsBytesBelow) {
  MemoryStream s;
  const std::vector<uint8_t> data = Pattern(20000);
  WriteAll(s, data);
  s.Seek(0);
  s.Truncate();
  EXPECT_EQ(s.GetSize(), 0);
  // One chunk remains even at size 0, unlike a new stream, whose capacity is 0.
  EXPECT_EQ(s.GetCapacity(), 8192);

  WriteAll(s, data);
  s.Seek(9000);
  s.Truncate();
  EXPECT_EQ(s.GetSize(), 9000);
  EXPECT_EQ(s.GetCapacity(), 16384);
  s.Seek(0);
  EXPECT_EQ(ReadAll(s, 9000), std::vector<uint8_t>(data.begin(), data.begin() + 9000));
  // Exactly on a chunk border: the last chunk shrinks to nothing and stays.
  s.Seek(8192);
  s.Truncate();
  EXPECT_EQ(s.GetCapacity(), 16384);
  s.Seek(8191);
  s.Truncate();
  EXPECT_EQ(s.GetCapacity(), 8192);
  // Growing again after a shrink fills the empty chunk first.
  s.Seek(0);
  WriteAll(s, data);
  s.Seek(0);
  EXPECT_EQ(ReadAll(s, data.size()), data);
  EXPECT_EQ(s.GetCapacity(), 24576);
}

TEST(MemoryStreamTest, TruncateBeyondSizeExtends) {
  MemoryStream s;
  s.Seek(10000);
  s.Truncate();
  EXPECT_EQ(s.GetSize(), 10000);
  EXPECT_EQ(s.GetCapacity(), 16384);
}

TEST(MemoryStreamTest, WriteAfterSeekBeyondSize) {
  MemoryStream s;
  s.Write("ab", 2);
  s.Seek(30000);
  s.Write("xyz", 3);
  // The end is 30000 + 3, and 30003 / 8192 + 1 gives 4 chunks.
  EXPECT_EQ(s.GetSize(), 30003);
  EXPECT_EQ(s.GetCapacity(), 32768);
  s.Seek(30000);
  char back[3];
  s.Read(back, 3);
  EXPECT_EQ(std::string(back, 3), "xyz");
  s.Seek(0);
  s.Read(back, 2);
  EXPECT_EQ(std::string(back, 2), "ab");
}

// A write of no bytes past the end sets the size to its end and grows the
// capacity as any write does; the bytes skipped read as zeros.  Within the
// size it changes nothing.
TEST(MemoryStreamTest, ZeroByteWritePastTheEndMovesTheEnd) {
  MemoryStream s;
  s.Write("ab", 2);
  s.Seek(20000);
  s.Write("", 0);
  EXPECT_EQ(s.GetSize(), 20000);
  EXPECT_EQ(s.GetCapacity(), 24576);
  EXPECT_EQ(s.GetPos(), 20000);
  s.Seek(1);
  // Filled with ones so that the zeros expected below must come from the stream.
  char back[4] = {1, 1, 1, 1};
  s.Read(back, 4);
  EXPECT_EQ(std::string(back, 4), std::string("b\0\0\0", 4));
  s.Seek(5);
  s.Write("", 0);
  EXPECT_EQ(s.GetSize(), 20000);
  EXPECT_EQ(s.GetCapacity(), 24576);
  s.Seek(-1);
  s.Write("", 0);
  EXPECT_EQ(s.GetSize(), 20000);
}

// Reading is bounded by capacity, not size; beyond capacity nothing moves.
TEST(MemoryStreamTest, ReadAtOrBeyondCapacityCopiesNothing) {
  MemoryStream s;
  s.Write("abc", 3);
  uint8_t buffer[16];
  // Three bytes written make one chunk, so 8192 is the first position outside it.
  for (int32_t pos : {8192, 9000, -5}) {
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    s.Seek(pos);
    s.Read(buffer, sizeof buffer);
    EXPECT_EQ(s.GetPos(), pos);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(buffer[15], 0xEE);
  }
  // A read running past capacity stops there and leaves the rest untouched.
  s.Seek(8190);
  std::fill(std::begin(buffer), std::end(buffer), 0xEE);
  s.Read(buffer, sizeof buffer);
  // Only two of the sixteen bytes lie below 8192, so the position moves by two and buffer[2] is
  // the first byte left alone.
  EXPECT_EQ(s.GetPos(), 8192);
  EXPECT_EQ(buffer[2], 0xEE);
  EXPECT_EQ(s.Status, 0);
}

TEST(MemoryStreamTest, WriteAtNegativePositionChangesNothing) {
  MemoryStream s;
  s.Seek(-3);
  // The end would be -3 + 6 = 3, yet not even the part above zero is stored.
  s.Write("abcdef", 6);
  EXPECT_EQ(s.GetSize(), 0);
  EXPECT_EQ(s.GetCapacity(), 0);
}

TEST(MemoryStreamTest, CopyFromGrowsOnceAndCopies) {
  MemoryStream source;
  const std::vector<uint8_t> data = Pattern(30000);
  WriteAll(source, data);
  // The copy starts at the source's position, so bytes 100 to 20099 are expected and the source
  // ends at 20100.
  source.Seek(100);

  MemoryStream target;
  target.Write("head", 4);
  target.CopyFrom(source, 20000);
  EXPECT_EQ(target.GetSize(), 20004);
  EXPECT_EQ(target.GetPos(), 20004);
  EXPECT_EQ(target.GetCapacity(), 24576);
  EXPECT_EQ(source.GetPos(), 20100);
  target.Seek(4);
  EXPECT_EQ(ReadAll(target, 20000), std::vector<uint8_t>(data.begin() + 100, data.begin() + 20100));
}

TEST(MemoryStreamTest, CopyFromNothingChangesNothing) {
  MemoryStream source;
  source.Write("abc", 3);
  source.Seek(0);
  MemoryStream target;
  // Zero does not stand for the whole source: three bytes are waiting there and none is taken.
  for (int32_t count : {0, -1, -100000}) {
    target.CopyFrom(source, count);
    EXPECT_EQ(target.GetSize(), 0);
    EXPECT_EQ(target.GetCapacity(), 0);
    EXPECT_EQ(source.GetPos(), 0);
  }
}

// The statement runs in a child process, which must both exit with code 217 and print the message
// to stderr.
TEST(MemoryStreamDeathTest, ResetIsNotProvided) {
  EXPECT_EXIT(
      {
        MemoryStream s;
        s.Reset();
      },
      testing::ExitedWithCode(217), "Runtime error 217");
}

}  // namespace
}  // namespace varkit
