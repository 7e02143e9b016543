// ConfigurableDetachedPoolAllocator: the configurable pooled allocator that never writes into
// the memory it manages; its free runs and cached blocks are nodes of its own.
#pragma once

#include "keel/memory/pools/configurable_pool_allocator.h"

namespace keel {

// Everything but record placement is ConfigurablePoolAllocator's: parameters, Setup, classes,
// large blocks, caches, flushes and teardown. A block holds only what its user wrote, from its
// commit to its decommit, so memory no user touched is never dirtied; each cached block costs
// one node (NodeBytes) and each free run of a span one more.
class ConfigurableDetachedPoolAllocator : public ConfigurablePoolAllocator {
 public:
  ConfigurableDetachedPoolAllocator() : ConfigurablePoolAllocator(DetachedRecords{}) {}

  const char16* DisplayName() override { return u"ConfigurableDetachedPoolAllocator"; }
};

}  // namespace keel
