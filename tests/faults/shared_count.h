// A count that the threads of a walk in shares raise at once, for the
// fault programs' write counters; it reads and is set like a plain number.
#pragma once

#include <atomic>
#include <cstdint>

namespace faults {

class SharedCount {
 public:
  SharedCount(int64_t value = 0) : value_(value) {}  // NOLINT: a plain number's forms
  SharedCount(const SharedCount& other) : value_(other.value_.load()) {}
  SharedCount& operator=(const SharedCount& other) {
    value_.store(other.value_.load());
    return *this;
  }
  operator int64_t() const { return value_.load(); }  // NOLINT
  // The count this raise made.
  int64_t operator++() { return value_.fetch_add(1) + 1; }

 private:
  std::atomic<int64_t> value_;
};

}  // namespace faults
