// The slot order of MessageBase's virtual operations is part of the shared
// library's binary interface: a program built against libvarkit.so.1 calls
// each operation through its slot.  The operations keep the order they were
// given; additions go after the last.  An operation added, removed or moved
// anywhere else must raise VARKIT_SOVERSION, and this table with it.
#include <varkit/message_base.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace varkit {
namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The Itanium C++ ABI's pointer to a virtual member function holds one more
// than the byte offset of its slot in the table.
template <typename F>
int64_t Slot(F member) {
  struct {
    uintptr_t pointer;
    intptr_t adjustment;
  } raw;
  static_assert(sizeof raw == sizeof member);
  std::memcpy(&raw, &member, sizeof raw);
  return static_cast<int64_t>((raw.pointer - 1) / sizeof(void*));
}

// The protected operation, reached from a descendant.
struct Reach : MessageBase {
  static int64_t AnyFileExistsSlot() { return Slot(&Reach::AnyFileExists); }
};

TEST(SlotOrderTest, TheVirtualOperationsKeepTheirSlots) {
  using M = MessageBase;
  const std::vector<int64_t> slots = {
      Slot(&M::Open), Slot(&M::Create), Slot(&M::Exists), Slot(&M::Close),
      Slot(&M::MessageExists), Slot(&M::Current), Slot(&M::Seek), Slot(&M::SeekNext),
      Slot(&M::SeekPrev), Slot(&M::SeekFound), Slot(&M::CurrentUid), Slot(&M::SeekUid),
      Slot(&M::OpenMessage), Slot(&M::OpenMessageHeader), Slot(&M::CloseMessage),
      Slot(&M::GetHighest), Slot(&M::GetCount), Slot(&M::GetFrom), Slot(&M::GetTo),
      Slot(&M::GetSubject), Slot(&M::GetFromAddress), Slot(&M::GetToAddress),
      Slot(&M::GetFromAndToAddress), Slot(&M::SetFrom), Slot(&M::SetTo), Slot(&M::SetSubject),
      Slot(&M::SetFromAddress), Slot(&M::SetToAddress), Slot(&M::SetFromAndToAddress),
      Slot(&M::GetStringZ), Slot(&M::GetString), Slot(&M::PutStringZ), Slot(&M::PutString),
      Slot(&M::EndOfText), Slot(&M::SetTextPos), Slot(&M::GetTextPos), Slot(&M::GetTextSize),
      Slot(&M::TruncateText), Slot(&M::ReadText), Slot(&M::WriteText), Slot(&M::GetAttribute),
      Slot(&M::SetAttribute), Slot(&M::GetWrittenDateTime), Slot(&M::GetArrivedDateTime),
      Slot(&M::SetWrittenDateTime), Slot(&M::SetArrivedDateTime), Slot(&M::WriteMessage),
      Slot(&M::UpdateHeader), Slot(&M::FindKludgeZ), Slot(&M::GetKludge), Slot(&M::SetKludgeZ),
      Slot(&M::SetKludge), Slot(&M::DeleteKludgeZ), Slot(&M::DeleteKludge),
      Slot(&M::AddKludgeZ), Slot(&M::AddKludge), Slot(&M::GetTextStream), Slot(&M::SetBaseFlag),
      Slot(&M::GetBaseFlag), Slot(&M::ParseOrigAddressKludge), Slot(&M::ParseDestAddressKludge),
      Slot(&M::CreateMessage), Slot(&M::KillMessage), Slot(&M::GetLastRead),
      Slot(&M::SetLastRead), Slot(&M::SetBaseType), Slot(&M::PutOrigin), Slot(&M::GetKludgesEnd),
      Slot(&M::SetTextStream), Slot(&M::SetError), Slot(&M::GetError), Slot(&M::SetOpened),
      Slot(&M::IsOpened), Slot(&M::SetCurrent), Slot(&M::SetBasePath), Slot(&M::GetBasePath),
      Slot(&M::GetRead), Slot(&M::SetRead),
      // Added after the 79 operations (the destructor the first), in this order.
      Slot(&M::ReadInPart), Reach::AnyFileExistsSlot(),
  };
  ASSERT_EQ(slots.size(), 80u);  // 78 operations after the destructor, and 2 added
  // Slots 0 and 1 are the two destructors.
  for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i], static_cast<int64_t>(i) + 2) << i;
}
#endif

}  // namespace
}  // namespace varkit
