// varkit-post BASE-ID FROM-NAME FROM-ADDRESS TO-NAME TO-ADDRESS SUBJECT
// posts a netmail message whose text (UTF-8) is read from standard input,
// and prints the number it got.  The area is created where none exists;
// one that is there is never emptied.  Being netmail, the message gets the
// INTL, FMPT and TOPT kludge lines of its addresses and a MSGID with a new
// serial number.  Names, subject and text are stored in code page 866, the
// character set of Russian-speaking FidoNet.
#include <cstdio>
#include <iostream>
#include <string>

#include <varkit/base_formats.h>
#include <varkit/charset.h>
#include <varkit/message_base.h>

namespace {

int Fail(const std::string& what, const varkit::MessageBase& base) {
  std::fprintf(stderr, "varkit-post: %s: %s\n", what.c_str(),
               varkit::FailureText(base.LastFailure()).c_str());
  return 1;
}

// What has no code page 866 form becomes '?'.
std::string Cp866(const std::string& utf8) {
  std::string bytes;
  varkit::Utf8ToCp866(utf8, bytes);
  return bytes;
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
  varkit::BaseHandle base;
  varkit::BaseFormat kind;
  std::string path;
  varkit::ParseBaseId(id, kind, path);
  if (!varkit::NewBase(base, id)) {
    std::fprintf(stderr, "varkit-post: %s: unknown format letter\n", id.c_str());
    return 2;
  }
  if (!base->OpenOrCreate(path)) return Fail(id, *base);
  base->SetBaseType(0);  // netmail
  if (!base->CreateMessage()) return Fail("new message", *base);
  base->SetFrom(Cp866(argv[2]));
  base->SetTo(Cp866(argv[4]));
  base->SetSubject(Cp866(argv[6]));
  base->SetFromAndToAddress(from, to, true);  // INTL, FMPT, TOPT; MSGID with a new serial
  base->SetAttribute(varkit::AttrPrivate, true);
  base->SetAttribute(varkit::AttrLocal, true);
  for (std::string line; std::getline(std::cin, line);) base->PutString(Cp866(line));
  if (!base->WriteMessage()) return Fail("writing the message", *base);
  std::printf("message %d\n", base->WrittenNumber());
  base->CloseMessage();
  if (!base->Close()) return Fail("closing " + id, *base);
  return 0;
}
