// Test access to the link pool's counters: the links the calling thread holds in its cache,
// the bundles in the shared list and the next index never handed out.
#pragma once

#include "keel/base/types.h"

namespace keel::lock_free_internal {

int32 CachedLinkCount();
struct SharedBundleCounts {
  int32 bundles;
  int32 links;
};
// Takes the shared list apart and puts it back: only while no other thread uses the pool.
SharedBundleCounts CountSharedBundles();
uint32 NextNewLinkIndex();
// Moves the next new index, so that a test can reach the end of the pool.
void SetNextNewLinkIndex(uint32 index);

}  // namespace keel::lock_free_internal
