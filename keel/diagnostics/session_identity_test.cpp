#include "keel/diagnostics/session_identity.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace keel
