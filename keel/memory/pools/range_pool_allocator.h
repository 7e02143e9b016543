// RangePoolAllocator: the pooled allocator with 74 size classes up to 128 KB, each owning a
// 512 MB range of address space, with per-thread caches; larger or more strictly aligned
// requests get address space of their own. One instance per process at most.
#pragma once

#include <atomic>

#include "keel/memory/pools/pool_class_spec.h"
#include "keel/memory/pools/span_engine_allocator.h"

namespace keel {

// The time limit of one thread-cache flush, in seconds (console variable
// "flushTimeWarningSeconds"); a slower flush logs a warning. The console thread writes it while
// flushing threads read it.
extern std::atomic<float> flushTimeWarningSeconds;

class RangePoolAllocator final : public SpanEngineAllocator<RangePoolAllocator> {
 public:
  static constexpr uint32 kClassCount = 74;
  static constexpr uint32 kLargestPooledSize = 0x20000;
  static constexpr uint64 kRangeBytes = 0x20000000;
  // A thread's cache list of a class is full at 64 blocks or at these bytes, so that the
  // classes from 32 KiB up keep a few blocks a list.
  static constexpr uint32 kCacheListBytes = 262144;
  // The reserve of emptied spans: at most this many a class and these bytes in all, decommitted
  // after one to two times this long unused (and all of them by ReleaseUnused); and the freed
  // large blocks kept for reuse: at most this many and these bytes of reservations, of which
  // these bytes keep their pages, each until it has waited one to two times the idle time
  // (also given back by ReleaseUnused). A workload that frees a few thousand blocks of 128 to
  // 256 KB at once and allocates them again finds them all.
  static constexpr uint32 kReservedSpansPerClass = 65536;
  static constexpr uint64 kReservedSpanBytes = uint64{512} << 20;
  static constexpr float kReserveIdleSeconds = 1.0f;
  // A class's reserve left alone while the other classes commit this many bytes of fresh
  // spans goes back at once.
  static constexpr uint64 kStaleReserveBytes = uint64{32} << 20;
  // Pages given back lazily (spans emptied beyond the reserve, large blocks kept beyond their
  // resident bytes): at most these bytes, the rest at once.
  static constexpr uint64 kLazyDecommitBytes = uint64{256} << 20;
  static constexpr uint32 kKeptLargeBlocks = 4096;
  static constexpr uint64 kKeptLargeAddressBytes = uint64{1} << 30;
  static constexpr uint64 kKeptLargeBytes = uint64{512} << 20;

  // Constructing a second one in the process is a checked error; ranges or bookkeeping the
  // system refuses run the out-of-memory report.
  RangePoolAllocator();
  ~RangePoolAllocator() override = default;
  // The same where the system refuses the ranges (a limit of address space, `ulimit -v`, below
  // their 37 GiB): null, with nothing kept, and a later call may try again.
  static RangePoolAllocator* TryCreate();

  // With true, every task thread flushes its cache first (the caches stay attached); then the
  // reserve of emptied spans is decommitted.
  void ReleaseUnused(bool flushThreadCaches) override;
  void DumpStatistics(LogDevice* out) override;
  void CollectStatistics(AllocatorStatistics* statistics) override;
  const char16* DisplayName() override { return u"RangePoolAllocator"; }

  const PoolClassSpec* Classes() const { return classes_; }

 private:
  friend class SpanEngineAllocator<RangePoolAllocator>;
  // Builds the classes and sets the engine up; with reportRefusal false a refused reservation
  // leaves setUp_ false instead of running the out-of-memory report.
  explicit RangePoolAllocator(bool reportRefusal);

  PoolClassSpec classes_[kClassCount];
  SpanEngine engine_;
  bool setUp_ = false;
};

}  // namespace keel
