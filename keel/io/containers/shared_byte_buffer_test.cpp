/*
 * Exercises the buffer's size limits, reference counts and ownership rules, and then the reference
 * holder built on them. Most cases make a buffer with one reference, follow the count through
 * sharing or viewing, and end with the Release that frees it. The returned count shows whether
 * that release was the last.
 */
#include "keel/io/containers/shared_byte_buffer.h"
#include "keel/io/containers/operation_status.h"

#include <gtest/gtest.h>

#include <cstring>

#include "keel/base/check_testing.h"
#include "keel/memory/memory_front_end.h"

namespace keel {
namespace {

TEST(SharedByteBufferTest, SizesAboveFourGigabytesSplitIntoFortyBits) {
  // One real byte can stand behind a size above 4 GB because a borrowing buffer only records the
  // pointer and the size, and nothing here reads through it.
  static uint8 byte;
  SharedByteBuffer* big = SharedByteBuffer::MakeBorrowing(&byte, (uint64(1) << 32) + 5);
  EXPECT_EQ(big->SizeLow(), 5u);
  EXPECT_EQ(big->SizeHigh(), 1);
  EXPECT_EQ(big->Size(), (uint64(1) << 32) + 5);
  EXPECT_FALSE(big->OwnsData());
  big->Release();
  // One byte over the limit gives null from the maker, before the constructor's check is reached.
  EXPECT_EQ(SharedByteBuffer::MakeBorrowing(&byte, SharedByteBuffer::kMaxSize + 1), nullptr);
  EXPECT_EQ(SharedByteBuffer::MakeAllocated(SharedByteBuffer::kMaxSize + 1), nullptr);
}

TEST(SharedByteBufferTest, AViewKeepsItsParentAlive) {
  SharedByteBuffer* parent = SharedByteBuffer::MakeCopy("abcdefgh", 8);
  // The view covers bytes 2 to 4 of the parent, "cde", and raises the parent's count to 2.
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
  // A directly constructed buffer starts at count 0, so the check in Release fails before the
  // count is changed. The object is still intact, and the AddRef and Release that follow take it
  // to 1 and back to 0 to free it.
  SharedByteBuffer* placed = new SharedByteBuffer(uint64(4));
  EXPECT_THROW(placed->Release(), CheckFailedError);
  placed->AddRef();
  placed->Release();
}

TEST(SharedByteBufferTest, DetachDataHandsOverOnlyAnOwnedBlock) {
  uint8 bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SharedByteBuffer* borrowing = SharedByteBuffer::MakeBorrowing(bytes, 8);
  // The refusal must leave the pointer and size as they were, which the next checks confirm.
  StatusOrValue<uint8*> refused = borrowing->DetachData();
  EXPECT_EQ(refused.Status().code, 11);
  EXPECT_EQ(borrowing->Data(), bytes);
  EXPECT_EQ(borrowing->Size(), 8u);
  borrowing->Release();

  // A size past 32 bits, reserved but never touched.
  const uint64 size = (uint64(1) << 32) + 5;
  SharedByteBuffer* owning = SharedByteBuffer::MakeAllocated(size);
  ASSERT_NE(owning, nullptr);
  // Remembered before the detach, since the buffer's own pointer is null afterwards and the block
  // has to be freed by hand at the end.
  uint8* const data = owning->Data();
  StatusOrValue<uint8*> taken = owning->DetachData();
  ASSERT_EQ(taken.Status().code, 0);
  EXPECT_EQ(*taken.GetValueChecked(), data);
  EXPECT_EQ(owning->Data(), nullptr);
  EXPECT_EQ(owning->Size(), 0u);
  EXPECT_FALSE(owning->OwnsData());
  EXPECT_EQ(owning->Release(), 0);  // frees the object, not the block it gave away
  MemoryFree(data);
}

TEST(SharedByteBufferRefTest, CopiesShareAndResetsRelease) {
  // Adopt takes over the maker's reference without adding one, so the count is 1 here and 2 after
  // the copy.
  SharedByteBufferRef a = SharedByteBufferRef::Adopt(SharedByteBuffer::MakeAllocated(4));
  SharedByteBufferRef b = a;
  EXPECT_EQ(a->RefCount(), 2);
  b.Reset();
  EXPECT_EQ(a->RefCount(), 1);
  // Detach does not lower the count: the holder becomes empty and its destructor releases nothing,
  // so the raw Release below drops the last reference.
  SharedByteBuffer* raw = a.Detach();
  EXPECT_FALSE(a);
  EXPECT_EQ(raw->Release(), 0);
}

}  // namespace
}  // namespace keel
