#include "keel/base/random15.h"

#include <gtest/gtest.h>

#include <thread>

namespace keel {
namespace {

TEST(Random15Test, EveryThreadStartsTheSequenceSeededWithOne) {
  // The first values of s = s * 214013 + 2531011 from s = 1, as (s >> 16) & 0x7fff.
  const int32 expected[] = {41, 18467, 6334, 26500, 19169};
  std::thread fresh([&] {
    for (int32 value : expected) EXPECT_EQ(Random15(), value);
  });
  fresh.join();
}

}  // namespace
}  // namespace keel
