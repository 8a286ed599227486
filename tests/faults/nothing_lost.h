// Whether a base still holds every message it held before a run that may
// have stopped anywhere: each message is there as it was, or (for /subj)
// split into one copy per request.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sample_base.h"

namespace faults {

using testing_support::Listing;

inline std::vector<std::string> Requests(const std::string& subject) {
  std::vector<std::string> words;
  size_t at = 0;
  // Runs of spaces give no empty words. After the last word at is npos, from where the search
  // finds nothing and the loop ends.
  while ((at = subject.find_first_not_of(' ', at)) != std::string::npos) {
    const size_t end = subject.find(' ', at);
    words.push_back(subject.substr(at, end == std::string::npos ? end : end - at));
    at = end;
  }
  return words;
}

// The expected subject comes from the argument, not from b, so a split copy can match its source.
// Only a's leading spaces are dropped: callers pass subject already stripped. A subject of spaces
// alone stays as it is, since substr at npos would throw.
inline bool Same(const testing_support::SeenMessage& a, const testing_support::SeenMessage& b, const std::string& subject) {
  return a.opened && a.from == b.from && a.to == b.to && a.body == b.body &&
         a.subject.substr(a.subject.find_first_not_of(' ') == std::string::npos
                              ? 0
                              : a.subject.find_first_not_of(' ')) == subject;
}

inline bool Present(const Listing& l, const testing_support::SeenMessage& m, const std::string& subject) {
  for (const auto& s : l.messages) {
    if (Same(s, m, subject)) return true;
  }
  return false;
}

inline ::testing::AssertionResult NothingLost(const Listing& before, const Listing& after,
                                       const std::string& mode) {
  if (!after.opened) return ::testing::AssertionFailure() << "does not open";
  for (const auto& m : after.messages) {
    if (!m.opened) return ::testing::AssertionFailure() << "message " << m.number << " does not read";
  }
  for (const auto& m : before.messages) {
    if (!m.opened) continue;
    const std::string whole = m.subject.substr(
        m.subject.find_first_not_of(' ') == std::string::npos ? 0 : m.subject.find_first_not_of(' '));
    // The source still being there is enough in either mode, even with some copies already written
    // beside it.
    if (Present(after, m, whole)) continue;
    const std::vector<std::string> requests = Requests(m.subject);
    // For "a.zip b.zip" both copies must be there with the source's names and body; a.zip alone
    // counts as lost. The size test also keeps an empty list from passing.
    bool all = mode == "/subj" && requests.size() > 1;
    for (const auto& r : requests) all = all && Present(after, m, r);
    if (!all) {
      return ::testing::AssertionFailure()
             << "lost: message " << m.number << " \"" << m.subject << "\" from " << m.from;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace faults
