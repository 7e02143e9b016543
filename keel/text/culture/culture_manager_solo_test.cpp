// In a process of its own: asking whether the culture manager is initialised must not
// initialise it.
#include <gtest/gtest.h>

#include "keel/text/culture/culture_manager.h"

namespace keel {
namespace {

TEST(CultureManagerSoloTest, AskingDoesNotInitialise) {
  EXPECT_FALSE(IsCultureManagerInitialized());
  EXPECT_FALSE(IsCultureManagerInitialized());
  CultureManager* manager = CultureManager::Get();
  EXPECT_TRUE(IsCultureManagerInitialized());
  EXPECT_TRUE(manager->IsInitialized());
}

}  // namespace
}  // namespace keel
