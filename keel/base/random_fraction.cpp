#include "keel/base/random_fraction.h"

#include <atomic>
#include <bit>

namespace keel {
namespace {

// Relaxed loads and stores: updates may be lost between threads, as documented, but no
// thread ever reads a torn or undefined value.
std::atomic<uint32> randomSeed{1};

}  // namespace

float RandomFraction() {
  const uint32 seed = randomSeed.load(std::memory_order_relaxed) * 196314165u + 907633515u;
  randomSeed.store(seed, std::memory_order_relaxed);
  // The 23 low bits become the mantissa of a float in [1, 2).
  const float oneToTwo = std::bit_cast<float>((seed & 0x7FFFFFu) | 0x3F800000u);
  return oneToTwo - 1.0f;
}

void SetRandomSeed(int32 seed) {
  randomSeed.store(static_cast<uint32>(seed), std::memory_order_relaxed);
}

}  // namespace keel
