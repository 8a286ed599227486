#include "patcher/existing_copies.h"

#include <varkit/address.h>
#include <varkit/datetime.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>

#include "patcher/text866.h"
#include "patcher/walk.h"

namespace mendrel {
namespace {

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

enum class Requests { kNone, kOne, kSeveral };

// What Trimmed(subject) holds: nothing, one request, or several separated
// by blanks; without the copy.
Requests RequestsIn(const std::string& subject) {
  const size_t first = subject.find_first_not_of(' ');
  if (first == std::string::npos) return Requests::kNone;
  return subject.find(' ', first) < subject.find_last_not_of(' ') ? Requests::kSeveral
                                                                  : Requests::kOne;
}

// The lines of the text that are not kludge lines, whole.
std::vector<std::string> BodyLines(varkit::MessageBase& base) {
  std::vector<std::string> lines;
  std::unique_ptr<char[]> line(new char[varkit::KludgeBufferSize]);
  base.SetTextPos(0);
  while (!base.EndOfText()) {
    const int32_t before = base.GetTextPos();
    base.GetStringZ(line.get(), varkit::KludgeBufferSize);
    if (line[0] != 1) lines.emplace_back(line.get());
    if (base.GetTextPos() == before) break;
  }
  return lines;
}

// A subject as stored: the request, or its start where the base's subject
// field is shorter than the request (71 bytes and more are kept everywhere).
bool SubjectOf(const std::string& stored, const std::string& request) {
  constexpr size_t kShortestSubjectField = 71;
  if (stored == request) return true;
  return stored.size() >= kShortestSubjectField && request.compare(0, stored.size(), stored) == 0;
}

}  // namespace

ExistingCopies::Key ExistingCopies::KeyOf(varkit::MessageBase& base) {
  varkit::MsgDateTime written;
  varkit::MsgDateTime arrived;
  base.GetWrittenDateTime(written);
  base.GetArrivedDateTime(arrived);
  return {base.GetFrom(), base.GetTo(), DateText(written), DateText(arrived)};
}

uint64_t ExistingCopies::HashOf(const Key& key) {
  // FNV-1a over each field and its length, so that no two keys differing
  // only in where one field ends hash alike by construction.
  constexpr uint64_t kPrime = 1099511628211ULL;
  uint64_t hash = 14695981039346656037ULL;
  const auto add = [&hash](const std::string& field) {
    for (unsigned char c : field) hash = (hash ^ c) * kPrime;
    for (uint64_t n = field.size(), i = 0; i < 8; ++i, n >>= 8) hash = (hash ^ (n & 0xff)) * kPrime;
  };
  std::apply([&add](const auto&... field) { (add(field), ...); }, key);
  return hash;
}

// One pass over the headers behind the first message to split.  A copy
// stands behind its source, so by the time the pass reaches a message to
// the robot with one request, every message it could be a copy of has been
// passed and marked: only those whose hash carries a mark are kept.  The
// marks are a fixed array of bits, two a hash: a mark set by another key
// only keeps a message the full comparison then turns down, and the array
// costs the same however many messages are to split.
void ExistingCopies::Gather(varkit::MessageBase& source, varkit::MessageBase& other,
                            const std::string& robot) {
  gathered_ = true;
  const NameMatcher to_robot(robot);
  constexpr uint64_t kMarkBits = uint64_t{1} << 23;  // 1 MiB
  std::vector<uint64_t> marks(kMarkBits / 64);
  const auto bits = [](uint64_t hash) {
    return std::pair<uint64_t, uint64_t>{hash % kMarkBits, (hash >> 32) % kMarkBits};
  };
  const auto mark = [&](uint64_t hash) {
    const auto [a, b] = bits(hash);
    marks[a / 64] |= uint64_t{1} << (a % 64);
    marks[b / 64] |= uint64_t{1} << (b % 64);
  };
  const auto marked = [&](uint64_t hash) {
    const auto [a, b] = bits(hash);
    return (marks[a / 64] >> (a % 64) & 1) != 0 && (marks[b / 64] >> (b % 64) & 1) != 0;
  };
  mark(HashOf(KeyOf(source)));
  for (other.Seek(source.Current() + 1); other.SeekFound(); other.SeekNext()) {
    if (!other.OpenMessageHeader()) continue;
    // Most messages go elsewhere: their subject is not looked at.
    const Requests requests =
        to_robot.FoundIn(other.GetTo()) ? RequestsIn(other.GetSubject()) : Requests::kNone;
    if (requests != Requests::kNone) {
      const uint64_t hash = HashOf(KeyOf(other));
      if (requests == Requests::kSeveral) {
        mark(hash);
      } else if (marked(hash)) {
        candidates_.emplace_back(hash, other.Current());
      }
    }
    other.CloseMessage();
  }
  // By hash; within a hash, in the order the pass met them.
  std::stable_sort(candidates_.begin(), candidates_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

bool ExistingCopies::SameMessage(varkit::MessageBase& source, varkit::MessageBase& copy) {
  if (KeyOf(copy) != KeyOf(source)) return false;
  varkit::FtnAddress source_from, source_to, copy_from, copy_to;
  source.GetFromAndToAddress(source_from, source_to);
  copy.GetFromAndToAddress(copy_from, copy_to);
  // A handle without the netmail type may not see the recipient's address
  // (JAM keeps it in the address lines of netmail only): an address it
  // does not see is not compared.
  varkit::FtnAddress none;
  varkit::ClearAddress(none);
  if (varkit::CompareAddress(source_from, copy_from) != 0 ||
      (varkit::CompareAddress(copy_to, none) != 0 &&
       varkit::CompareAddress(source_to, copy_to) != 0)) {
    return false;
  }
  return BodyLines(copy) == BodyLines(source);
}

std::vector<ExistingCopies::Copy> ExistingCopies::Find(varkit::MessageBase& source,
                                                       varkit::MessageBase& other,
                                                       const std::vector<std::string>& requests,
                                                       const std::string& robot) {
  std::vector<Copy> found(requests.size(), Copy::kMissing);
  const int32_t number = source.Current();
  if (!gathered_) Gather(source, other, robot);
  // The messages of a hash may include some of another key with the same
  // hash: SameMessage compares the keys whole.
  const uint64_t hash = HashOf(KeyOf(source));
  const auto below = [](const std::pair<uint64_t, int32_t>& entry, uint64_t h) {
    return entry.first < h;
  };
  for (auto it = std::lower_bound(candidates_.begin(), candidates_.end(), hash, below);
       it != candidates_.end() && it->first == hash; ++it) {
    const int32_t candidate = it->second;
    if (candidate <= number || taken_.count(candidate) != 0) continue;
    other.Seek(candidate);
    if (other.Current() != candidate || !other.OpenMessage()) continue;
    const std::string subject = Trimmed(other.GetSubject());
    for (size_t i = 0; i < requests.size(); ++i) {
      if (found[i] != Copy::kMissing || !SubjectOf(subject, requests[i])) continue;
      if (SameMessage(source, other)) {
        found[i] = subject == requests[i] ? Copy::kWhole : Copy::kCut;
        taken_.insert(candidate);
      }
      break;
    }
    other.CloseMessage();
  }
  return found;
}

}  // namespace mendrel
