#include "keel/memory/block_pool_settings.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/diagnostics/console/console_handles.h"

namespace keel {

int32 readBlockKilobytes = 256;
int32 blockBufferPoolMegabytes = kDefaultBlockBufferPoolMegabytes;
int32 blockBufferPoolAlignment = static_cast<int32>(kDefaultBlockBufferPoolAlignment);
int32 recentBlockCacheMegabytes = 0;
int32 chunkScratchBufferCount = kDefaultChunkScratchBufferCount;

namespace {

constexpr int64 kMegabyte = 1048576;

// Read when the pools are carved: a change takes effect with the next pool set.
ConsoleReferenceHandle g_settingVariables[] = {
    {u"readBlockKilobytes", &readBlockKilobytes, u"The read service's block size, in kilobytes."},
    {u"blockBufferPoolMegabytes", &blockBufferPoolMegabytes,
     u"The size of the read service's buffer pool, in megabytes."},
    {u"blockBufferPoolAlignment", &blockBufferPoolAlignment,
     u"The alignment of the read service's buffer pool, in bytes (a power of two)."},
    {u"recentBlockCacheMegabytes", &recentBlockCacheMegabytes,
     u"The size of the read service's recent-block cache, in megabytes; 0: no cache."},
    {u"chunkScratchBufferCount", &chunkScratchBufferCount,
     u"How many decompression scratch records the read service keeps."},
};

}  // namespace

// Sizes are figured in 64 bits: a megabyte count of an int32 setting overflows 32 bits, and a
// negative setting must never become a huge unsigned size.
int64 ReadBlockBytes() {
  const int32 kilobytes = readBlockKilobytes;
  return kilobytes > 0 ? int64(kilobytes) * 1024 : kDefaultReadBlockBytes;
}

int64 BlockBufferPoolBytes() {
  const int32 megabytes = blockBufferPoolMegabytes;
  return int64(megabytes > 0 ? megabytes : kDefaultBlockBufferPoolMegabytes) * kMegabyte;
}

uint32 BlockBufferPoolAlignment() {
  const int32 alignment = blockBufferPoolAlignment;
  if (alignment <= 0) return kDefaultBlockBufferPoolAlignment;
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
