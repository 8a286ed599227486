// varkit-post BASE-ID FROM-NAME FROM-ADDRESS TO-NAME TO-ADDRESS SUBJECT
// posts a netmail message whose text is read from standard input.  The
// area is created where none exists.  Being netmail, the message gets the
// INTL, FMPT and TOPT kludge lines of its addresses and a MSGID with a new
// serial number.  Names, subject and text go in as given: a FidoNet area
// holds code page 866 (or whatever its users agree on), not UTF-8.
#include <cstdio>
#include <iostream>
#include <string>

#include <varkit/base_formats.h>
#include <varkit/message_base.h>
#include <varkit/platform/failure.h>
#include <varkit/stream_factories.h>

namespace {

int Fail(const std::string& what, varkit::MessageBase* base) {
  const int32_t code = base ? base->GetError() : varkit::LastOpenError();
  std::fprintf(stderr, "varkit-post: %s: %s %s\n", what.c_str(), varkit::ErrorText(code).c_str(),
               varkit::platform::DescribeFailure().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: varkit-post BASE-ID FROM-NAME FROM-ADDRESS TO-NAME TO-ADDRESS SUBJECT"
                 " < text\n");
    return 2;
  }
  const std::string id = argv[1];
  varkit::FtnAddress from, to;
  if (!varkit::ParseAddress(argv[3], from) || !varkit::ParseAddress(argv[5], to)) {
    std::fprintf(stderr, "varkit-post: an address is zone:net/node[.point]\n");
    return 2;
  }
  varkit::InstallStreamFactories();
  varkit::BaseHandle base;
  varkit::platform::ForgetFailure();
  if (!varkit::OpenBase(base, id)) {
    // Only where no area exists is one made: Create empties what it finds.
    if (!varkit::NewBase(base, id)) return Fail(id, nullptr);
    varkit::BaseFormat kind;
    std::string path;
    varkit::ParseBaseId(id, kind, path);
    if (base->Exists(path)) return Fail(id + ": cannot be opened", base.get());
    if (!base->Create(path)) return Fail(id + ": cannot be created", base.get());
  }
  base->SetBaseType(0);  // netmail
  if (!base->CreateMessage()) return Fail("new message", base.get());
  base->SetFrom(argv[2]);
  base->SetTo(argv[4]);
  base->SetSubject(argv[6]);
  base->SetFromAndToAddress(from, to, true);  // INTL, FMPT, TOPT; MSGID with a new serial
  base->SetAttribute(varkit::AttrPrivate, true);
  base->SetAttribute(varkit::AttrLocal, true);
  for (std::string line; std::getline(std::cin, line);) base->PutString(line);
  if (!base->WriteMessage()) return Fail("writing the message", base.get());
  base->CloseMessage();
  if (!varkit::CloseBase(base)) return Fail("closing " + id, nullptr);
  return 0;
}
