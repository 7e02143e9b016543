// The five settings that size the block pools of the read service: block size, buffer pool
// size and alignment, recent-block cache size and scratch record count, each with its reader.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Plain process-wide values, read once when the pools are carved. They are the console
// variables of the same names; their registration with the console belongs to the console
// (keel/diagnostics/console/lower_floor_console_entries.cpp).
extern int32 readBlockKilobytes;         // 256
extern int32 blockBufferPoolMegabytes;   // 16
extern int32 blockBufferPoolAlignment;   // 4096
extern int32 recentBlockCacheMegabytes;  // 0: no cache
extern int32 chunkScratchBufferCount;    // 4

inline constexpr int64 kDefaultReadBlockBytes = 262144;
inline constexpr int32 kDefaultBlockBufferPoolMegabytes = 16;
inline constexpr uint32 kDefaultBlockBufferPoolAlignment = 4096;
inline constexpr int32 kDefaultChunkScratchBufferCount = 4;

// readBlockKilobytes × 1,024, or 262,144 when the setting is not above 0.
int64 ReadBlockBytes();
// blockBufferPoolMegabytes × 1,048,576 (the default size when the setting is not above 0).
int64 BlockBufferPoolBytes();
// blockBufferPoolAlignment; the default when the setting is not above 0, and when it is not a
// power of two (refused with a warning).
uint32 BlockBufferPoolAlignment();
// recentBlockCacheMegabytes × 1,048,576; 0 (no cache) when the setting is not above 0.
int64 RecentBlockCacheBytes();
// chunkScratchBufferCount, or 4 when the setting is below 1.
int32 ChunkScratchBufferCount();

}  // namespace keel
