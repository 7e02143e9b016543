#include "keel/io/containers/shared_byte_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "keel/base/check_testing.h"
#include "keel/memory/memory_front_end.h"

namespace keel {
namespace {

TEST(SharedByteBufferTest, SizesAboveFourGigabytesSplitIntoFortyBits) {
  static uint8 byte;
  SharedByteBuffer* big = SharedByteBuffer::MakeBorrowing(&byte, (uint64(1) << 32) + 5);
  EXPECT_EQ(big->SizeLow(), 5u);
  EXPECT_EQ(big->SizeHigh(), 1);
  EXPECT_EQ(big->Size(), (uint64(1) << 32) + 5);
  EXPECT_FALSE(big->OwnsData());
  big->Release();
  EXPECT_EQ(SharedByteBuffer::MakeBorrowing(&byte, SharedByteBuffer::kMaxSize + 1), nullptr);
  EXPECT_EQ(SharedByteBuffer::MakeAllocated(SharedByteBuffer::kMaxSize + 1), nullptr);
}

TEST(SharedByteBufferTest, AViewKeepsItsParentAlive) {
  SharedByteBuffer* parent = SharedByteBuffer::MakeCopy("abcdefgh", 8);
  SharedByteBuffer* view = SharedByteBuffer::MakeView(parent->Data() + 2, 3, parent);
  EXPECT_EQ(parent->RefCount(), 2);
  EXPECT_EQ(parent->Release(), 1);  // the view's reference is left
  EXPECT_EQ(std::memcmp(view->Data(), "cde", 3), 0);
  EXPECT_EQ(view->Parent(), parent);
  EXPECT_FALSE(view->OwnsData());
  EXPECT_EQ(view->Release(), 0);  // frees the parent too (leak checkers see it)
}

TEST(SharedByteBufferTest, MakersGiveOneReference) {
  SharedByteBuffer* empty = SharedByteBuffer::MakeEmpty();
  EXPECT_EQ(empty->Data(), nullptr);
  EXPECT_EQ(empty->Size(), 0u);
  EXPECT_EQ(empty->RefCount(), 1);
  empty->Release();
  void* owned = MemoryAlloc(32);
  SharedByteBuffer* owning = SharedByteBuffer::MakeOwning(owned, 32);
  EXPECT_TRUE(owning->OwnsData());
  owning->Release();  // frees owned
}

TEST(SharedByteBufferTest, ReleasingPastZeroIsACheckedError) {
  ScopedCheckThrows throws;
  SharedByteBuffer* placed = new SharedByteBuffer(uint64(4));
  EXPECT_THROW(placed->Release(), CheckFailedError);
  placed->AddRef();
  placed->Release();
}

TEST(SharedByteBufferRefTest, CopiesShareAndResetsRelease) {
  SharedByteBufferRef a = SharedByteBufferRef::Adopt(SharedByteBuffer::MakeAllocated(4));
  SharedByteBufferRef b = a;
  EXPECT_EQ(a->RefCount(), 2);
  b.Reset();
  EXPECT_EQ(a->RefCount(), 1);
  SharedByteBuffer* raw = a.Detach();
  EXPECT_FALSE(a);
  EXPECT_EQ(raw->Release(), 0);
}

}  // namespace
}  // namespace keel
