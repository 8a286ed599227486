#include "patcher/existing_copies.h"

#include <varkit/address.h>
#include <varkit/datetime.h>

#include <memory>

#include "patcher/text866.h"
#include "patcher/walk.h"

namespace mendrel {
namespace {

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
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

void ExistingCopies::Gather(varkit::MessageBase& other, int32_t after, const std::string& robot) {
  gathered_ = true;
  for (other.Seek(after + 1); other.SeekFound(); other.SeekNext()) {
    if (!other.OpenMessageHeader()) continue;
    const std::string subject = Trimmed(other.GetSubject());
    if (!subject.empty() && subject.find(' ') == std::string::npos &&
        NameContains(other.GetTo(), robot)) {
      candidates_[KeyOf(other)].push_back(other.Current());
    }
    other.CloseMessage();
  }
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
  if (!gathered_) Gather(other, number, robot);
  const auto bucket = candidates_.find(KeyOf(source));
  if (bucket == candidates_.end()) return found;
  for (int32_t candidate : bucket->second) {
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
