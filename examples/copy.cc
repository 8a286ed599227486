// varkit-copy SOURCE-ID TARGET-ID copies every message of one area into
// another, of any format (a JAM area into a *.MSG directory, ...).  The
// source is opened read only.  The target is created where none exists;
// messages are added to what it holds, which is never emptied.  What a
// format cannot hold is lost on the way (see README.md); a message whose
// JAM subfields of kinds shown nowhere another format cannot hold is named.
#include <cstdint>
#include <cstdio>
#include <string>

#include <varkit/base_formats.h>
#include <varkit/format_extras.h>
#include <varkit/message_base.h>

namespace {

int Fail(const std::string& what, const varkit::MessageBase& base) {
  std::fprintf(stderr, "varkit-copy: %s: %s\n", what.c_str(),
               varkit::FailureText(base.LastFailure()).c_str());
  return 1;
}

// The handle of a base id, or none for an unknown format letter.
varkit::BaseHandle Handle(const std::string& id, std::string& path) {
  varkit::BaseHandle base;
  varkit::BaseFormat kind;
  varkit::ParseBaseId(id, kind, path);
  if (!varkit::NewBase(base, id)) std::fprintf(stderr, "varkit-copy: %s: unknown format letter\n", id.c_str());
  return base;
}

// The text with its kludge lines, names, addresses, dates and attributes,
// and what the format stores beside them where the target's format holds
// it (`extras_kept` false where it does not).
bool CopyMessage(varkit::MessageBase& source, varkit::MessageBase& target, bool& extras_kept) {
  if (!target.CreateMessage()) return false;
  extras_kept = varkit::CopyFormatExtras(source, target);
  source.SetTextPos(0);
  while (!source.EndOfText()) target.PutString(source.GetLine());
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
  std::string source_path, target_path;
  varkit::BaseHandle source = Handle(argv[1], source_path);
  varkit::BaseHandle target = Handle(argv[2], target_path);
  if (!source || !target) return 2;
  if (!source->OpenReadOnly(source_path)) return Fail(argv[1], *source);
  if (!target->OpenOrCreate(target_path)) return Fail(argv[2], *target);
  // Netmail on both sides: the addresses travel as INTL, FMPT and TOPT.
  source->SetBaseType(0);
  target->SetBaseType(0);
  int copied = 0;
  for (source->Seek(0); source->SeekFound(); source->SeekNext()) {
    if (!source->OpenMessage()) continue;  // a damaged message is passed over
    bool extras_kept = true;
    const bool done = CopyMessage(*source, *target, extras_kept);
    source->CloseMessage();
    if (!done) return Fail("message " + std::to_string(source->Current()), *target);
    if (!extras_kept) {
      std::fprintf(stderr, "varkit-copy: message %d: what %s stores beside its text is not copied\n",
                   static_cast<int>(source->Current()), argv[1]);
    }
    ++copied;
  }
  std::printf("%d message(s) copied\n", copied);
  source->Close();
  return target->Close() ? 0 : Fail(argv[2], *target);
}
