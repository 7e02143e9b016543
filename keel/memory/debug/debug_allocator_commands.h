// The console commands of the debugging allocators: installing the fill-pattern and the
// delayed-free proxy in front of the global allocator, and the write-after-free probe.
#pragma once

#include "keel/base/types.h"

namespace keel {

class Allocator;

// Each installs its proxy at most once per process, by compare-and-swap of the global
// allocator, and answers whether it installed it now. A second call logs an error and changes
// nothing. The fill-pattern proxy is not installed while multithreading is off (a later call
// may still install it).
bool InstallFillPatternAllocator();
bool InstallDelayedFreeAllocator();

// Whether the allocator chain from `outermost` inwards holds an allocator that catches a write
// into a freed block: a delayed-free proxy, or a guard-page allocator.
bool CatchesWriteAfterFree(Allocator* outermost);

// Writes the byte 0xCC at offset size / 2 of the (freed) block.
void WriteAfterFreeProbe(uint8* block, int32 size);

// Allocates a 64-byte block through the global allocator, frees it at once and launches the
// probe on it as a task, without waiting. Only when the global allocator's chain catches the
// write (CatchesWriteAfterFree); otherwise the probe would corrupt live memory, so the command
// logs and does nothing. Answers whether the probe was launched.
bool WriteAfterFreeCommand();

}  // namespace keel
