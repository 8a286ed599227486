// The operations every format must provide.  Reaching one of these bodies
// means a format (or StreamReaderBase's user) called something it does not
// have: a programming error that ends the program with run-time error 217.
#include "common/run_error.h"
#include <varkit/message_base.h>

namespace varkit {

// None of these bodies has a return statement, so RunError must not come back: running off the end
// of a non-void function is undefined behaviour. OpenBaseFrom reads GetError only after Open gives
// false, so a format without its own Open ends the program there and leaves no error code to read.
bool MessageBase::Open(const std::string&) { RunError(kRunErrorAbstract); }
bool MessageBase::Create(const std::string&) { RunError(kRunErrorAbstract); }
bool MessageBase::Exists(const std::string&) { RunError(kRunErrorAbstract); }
// CloseBase calls this before DisposeBase, so with this body the handle is never reset.
bool MessageBase::Close() { RunError(kRunErrorAbstract); }
bool MessageBase::MessageExists(int32_t) { RunError(kRunErrorAbstract); }
int32_t MessageBase::CurrentUid() { RunError(kRunErrorAbstract); }
void MessageBase::SeekUid(int32_t) { RunError(kRunErrorAbstract); }
bool MessageBase::OpenMessage() { RunError(kRunErrorAbstract); }
bool MessageBase::OpenMessageHeader() { RunError(kRunErrorAbstract); }
bool MessageBase::CloseMessage() { RunError(kRunErrorAbstract); }
int32_t MessageBase::GetHighest() { RunError(kRunErrorAbstract); }
int32_t MessageBase::GetCount() { RunError(kRunErrorAbstract); }
std::string MessageBase::GetFrom() { RunError(kRunErrorAbstract); }
std::string MessageBase::GetTo() { RunError(kRunErrorAbstract); }
std::string MessageBase::GetSubject() { RunError(kRunErrorAbstract); }
void MessageBase::SetFrom(const std::string&) { RunError(kRunErrorAbstract); }
void MessageBase::SetTo(const std::string&) { RunError(kRunErrorAbstract); }
void MessageBase::SetSubject(const std::string&) { RunError(kRunErrorAbstract); }
bool MessageBase::GetAttribute(uint32_t) { RunError(kRunErrorAbstract); }
void MessageBase::SetAttribute(uint32_t, bool) { RunError(kRunErrorAbstract); }
void MessageBase::GetWrittenDateTime(MsgDateTime&) { RunError(kRunErrorAbstract); }
void MessageBase::GetArrivedDateTime(MsgDateTime&) { RunError(kRunErrorAbstract); }
void MessageBase::SetWrittenDateTime(const MsgDateTime&) { RunError(kRunErrorAbstract); }
void MessageBase::SetArrivedDateTime(const MsgDateTime&) { RunError(kRunErrorAbstract); }
bool MessageBase::WriteMessage() { RunError(kRunErrorAbstract); }
bool MessageBase::UpdateHeader() { RunError(kRunErrorAbstract); }
// A handle that merely refuses new messages, as a share from OpenShare must, needs an override
// that returns false; landing here would end the program instead of reporting a failure.
bool MessageBase::CreateMessage() { RunError(kRunErrorAbstract); }
bool MessageBase::KillMessage() { RunError(kRunErrorAbstract); }
int32_t MessageBase::GetLastRead(int32_t) { RunError(kRunErrorAbstract); }
// With no result to give, a setter that did nothing would lose the value unnoticed; stopping here
// makes the missing override visible at its first call.
void MessageBase::SetLastRead(int32_t, int32_t) { RunError(kRunErrorAbstract); }

}  // namespace varkit
