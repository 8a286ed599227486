// One bit a frame or an index record, for the repair at Open: what it must
// remember of every frame and record in an eighth of a byte each.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace varkit {

class SquishBits {
 public:
  void Resize(int64_t count) { words_.assign(static_cast<size_t>((count + 63) / 64), 0); }
  void Clear() { std::fill(words_.begin(), words_.end(), 0); }
  bool Test(int64_t i) const { return (words_[static_cast<size_t>(i / 64)] >> (i % 64) & 1) != 0; }
  // Sets bit i; whether it was set already.
  bool TestAndSet(int64_t i) {
    uint64_t& w = words_[static_cast<size_t>(i / 64)];
    const uint64_t bit = uint64_t{1} << (i % 64);
    const bool was = (w & bit) != 0;
    w |= bit;
    return was;
  }

 private:
  std::vector<uint64_t> words_;
};

// Bits appended one after another, and the place of the n-th set one.
class SquishKeptBits {
 public:
  void Push(bool set) {
    if (size_ % 64 == 0) {
      if (words_.size() % kWordsAGroup == 0) before_.push_back(static_cast<uint32_t>(set_));
      words_.push_back(0);
    }
    if (set) {
      words_.back() |= uint64_t{1} << (size_ % 64);
      ++set_;
    }
    ++size_;
  }
  int64_t Size() const { return size_; }
  int64_t SetCount() const { return set_; }
  bool Test(int64_t i) const { return (words_[static_cast<size_t>(i / 64)] >> (i % 64) & 1) != 0; }

  // The place of set bit n (from 0); n below SetCount().
  int64_t Select(int64_t n) const {
    // The last group with at most n set bits before it holds it.
    size_t group = static_cast<size_t>(std::upper_bound(before_.begin(), before_.end(),
                                                        static_cast<uint32_t>(n)) -
                                       before_.begin()) - 1;
    int64_t left = n - before_[group];
    for (size_t w = group * kWordsAGroup;; ++w) {
      uint64_t word = words_[w];
      const int ones = std::popcount(word);
      if (left >= ones) {
        left -= ones;
        continue;
      }
      for (; left > 0; --left) word &= word - 1;
      return static_cast<int64_t>(w) * 64 + std::countr_zero(word);
    }
  }

 private:
  static constexpr size_t kWordsAGroup = 8;
  std::vector<uint64_t> words_;
  std::vector<uint32_t> before_;  // set bits before each group of words
  int64_t size_ = 0;
  int64_t set_ = 0;
};

}  // namespace varkit
