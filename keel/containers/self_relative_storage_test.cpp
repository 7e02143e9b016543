#include "keel/containers/self_relative_storage.h"

#include <gtest/gtest.h>

#include <cstring>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

TEST(SelfRelativeStorageTest, OwnedBlockGrowsAndShrinks) {
  SelfRelativeStorage storage;
  EXPECT_EQ(storage.Data(), nullptr);
  storage.Resize(0, 0, 4, 0);  // nothing to do
  EXPECT_EQ(storage.Data(), nullptr);
  storage.Resize(0, 4, 4, 0);
  ASSERT_NE(storage.Data(), nullptr);
  std::memcpy(storage.Data(), "abcdefghijklmno", 16);
  storage.Resize(4, 100, 4, 0);
  EXPECT_EQ(std::memcmp(storage.Data(), "abcdefghijklmno", 16), 0);
  storage.Resize(100, 0, 4, 0);
  EXPECT_EQ(storage.Data(), nullptr);
}

// Elements that lie beside the word, as in a loaded image, both above and below it.
struct Image {
  int32 before[4] = {1, 2, 3, 4};
  SelfRelativeStorage storage;
  int32 after[4] = {5, 6, 7, 8};
};

TEST(SelfRelativeStorageTest, SelfRelativeBlocksAreNeverFreedOrGrown) {
  ScopedCheckThrows checks;
  Image image;
  for (int32* elements : {image.after, image.before}) {
    image.storage.SetSelfRelative(elements);
    EXPECT_TRUE(image.storage.IsSelfRelative());
    EXPECT_EQ(image.storage.Data(), elements);
    EXPECT_EQ(image.storage.Offset(), reinterpret_cast<uint8*>(elements) -
                                          reinterpret_cast<uint8*>(&image.storage));
    image.storage.Resize(4, 2, 4, 0);  // never shrunk
    EXPECT_EQ(image.storage.Data(), elements);
    EXPECT_THROW(image.storage.Resize(4, 5, 4, 0), CheckFailedError);
  }

  // Moving keeps the block unowned: the new holder refers to the same elements and its
  // destruction frees nothing (asan would report freeing the image otherwise).
  auto* moved = new SelfRelativeStorage;
  moved->Resize(0, 8, 8, 0);
  moved->MoveFrom(image.storage);
  EXPECT_EQ(moved->Data(), image.before);
  EXPECT_TRUE(moved->IsSelfRelative());
  EXPECT_EQ(image.storage.Data(), nullptr);
  delete moved;

  SelfRelativeStorage owner;
  owner.Resize(0, 3, 4, 0);
  void* block = owner.Data();
  image.storage.MoveFrom(owner);
  EXPECT_EQ(image.storage.Data(), block);
  EXPECT_FALSE(image.storage.IsSelfRelative());
  EXPECT_THROW(image.storage.Offset(), CheckFailedError);
  EXPECT_EQ(owner.Data(), nullptr);
}

}  // namespace
}  // namespace keel
