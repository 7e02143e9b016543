// ThreadMap: the thread registry's map from thread id to thread object, which keeps its first
// 256 elements, their live-slot bits and 128 buckets inside the object.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/hash_map.h"
#include "keel/containers/key_rules.h"

namespace keel {

// Registering the first 256 threads allocates nothing: the elements move to the heap with the
// 257th (and stay there until a capacity change, not merely when threads go), the buckets when
// more than 128 are wanted. A thread id is its own hash, so ids that differ only above the
// bucket mask share a bucket. The map takes no lock: its registry holds one around every call.
template <typename Thread>
using ThreadMap = HashMap<uint32, Thread*, KeyRules<uint32>, ThreadRegistryHashStorage>;

}  // namespace keel
