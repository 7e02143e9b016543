/*
 * Turns the raw int32 settings into the sizes the block pools are carved with. Each reader copies
 * its global into a local once, so the range test and the result work on the same value. A value
 * not above 0 falls back to the default, or to 0 for the recent-block cache.
 */
#include "keel/memory/block_pool_settings.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"

namespace keel {

int32 readBlockKilobytes = 256;
int32 blockBufferPoolMegabytes = kDefaultBlockBufferPoolMegabytes;
int32 blockBufferPoolAlignment = static_cast<int32>(kDefaultBlockBufferPoolAlignment);
int32 recentBlockCacheMegabytes = 0;
int32 chunkScratchBufferCount = kDefaultChunkScratchBufferCount;

namespace {

constexpr int64 kMegabyte = 1048576;

}  // namespace

// Sizes are figured in 64 bits: a megabyte count of an int32 setting overflows 32 bits, and a
// negative setting must never become a huge unsigned size.
int64 ReadBlockBytes() {
  const int32 kilobytes = readBlockKilobytes;
  return kilobytes > 0 ? int64(kilobytes) * 1024 : kDefaultReadBlockBytes;
}

int64 BlockBufferPoolBytes() {
  const int32 megabytes = blockBufferPoolMegabytes;
  // The cast comes before the multiplication: 4096 megabytes give 4294967296, one more than 32
  // unsigned bits can hold.
  return int64(megabytes > 0 ? megabytes : kDefaultBlockBufferPoolMegabytes) * kMegabyte;
}

uint32 BlockBufferPoolAlignment() {
  const int32 alignment = blockBufferPoolAlignment;
  // This test must come first: 0 would pass the power-of-two test below, and INT_MIN - 1 would
  // overflow.
  if (alignment <= 0) return kDefaultBlockBufferPoolAlignment;
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 6 & 5 is 4 and
  // is refused.
  if ((alignment & (alignment - 1)) != 0) {
    KEEL_LOG(MemoryLog, kLogLevelWarning,
             u"blockBufferPoolAlignment %d is not a power of two; the pool is aligned to %u.",
             alignment, kDefaultBlockBufferPoolAlignment);
    return kDefaultBlockBufferPoolAlignment;
  }
  return static_cast<uint32>(alignment);
}

int64 RecentBlockCacheBytes() {
  const int32 megabytes = recentBlockCacheMegabytes;
  return megabytes > 0 ? int64(megabytes) * kMegabyte : 0;
}

int32 ChunkScratchBufferCount() {
  const int32 count = chunkScratchBufferCount;
  return count >= 1 ? count : kDefaultChunkScratchBufferCount;
}

}  // namespace keel
