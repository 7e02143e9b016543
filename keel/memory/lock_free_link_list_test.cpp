/*
 * Checks on a single thread the order of the list, its answers when empty and who owns a link
 * after each kind of pop.
 */
#include "keel/memory/lock_free_link_list.h"

#include <gtest/gtest.h>

#include "keel/memory/lock_free_link_pool.h"

namespace keel {
namespace {

TEST(LockFreeLinkListTest, PopsInReversePushOrderAndEmptyGivesNothing) {
  LockFreeLinkList list;
  EXPECT_EQ(list.Pop(), nullptr);
  EXPECT_EQ(list.PopIndex(), 0u);
  int values[3];
  // Only the addresses serve as payloads, so the ints can stay uninitialised.
  for (int& value : values) list.Push(&value);
  EXPECT_EQ(list.Pop(), &values[2]);
  EXPECT_EQ(list.Pop(), &values[1]);
  EXPECT_EQ(list.Pop(), &values[0]);
  EXPECT_EQ(list.Pop(), nullptr);
}

TEST(LockFreeLinkListTest, PushIndexKeepsTheCallersPayloadAndPopIndexHandsTheLinkBack) {
  LockFreeLinkList list;
  int value = 0;
  const uint32 first = LockFreeLinkPool::AllocateLink();
  const uint32 second = LockFreeLinkPool::AllocateLink();
  LockFreeLinkPool::Link(first)->SetPayload(&value);
  list.PushIndex(first);
  list.PushIndex(second);
  EXPECT_EQ(list.PopIndex(), second);
  EXPECT_EQ(list.PopIndex(), first);
  EXPECT_EQ(LockFreeLinkPool::Link(first)->Payload(), &value);
  EXPECT_EQ(LockFreeLinkPool::Link(first)->nextIndex.load(), 0u);
  EXPECT_EQ(list.PopIndex(), 0u);
  // PopIndex leaves both links with the test, which must return them to the pool; Pop does that
  // itself.
  LockFreeLinkPool::FreeLink(first);
  LockFreeLinkPool::FreeLink(second);
}

}  // namespace
}  // namespace keel
