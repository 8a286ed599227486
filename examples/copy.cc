// varkit-copy SOURCE-ID TARGET-ID copies every message of one area into
// another, of any format (a JAM area into a *.MSG directory, ...).  The
// target is created where none exists; messages are added to what it holds.
// What a format cannot hold is lost on the way (see README.md).
#include <cstdint>
#include <cstdio>
#include <string>

#include <varkit/base_formats.h>
#include <varkit/message_base.h>
#include <varkit/platform/failure.h>
#include <varkit/stream_factories.h>

namespace {

int Fail(const std::string& what, int32_t code) {
  std::fprintf(stderr, "varkit-copy: %s: %s %s\n", what.c_str(), varkit::ErrorText(code).c_str(),
               varkit::platform::DescribeFailure().c_str());
  return 1;
}

// The text with its kludge lines, names, addresses, dates and attributes.
bool CopyMessage(varkit::MessageBase& source, varkit::MessageBase& target) {
  if (!target.CreateMessage()) return false;
  source.SetTextPos(0);
  while (!source.EndOfText()) target.PutString(source.GetString());
  target.SetFrom(source.GetFrom());
  target.SetTo(source.GetTo());
  target.SetSubject(source.GetSubject());
  varkit::FtnAddress from, to;
  source.GetFromAndToAddress(from, to);
  target.SetFromAndToAddress(from, to, false);
  varkit::MsgDateTime date;
  source.GetWrittenDateTime(date);
  target.SetWrittenDateTime(date);
  source.GetArrivedDateTime(date);
  target.SetArrivedDateTime(date);
  for (uint32_t mask = varkit::AttrPrivate; mask <= varkit::AttrFileUpdateRequest; mask <<= 1)
    target.SetAttribute(mask, source.GetAttribute(mask));
  const bool written = target.WriteMessage();
  target.CloseMessage();
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: varkit-copy SOURCE-ID TARGET-ID\n");
    return 2;
  }
  varkit::InstallStreamFactories();
  varkit::BaseHandle source, target;
  varkit::platform::ForgetFailure();
  if (!varkit::OpenBase(source, argv[1])) return Fail(argv[1], varkit::LastOpenError());
  if (!varkit::OpenBase(target, argv[2])) {
    if (!varkit::NewBase(target, argv[2])) return Fail(argv[2], varkit::LastOpenError());
    varkit::BaseFormat kind;
    std::string path;
    varkit::ParseBaseId(argv[2], kind, path);
    if (target->Exists(path) || !target->Create(path)) return Fail(argv[2], target->GetError());
  }
  // Netmail on both sides: the addresses travel as INTL, FMPT and TOPT.
  source->SetBaseType(0);
  target->SetBaseType(0);
  int copied = 0;
  for (source->Seek(0); source->SeekFound(); source->SeekNext()) {
    if (!source->OpenMessage()) continue;  // a damaged message is passed over
    const bool done = CopyMessage(*source, *target);
    source->CloseMessage();
    if (!done) return Fail("message " + std::to_string(source->Current()), target->GetError());
    ++copied;
  }
  std::printf("%d message(s) copied\n", copied);
  const bool closed = varkit::CloseBase(target);
  varkit::CloseBase(source);
  return closed ? 0 : Fail(argv[2], 0);
}
