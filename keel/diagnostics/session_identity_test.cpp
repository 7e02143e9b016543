/*
 * Checks which names pass as the session's owner and how the setters and the instance id behave.
 * Both tests work on the process-wide identity, so the first empties the name list before and
 * after its own entries, and the second puts the saved name and owner back at its end.
 */
#include "keel/diagnostics/session_identity.h"

#include <gtest/gtest.h>

#include "keel/memory/memory_front_end.h"
#include "keel/platform/system_information.h"

namespace keel {
namespace {

TEST(AcceptedOwnerNameTest, TheUserTheOwnerAndTheListedNamesAreAccepted) {
  ClearAcceptedOwnerNames();
  WideString user = CurrentUserName();
  ASSERT_FALSE(user.IsEmpty());
  EXPECT_TRUE(IsAcceptedOwnerName(user));
  user.ToUpperInPlace();
  EXPECT_TRUE(IsAcceptedOwnerName(user));  // the user's name without case
  // The owner may still be empty if the identity was not set up, so it is only tested when there
  // is one.
  if (!SessionOwner().IsEmpty()) {
    EXPECT_TRUE(IsAcceptedOwnerName(SessionOwner()));
  }

  const WideString builder(u"nightly-builder-7f3a");
  EXPECT_FALSE(IsAcceptedOwnerName(builder));
  AddAcceptedOwnerName(builder);
  AddAcceptedOwnerName(WideString(u"NIGHTLY-BUILDER-7F3A"));  // listed already
  EXPECT_TRUE(IsAcceptedOwnerName(WideString(u"Nightly-Builder-7f3a")));
  EXPECT_EQ(RemoveAcceptedOwnerName(WideString(u"nightly-BUILDER-7f3a")), 1);
  EXPECT_EQ(RemoveAcceptedOwnerName(builder), 0);  // the second add added nothing
  EXPECT_FALSE(IsAcceptedOwnerName(builder));

  AddAcceptedOwnerName(builder);
  ClearAcceptedOwnerNames();
  EXPECT_FALSE(IsAcceptedOwnerName(builder));
}

TEST(SessionIdentitySetterTest, TheSettersReplaceTheTextsAndTheInstanceIdIsRecognised) {
  // Copies, not references: the getters refer to the live texts, which the setters below replace.
  const WideString savedName = SessionName();
  const WideString savedOwner = SessionOwner();

  WideString owner(u"render-farm-owner");
  // Room for 64 characters behind a text of 17: if the setter kept this capacity, the check below
  // would see it.
  owner.Reserve(64);
  SetSessionOwner(owner);
  EXPECT_TRUE(IsAcceptedOwnerName(owner));
  EXPECT_FALSE(IsAcceptedOwnerName(WideString(u"RENDER-FARM-OWNER")));  // the owner exactly
  // No room beyond what the allocator rounds the text up to.
  EXPECT_EQ(SessionOwner().Capacity(), static_cast<int32>(MemoryRoundedBlockSize(SessionOwner().Count() * sizeof(char16)) / sizeof(char16)));
  // The argument refers to the very text being replaced, so dropping the old text before reading
  // the new one would show here.
  SetSessionOwner(SessionOwner());  // itself: nothing changes
  EXPECT_TRUE(WideString::Equals(SessionOwner(), owner, false));
  SetSessionName(WideString(u"shot-0420"));
  EXPECT_TRUE(WideString::Equals(SessionName(), WideString(u"shot-0420"), false));
  SetSessionName(WideString());
  EXPECT_TRUE(SessionName().IsEmpty());

  const UniqueId instance = InstanceId();
  EXPECT_TRUE(IsInstanceId(instance));
  UniqueId other = instance;
  // One flipped bit in one field must be enough to make a different id.
  other.d ^= 1;
  EXPECT_FALSE(IsInstanceId(other));

  SetSessionName(savedName);
  SetSessionOwner(savedOwner);
}

}  // namespace
}  // namespace keel
