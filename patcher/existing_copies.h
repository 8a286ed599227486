// The copies that a stopped run already wrote of a message it was
// splitting: the next run writes only the copies still missing, so that no
// request is split twice.
//
// A copy of a source is recognised by what the split gives it: it comes
// after the source (a higher number), goes to the robot with one request
// as its subject, and carries the source's sender and recipient names and
// addresses, written and arrived dates and body (the text without its
// kludge lines, which a format may make anew).  A message that differs in
// any of these, or that stood before the source, is no copy of it.
#pragma once

#include <varkit/message_base.h>

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace mendrel {

class ExistingCopies {
 public:
  enum class Copy {
    kMissing,
    kWhole,  // a copy with the request as its subject
    kCut,    // a copy whose subject holds the request's start only
  };
  // For each request of the message open on `source`, whether a copy of it
  // is in the base already; `other` (the second handle, with no message
  // open) opens the messages looked at.  The first call reads the headers
  // of the messages behind the source once; a copy counts for one request
  // only (a subject that names a request twice needs two copies).  Copies
  // written by this run are not looked for: a source is split once per run.
  std::vector<Copy> Find(varkit::MessageBase& source, varkit::MessageBase& other,
                         const std::vector<std::string>& requests, const std::string& robot);

 private:
  // Sender, recipient, written and arrived dates (to the second).
  using Key = std::tuple<std::string, std::string, std::string, std::string>;
  static Key KeyOf(varkit::MessageBase& base);
  // A hash of the key: equal keys give equal hashes; equal hashes only make
  // a message worth the full comparison.
  static uint64_t HashOf(const Key& key);
  void Gather(varkit::MessageBase& source, varkit::MessageBase& other, const std::string& robot);
  // Whether the message open on `copy` carries what the split copies from
  // the one open on `source` (all but the subject).
  static bool SameMessage(varkit::MessageBase& source, varkit::MessageBase& copy);

  bool gathered_ = false;
  // The hashes and numbers of the messages to the robot with one request
  // whose hash is marked by a message to split standing before them, in
  // order: what is kept grows with the copies a stopped run left (and the
  // few look-alikes a mark lets through), not with the base.
  std::vector<std::pair<uint64_t, int32_t>> candidates_;
  std::set<int32_t> taken_;
};

}  // namespace mendrel
