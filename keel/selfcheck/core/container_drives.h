// The container drives of the self-tests: the consistency drives that take maps of tracked
// values through fixed patterns of adds and removes, checking their iterations after every
// step, and the lookup timing drives of random keys. Every failure is a checked error.
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The consistency drives, one container kind each.
enum class ConsistencyDrive : int32 {
  kIntKeysInline = 1,
  kIntKeys = 2,
  kNameKeys = 3,
  kExactStringKeys = 4,
  kStringKeys = 5,
  kSortedIntKeys = 6,
  kSortedNameKeys = 7,
  kSortedStringKeysInline = 8,
  kSortedStringKeys = 9,
};
void RunConsistencyDrive(ConsistencyDrive drive);

// The lookup timing drives, one container kind each.
enum class LookupTimingDrive : int32 {
  kHashMapIntKeys = 1,
  kHashMapNameKeys = 2,
  kHashMapStringKeys = 3,
  kSortedIntKeys = 4,
  kSortedNameKeys = 5,
  kSortedStringKeys = 6,
  kHashSetNames = 7,
  kLinearNames = 8,
};
// Adds numKeys keys in a fixed pseudo-random order and looks numLookups random keys up; the
// time of both is reported with the label.
void RunLookupTimingDrive(LookupTimingDrive drive, const WideString& label, int32 numKeys,
                          int32 numLookups);

// The drives' keys of index k.
NameValue NameKeyOf(int32 k);
WideString StringKeyOf(int32 k);

// The drives' pseudo-random stream: the same sequence in every run.
class RandomStreamLcg {
 public:
  // An index in [0, n); 0 without a step when n < 1.
  int32 NextIndex(int32 n) {
    if (n < 1) return 0;
    state_ = state_ * 196314165u + 907633515u;
    const uint32 bits = 0x3f800000u | (state_ >> 9);
    float unit;
    __builtin_memcpy(&unit, &bits, sizeof(unit));
    return static_cast<int32>((unit - 1.0f) * static_cast<float>(n));
  }

 private:
  uint32 state_ = 12345;
};

}  // namespace keel
