#include "keel/memory/debug/debug_allocator_commands.h"

#include <atomic>
#include <cstdint>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/memory/debug/delayed_free_allocator.h"
#include "keel/memory/debug/fill_pattern_allocator.h"
#include "keel/memory/debug/guard_page_allocator.h"
#include "keel/memory/internal/process_allocator_slot.h"
#include "keel/memory/locked_allocator.h"
#include "keel/memory/memory_front_end.h"
#include "keel/platform/run_time_switches.h"
#include "keel/tasks/async_launch.h"

namespace keel {
namespace {

constexpr int32 kProbeBlockBytes = 64;

std::atomic<bool> g_fillPatternInstalled{false};
std::atomic<bool> g_delayedFreeInstalled{false};

// The allocator one layer in, for the layers that have one; null at the bottom or for a
// layer this code does not know.
Allocator* InnerOf(Allocator* allocator) {
  if (auto* fill = dynamic_cast<FillPatternAllocator*>(allocator)) return fill->Inner();
  if (auto* delayed = dynamic_cast<DelayedFreeAllocator*>(allocator)) return delayed->Inner();
  if (auto* locked = dynamic_cast<LockedAllocator*>(allocator)) return locked->Inner();
  return nullptr;
}

void InstallFillPatternCommand() { InstallFillPatternAllocator(); }
void InstallDelayedFreeCommand() { InstallDelayedFreeAllocator(); }
void WriteAfterFreeConsoleCommand() { WriteAfterFreeCommand(); }

ConsoleCommandHandle g_installFillPattern(
    u"mem.InstallFillPattern",
    u"Puts the fill-pattern proxy in front of the global allocator (once): new bytes read 0xCD, "
    u"released bytes 0xDD.",
    ConsolePlainHandler::BindFunction(&InstallFillPatternCommand));
ConsoleCommandHandle g_installDelayedFree(
    u"mem.InstallDelayedFree",
    u"Puts the delayed-free proxy in front of the global allocator (once): freed blocks wait a "
    u"frame as 0xDC bytes and are checked before they are released.",
    ConsolePlainHandler::BindFunction(&InstallDelayedFreeCommand));
ConsoleCommandHandle g_writeAfterFree(
    u"mem.WriteAfterFreeProbe",
    u"Writes into a freed block from a task, to show that the delayed-free proxy or the "
    u"guard-page allocator catches it; refused when neither is in place.",
    ConsolePlainHandler::BindFunction(&WriteAfterFreeConsoleCommand));

}  // namespace

bool InstallFillPatternAllocator() {
  if (!IsMultithreadingEnabled()) {
    KEEL_LOG(ConsoleCommandLog, kLogLevelDisplay,
             u"The fill-pattern allocator is not installed while multithreading is off.");
    return false;
  }
  if (g_fillPatternInstalled.exchange(true, std::memory_order_acq_rel)) {
    KEEL_LOG(MemoryLog, kLogLevelError, u"The fill-pattern allocator is installed already.");
    return false;
  }
  internal::ProcessAllocatorSlot().InstallProxy(
      [](Allocator* inner) -> Allocator* { return new FillPatternAllocator(inner); });
  KEEL_LOG(ConsoleCommandLog, kLogLevelDisplay, u"The fill-pattern allocator is installed.");
  return true;
}

bool InstallDelayedFreeAllocator() {
  if (g_delayedFreeInstalled.exchange(true, std::memory_order_acq_rel)) {
    KEEL_LOG(MemoryLog, kLogLevelError, u"The delayed-free allocator is installed already.");
    return false;
  }
  internal::ProcessAllocatorSlot().InstallProxy(
      [](Allocator* inner) -> Allocator* { return new DelayedFreeAllocator(inner); });
  KEEL_LOG(ConsoleCommandLog, kLogLevelDisplay, u"The delayed-free allocator is installed.");
  return true;
}

bool CatchesWriteAfterFree(Allocator* outermost) {
  for (Allocator* layer = outermost; layer != nullptr; layer = InnerOf(layer)) {
    if (dynamic_cast<DelayedFreeAllocator*>(layer) != nullptr ||
        dynamic_cast<GuardPageAllocator*>(layer) != nullptr) {
      return true;
    }
  }
  return false;
}

void WriteAfterFreeProbe(uint8* block, int32 size) {
  // Through a volatile pointer: the compiler must not drop a store into freed memory.
  volatile uint8* target = block;
  target[size / 2] = 0xCC;
}

bool WriteAfterFreeCommand() {
  if (!CatchesWriteAfterFree(GetGlobalAllocator())) {
    KEEL_LOG(ConsoleCommandLog, kLogLevelDisplay,
             u"The write-after-free probe needs the delayed-free allocator or the guard-page "
             u"allocator in place; nothing was written.");
    return false;
  }
  // What the global array operators do, but through the front ends themselves: under a
  // sanitizer the operators are the sanitizer's, and the block must reach the allocator whose
  // chain was just checked.
  void* block = MemoryAlloc(kProbeBlockBytes, 0);
  // Kept as a number: the probe's whole point is to use the address after the free.
  const auto address = reinterpret_cast<uintptr_t>(block);
  MemoryFree(block);
  LaunchAsync(AsyncExecution::kAnyTaskThread, [address] {
    WriteAfterFreeProbe(reinterpret_cast<uint8*>(address), kProbeBlockBytes);
  });
  return true;
}

}  // namespace keel
