/*
 * Checks the atomic operations against worked values: which of them return the value before and
 * which the new one, how results wrap within the operand's width, and what stays in memory
 * afterwards. Further tests check that a misaligned operand fails before memory is touched, and
 * that threads sharing variables lose no update.
 */
#include "keel/base/atomics.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

TEST(AtomicsTest, CompareExchangeReturnsTheValueFoundAndSwapsOnlyOnAMatch) {
  struct Case {
    int32 held;
    int32 exchange;
    int32 comparand;
    int32 returned;
    int32 after;
  };
  const Case cases[] = {
      {4, 5, 3, 4, 4},  // no match: unchanged
      {3, 5, 3, 3, 5},  // match: replaced
      {-1, 0, -1, -1, 0},
  };
  for (const Case& c : cases) {
    int32 value = c.held;
    EXPECT_EQ(Atomics::CompareExchange(&value, c.exchange, c.comparand), c.returned);
    EXPECT_EQ(value, c.after);
  }
  // The alignment is spelled out because some 32-bit ABIs place an int64 on 4 bytes, which the
  // operand check refuses.
  alignas(8) int64 wide = int64{1} << 40;
  EXPECT_EQ(Atomics::CompareExchange(&wide, 7, int64{1} << 40), int64{1} << 40);
  EXPECT_EQ(wide, 7);
  int dummy = 0;
  int* pointer = nullptr;
  EXPECT_EQ(Atomics::CompareExchangePointer(&pointer, &dummy, nullptr), nullptr);
  EXPECT_EQ(pointer, &dummy);
  // The pointer now holds &dummy, so a null comparand misses: the call returns &dummy and stores
  // nothing.
  EXPECT_EQ(Atomics::CompareExchangePointer(&pointer, nullptr, nullptr), &dummy);
  EXPECT_EQ(pointer, &dummy);
}

TEST(AtomicsTest, IncrementAndDecrementReturnTheNewValueAndWrapWithinTheirWidth) {
  int32 a = 0x7fffffff;
  EXPECT_EQ(Atomics::Increment(&a), std::numeric_limits<int32>::min());
  EXPECT_EQ(Atomics::Decrement(&a), 0x7fffffff);
  int8 b = 127;
  // 127 + 1 is 0x80 in eight bits, which reads as -128.
  EXPECT_EQ(Atomics::Increment(&b), -128);
  int16 c = -32768;
  EXPECT_EQ(Atomics::Decrement(&c), 32767);
  uint64 d = ~uint64{0};
  EXPECT_EQ(Atomics::Increment(&d), 0u);
  int64 e = std::numeric_limits<int64>::min();
  EXPECT_EQ(Atomics::Decrement(&e), std::numeric_limits<int64>::max());
}

TEST(AtomicsTest, FetchOperationsReturnTheValueBefore) {
  uint32 v = 0b1100;
  EXPECT_EQ(Atomics::FetchOr(&v, 0u), 0b1100u);  // or with 0 changes nothing
  EXPECT_EQ(v, 0b1100u);
  EXPECT_EQ(Atomics::FetchOr(&v, 0b0011u), 0b1100u);
  // Each expected value is what the previous line left: 0b1111 & 0b0110 gives 0b0110, xor 0b0101
  // gives 3, and adding 10 gives 13.
  EXPECT_EQ(Atomics::FetchAnd(&v, 0b0110u), 0b1111u);
  EXPECT_EQ(Atomics::FetchXor(&v, 0b0101u), 0b0110u);
  EXPECT_EQ(v, 0b0011u);
  EXPECT_EQ(Atomics::FetchAdd(&v, 10u), 0b0011u);
  EXPECT_EQ(Atomics::Exchange(&v, 99u), 13u);
  EXPECT_EQ(Atomics::Load(&v), 99u);
  Atomics::Store(&v, 5u);
  EXPECT_EQ(Atomics::LoadRelaxed(&v), 5u);
  Atomics::StoreRelaxed(&v, 6u);
  EXPECT_EQ(v, 6u);
  int x = 0, y = 0;
  int* p = &x;
  EXPECT_EQ(Atomics::ExchangePointer(&p, &y), &x);
  EXPECT_EQ(p, &y);
}

TEST(AtomicsTest, LoadWorksOnReadOnlyMemory) {
  // A compare-exchange would fault on a constant in a read-only segment.
  static const int64 kConstant = 0x123456789;
  EXPECT_EQ(Atomics::Load(&kConstant), 0x123456789);
}

TEST(AtomicsTest, MisalignedOperandsAreCheckedErrors) {
  ScopedCheckThrows throws;
  alignas(8) uint8 buffer[32] = {};
  // Offset 4 suits an int32 but not an int64, which needs a multiple of 8.
  auto* wide = reinterpret_cast<int64*>(buffer + 4);
  auto* narrow = reinterpret_cast<int32*>(buffer + 2);
  auto* pointer = reinterpret_cast<void**>(buffer + 1);
  EXPECT_THROW(Atomics::Load(wide), CheckFailedError);
  EXPECT_THROW(Atomics::CompareExchange(wide, 1, 0), CheckFailedError);
  EXPECT_THROW(Atomics::Increment(wide), CheckFailedError);
  EXPECT_THROW(Atomics::FetchAdd(narrow, 1), CheckFailedError);
  EXPECT_THROW(Atomics::CompareExchangePointer(pointer, nullptr, nullptr), CheckFailedError);
  EXPECT_THROW(Atomics::ExchangePointer(pointer, nullptr), CheckFailedError);
  for (uint8 byte : buffer) EXPECT_EQ(byte, 0);  // nothing was carried out
}

TEST(AtomicsTest, ConcurrentIncrementsAreNotLost) {
  constexpr int kThreads = 8;
  constexpr int kEach = 20000;
  int32 counter = 0;
  uint64 bits = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) Atomics::Increment(&counter);
      // Each thread sets the lowest bit of its own byte, up to bit 56 for t = 7, so a lost update
      // leaves a zero byte.
      Atomics::FetchOr(&bits, uint64{1} << (t * 8));
    });
  }
  // Joining first lets the plain reads below run without a race.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, kThreads * kEach);
  EXPECT_EQ(bits, 0x0101010101010101u);
}

}  // namespace
}  // namespace keel
