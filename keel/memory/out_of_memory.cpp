/*
 * Runs the one report that ends the process when memory is gone, and keeps the reserve and hooks
 * it uses. All shared state is atomic, so the setters and the report need no lock, which could
 * block a thread that is already failing. The first thread to claim the report frees the reserve
 * before it logs, then dumps statistics, runs the broadcast and ends through the installed exit or
 * a fatal log.
 */
#include "keel/memory/out_of_memory.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/thread_id.h"
#include "keel/base/virtual_memory.h"
#include "keel/memory/allocator.h"
#include "keel/memory/memory_front_end.h"

namespace keel {
namespace {

std::atomic<uint64> g_lastFailedSize{0};
std::atomic<uint32> g_lastFailedAlignment{0};
// The id of the thread that runs the report; 0 while none does. Thread ids are never 0.
std::atomic<uint32> g_reportingThread{0};
std::atomic<void*> g_reserve{nullptr};
std::atomic<OutOfMemoryExit> g_exit{nullptr};
std::atomic<OutOfMemoryBroadcast> g_broadcast{nullptr};

// Parks a thread whose request failed during another thread's report, so its caller never sees a
// null block.
[[noreturn]] void WaitForTheReportToEndTheProcess() {
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

void OutOfMemoryReport(uint64 size, uint32 alignment) {
  // Stored before the claim below, so nested and waiting reports are recorded too.
  g_lastFailedSize.store(size, std::memory_order_relaxed);
  g_lastFailedAlignment.store(alignment, std::memory_order_relaxed);
  const uint32 self = CurrentThreadId();
  uint32 running = 0;
  // On failure the exchange puts the owner's id in running, which tells a nested report from one
  // on another thread. The claim is never cleared.
  if (!g_reportingThread.compare_exchange_strong(running, self, std::memory_order_acq_rel)) {
    if (running == self) return;
    WaitForTheReportToEndTheProcess();
  }

  PlatformMemoryFigures figures;
  QueryPlatformMemoryFigures(&figures);
  // Swapping in null takes ownership, so the reserve is freed only once.
  if (void* reserve = g_reserve.exchange(nullptr, std::memory_order_acq_rel)) {
    OsFreePages(reserve, kOutOfMemoryReserveBytes);
    KEEL_LOG(MemoryLog, kLogLevelWarning,
             u"Out of memory: gave back the reserve of %llu bytes for the report.",
             static_cast<unsigned long long>(kOutOfMemoryReserveBytes));
  }
  KEEL_LOG(MemoryLog, kLogLevelWarning,
           u"Memory figures: physical %llu used, %llu peak; virtual %llu used, %llu peak; "
           u"%llu physical and %llu virtual available (bytes).",
           static_cast<unsigned long long>(figures.physicalUsed),
           static_cast<unsigned long long>(figures.physicalPeak),
           static_cast<unsigned long long>(figures.virtualUsed),
           static_cast<unsigned long long>(figures.virtualPeak),
           static_cast<unsigned long long>(figures.physicalAvailable),
           static_cast<unsigned long long>(figures.virtualAvailable));
  if (LogDevice* device = GetErrorWarningDevice()) {
    if (Allocator* allocator = GetGlobalAllocator()) allocator->DumpStatistics(device);
  }
  if (OutOfMemoryBroadcast broadcast = g_broadcast.load(std::memory_order_acquire)) broadcast();
  SetPendingFatalKind(3);
  if (OutOfMemoryExit exit = g_exit.load(std::memory_order_acquire)) exit(kOutOfMemoryExitCode);
  // Uses the arguments, not the stored values, which a nested report may have overwritten.
  KEEL_LOG_FATAL(MemoryLog, u"Out of memory: %llu bytes requested with alignment %u.",
                 static_cast<unsigned long long>(size), alignment);
}

OutOfMemoryExit SetOutOfMemoryExit(OutOfMemoryExit exit) {
  return g_exit.exchange(exit, std::memory_order_acq_rel);
}

uint64 LastFailedSize() { return g_lastFailedSize.load(std::memory_order_relaxed); }
uint32 LastFailedAlignment() { return g_lastFailedAlignment.load(std::memory_order_relaxed); }

bool ReserveOutOfMemoryBackup() {
  if (g_reserve.load(std::memory_order_acquire) != nullptr) return true;
  void* block = OsAllocatePages(kOutOfMemoryReserveBytes);
  if (block == nullptr) return false;
  void* none = nullptr;
  // Two threads can both pass the null check above; the loser frees its own block and still
  // reports success.
  if (!g_reserve.compare_exchange_strong(none, block, std::memory_order_acq_rel)) {
    OsFreePages(block, kOutOfMemoryReserveBytes);  // another thread set one aside first
  }
  return true;
}

void* OutOfMemoryReserve() { return g_reserve.load(std::memory_order_acquire); }

void SetOutOfMemoryBroadcast(OutOfMemoryBroadcast broadcast) {
  g_broadcast.store(broadcast, std::memory_order_release);
}

}  // namespace keel
