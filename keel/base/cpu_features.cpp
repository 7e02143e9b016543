/*
 * Asks the processor for its feature bits and keeps the answer in a function-local static, so
 * detection runs once even when threads race for the first call. On other architectures the flags
 * stay false.
 */
#include "keel/base/cpu_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace keel {
namespace {

CpuFeatures Detect() {
  CpuFeatures features;
#if defined(__x86_64__) || defined(__i386__)
  unsigned int a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    features.ssse3 = (c & bit_SSSE3) != 0;
    features.sse41 = (c & bit_SSE4_1) != 0;
    features.aes = (c & bit_AES) != 0;
    features.compareExchange128 = (c & bit_CMPXCHG16B) != 0;
  }
  // Leaf 7 is read only when the processor reports that it reaches that far.
  if (__get_cpuid_max(0, nullptr) >= 7 && __get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    features.sha = (b & bit_SHA) != 0;
  }
#endif
  return features;
}

}  // namespace

const CpuFeatures& GetCpuFeatures() {
  static const CpuFeatures features = Detect();
  return features;
}

}  // namespace keel
