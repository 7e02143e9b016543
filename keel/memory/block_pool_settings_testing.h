// Test support for the block pool settings: keeps the five values and puts them back, so a
// test may change them freely.
#pragma once

#include "keel/memory/block_pool_settings.h"

namespace keel::internal {

class ScopedBlockPoolSettings {
 public:
  ScopedBlockPoolSettings() = default;
  ScopedBlockPoolSettings(const ScopedBlockPoolSettings&) = delete;
  ScopedBlockPoolSettings& operator=(const ScopedBlockPoolSettings&) = delete;
  ~ScopedBlockPoolSettings() {
    readBlockKilobytes = readBlock_;
    blockBufferPoolMegabytes = pool_;
    blockBufferPoolAlignment = alignment_;
    recentBlockCacheMegabytes = cache_;
    chunkScratchBufferCount = scratch_;
  }

 private:
  int32 readBlock_ = readBlockKilobytes;
  int32 pool_ = blockBufferPoolMegabytes;
  int32 alignment_ = blockBufferPoolAlignment;
  int32 cache_ = recentBlockCacheMegabytes;
  int32 scratch_ = chunkScratchBufferCount;
};

}  // namespace keel::internal
