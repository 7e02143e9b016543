// The allocator workloads, built once per allocator because a malloc peer linked into a program
// replaces malloc for the whole process: malloc of the C library ("glibc") or of mimalloc,
// jemalloc or tcmalloc, and Keel's global front end over one candidate base allocator chosen
// with --base=<name> ("keel-<name>"; without it, the base of this build's global allocator). A malloc program given --front-end runs Keel's front end
// over the C runtime heap allocator, that is over that same malloc ("keel-over-<malloc>"): the
// front end's own cost. scripts/run-allocator-benchmarks.sh runs every program, each benchmark in
// a process of its own so that its peak RSS is its own, and prints the ratios.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "keel/memory/allocator_statistics.h"
#include "keel/memory/heap_allocators.h"
#include "keel/memory/internal/allocator_slot.h"
#include "keel/memory/memory_front_end.h"
#include "keel/memory/platform_base_allocator.h"
#include "keel/memory/pools/configurable_detached_pool_allocator.h"
#include "keel/memory/pools/configurable_pool_allocator.h"
#include "keel/memory/pools/hashed_pool_allocator.h"
#include "keel/memory/pools/locked_pool_allocator.h"
#include "keel/memory/pools/pooled_base_allocator.h"
#include "keel/memory/pools/range_pool_allocator.h"

namespace {

// What the workloads call: malloc and its relatives, or one front-end slot of Keel.
struct Api {
  void* (*allocate)(size_t size);
  void* (*reallocate)(void* block, size_t size);
  void (*free)(void* block);
  void (*threadStart)();
  void (*threadEnd)();
  // Gives back what the allocator keeps unused, the threads' caches included.
  void (*releaseUnused)();
};

std::string g_implementation;
Api g_api;

// Takes --<flag>=<value> (or --<flag> alone) out of the arguments; true when it was there.
bool TakeArgument(int& argc, char** argv, const char* flag, std::string* value) {
  const size_t length = std::strlen(flag);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], flag, length) != 0 || (argv[i][length] != 0 && argv[i][length] != '=')) continue;
    if (value != nullptr && argv[i][length] == '=') *value = argv[i] + length + 1;
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    return true;
  }
  return false;
}

// "default": the base this build's global allocator stands on.
std::string g_base = "default";
keel::Allocator* g_baseAllocator = nullptr;

keel::Allocator* MakeBase() {
  keel::Allocator* base = nullptr;
  if (g_base == "crt" || g_base == "crt-heap") {
    base = keel::CreateCrtHeapAllocator();
  } else if (g_base == "default") {
    base = keel::CreatePlatformBaseAllocator();
  } else if (g_base == "pooled") {
    base = keel::CreatePooledBaseAllocator();
  } else if (g_base == "range") {
    base = new keel::RangePoolAllocator();
  } else if (g_base == "configurable" || g_base == "detached") {
    auto* pool = g_base == "configurable" ? new keel::ConfigurablePoolAllocator()
                                          : new keel::ConfigurableDetachedPoolAllocator();
    pool->Setup();
    base = pool;
  } else if (g_base == "hashed") {
    base = new keel::HashedPoolAllocator();
  } else if (g_base == "locked") {
    base = new keel::LockedPoolAllocator(65536, uint64_t{1} << 47);
  }
  g_baseAllocator = base;
  return base;
}

// A slot of its own, as the process's is built: the base, and the locked wrapper when the base
// does not lock for itself.
keel::internal::GlobalAllocatorSlot g_slot{&MakeBase};

bool SetUpSlot() {
  // The process's own slot exists first, so that what it builds once stands on its base.
  keel::MemoryFree(keel::MemoryAlloc(1));
  if (g_slot.Create() == nullptr || g_baseAllocator == nullptr) {
    std::fprintf(stderr, "unknown or unavailable base allocator '%s'\n", g_base.c_str());
    return false;
  }
  g_api = {[](size_t size) { return g_slot.Alloc(size, 0); },
           [](void* block, size_t size) { return g_slot.Realloc(block, size, 0); },
           [](void* block) { g_slot.Free(block); }, [] { g_slot.OnThreadStart(); },
           [] { g_slot.OnTaskCompleted(); }, [] { g_baseAllocator->ReleaseUnused(true); }};
  return true;
}

#ifdef KEEL_WORKLOAD_MALLOC

void Nothing() {}

bool SetUp(int& argc, char** argv) {
#ifdef KEEL_WORKLOAD_MALLOC_PROBE
  // A symbol only the peer defines: its absence means libc's malloc would be measured.
  if (dlsym(RTLD_DEFAULT, KEEL_WORKLOAD_MALLOC_PROBE) == nullptr) {
    std::fprintf(stderr, "%s is not the malloc of this process\n", KEEL_WORKLOAD_MALLOC);
    return false;
  }
#endif
  if (TakeArgument(argc, argv, "--front-end", nullptr)) {
    g_base = "crt-heap";
    g_implementation = std::string("keel-over-") + KEEL_WORKLOAD_MALLOC;
    return SetUpSlot();
  }
  g_implementation = KEEL_WORKLOAD_MALLOC;
  // malloc_trim is glibc's; with a peer's malloc it trims glibc's arena, which holds nothing.
  g_api = {&std::malloc, &std::realloc, &std::free, &Nothing, &Nothing, [] { malloc_trim(0); }};
  return true;
}

#else

bool SetUp(int& argc, char** argv) {
  TakeArgument(argc, argv, "--base", &g_base);
  const std::string named = g_base != "default" ? g_base : keel::PooledBaseIsDefault() ? "pooled" : "crt";
  g_implementation = "keel-" + named;
  return SetUpSlot();
}

#endif

// The pooled bases' own figures after the workload: bytes in use against bytes committed.
struct Figures final : keel::AllocatorStatistics {
  void Add(const char16_t* name, int64_t value) override {
    if (std::u16string(name) == u"PooledBytesInUse") inUse = value;
    if (std::u16string(name) == u"PooledBytesCommitted") committed = value;
  }
  int64_t inUse = -1;
  int64_t committed = -1;
};

void AfterWorkload(benchmark::State& state) {
  if (g_baseAllocator == nullptr) return;
  Figures figures;
  g_baseAllocator->CollectStatistics(&figures);
  if (figures.committed >= 0) {
    state.counters["in_use_mb"] = static_cast<double>(figures.inUse) / 1048576.0;
    state.counters["committed_mb"] = static_cast<double>(figures.committed) / 1048576.0;
  }
}

// 16 bytes to 2^(maxShift + 1): a power of two from 2^4 to 2^maxShift, then anywhere up to the
// next one.
inline size_t NextSize(uint32_t& seed, uint32_t maxShift) {
  seed = seed * 1664525u + 1013904223u;
  const uint32_t shift = 4 + (seed >> 8) % (maxShift - 3);
  const size_t base = size_t{1} << shift;
  return base + ((seed >> 4) & (base - 1));
}

constexpr int kSlots = 4096;
constexpr int kThreads = 8;

// Frees and allocates at random among a thread's own slots, writing a byte into every block.
void Churn(int thread, int operations, uint32_t maxShift) {
  std::vector<void*> slots(kSlots, nullptr);
  uint32_t seed = 12345u + static_cast<uint32_t>(thread) * 7919u;
  for (int i = 0; i < operations; ++i) {
    seed = seed * 22695477u + 1u;
    void*& slot = slots[(seed >> 10) % kSlots];
    g_api.free(slot);
    slot = g_api.allocate(NextSize(seed, maxShift));
    static_cast<char*>(slot)[0] = 1;
  }
  for (void* block : slots) g_api.free(block);
}

void ChurnThreads(int operations, uint32_t maxShift) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([=] {
      g_api.threadStart();
      Churn(t, operations, maxShift);
      g_api.threadEnd();
    });
  }
  for (std::thread& thread : threads) thread.join();
}

// Each thread hands every block it allocates to its neighbour, which frees it.
void CrossThread(int operations, uint32_t maxShift) {
  struct Mailbox {
    std::mutex lock;
    std::vector<void*> blocks;
  };
  Mailbox boxes[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      g_api.threadStart();
      Mailbox& out = boxes[(t + 1) % kThreads];
      Mailbox& in = boxes[t];
      std::vector<void*> batch;
      std::vector<void*> incoming;
      uint32_t seed = 777u + static_cast<uint32_t>(t);
      for (int i = 0; i < operations; ++i) {
        void* block = g_api.allocate(NextSize(seed, maxShift));
        static_cast<char*>(block)[0] = 1;
        batch.push_back(block);
        if (batch.size() == 64) {
          {
            std::lock_guard<std::mutex> hold(out.lock);
            out.blocks.insert(out.blocks.end(), batch.begin(), batch.end());
          }
          batch.clear();
          {
            std::lock_guard<std::mutex> hold(in.lock);
            incoming.swap(in.blocks);
          }
          for (void* b : incoming) g_api.free(b);
          incoming.clear();
        }
      }
      for (void* b : batch) g_api.free(b);
      g_api.threadEnd();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (Mailbox& box : boxes) {
    for (void* block : box.blocks) g_api.free(block);
  }
}

// Blocks that grow by half again, from 16 bytes up to 256 KB, and start over.
void GrowingReallocations(int operations) {
  constexpr int kBlocks = 64;
  void* blocks[kBlocks] = {};
  size_t sizes[kBlocks] = {};
  uint32_t seed = 4242u;
  for (int i = 0; i < operations; ++i) {
    seed = seed * 22695477u + 1u;
    const int k = static_cast<int>((seed >> 12) % kBlocks);
    const size_t grown = sizes[k] == 0 ? 16 : sizes[k] + sizes[k] / 2;
    if (grown > (size_t{256} << 10)) {
      g_api.free(blocks[k]);
      blocks[k] = nullptr;
      sizes[k] = 0;
      continue;
    }
    blocks[k] = g_api.reallocate(blocks[k], grown);
    static_cast<char*>(blocks[k])[grown - 1] = 1;
    sizes[k] = grown;
  }
  for (void* block : blocks) g_api.free(block);
}

void Finish(benchmark::State& state, int64_t operations) {
  state.SetItemsProcessed(state.iterations() * operations);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  AfterWorkload(state);
}

constexpr int kOperations = 50000;

// 16 B to 128 KB, the pooled classes' sizes.
void ChurnOneThread(benchmark::State& state) {
  g_api.threadStart();
  for (auto _ : state) Churn(0, kOperations, 16);
  Finish(state, kOperations);
}

void ChurnEightThreads(benchmark::State& state) {
  for (auto _ : state) ChurnThreads(kOperations, 16);
  Finish(state, int64_t{kThreads} * kOperations);
}

// 16 B to 16 KB.
void CrossThreadEight(benchmark::State& state) {
  for (auto _ : state) CrossThread(kOperations, 13);
  Finish(state, int64_t{kThreads} * kOperations);
}

// The one mixed workload the base allocator is chosen on: single-thread churn of 16 B to 256 KB,
// 8-thread local churn, frees on other threads and growing reallocations, in turn.
void Mixed(benchmark::State& state) {
  g_api.threadStart();
  constexpr int kThreadOperations = 20000;
  for (auto _ : state) {
    Churn(0, kOperations, 17);
    ChurnThreads(kThreadOperations, 17);
    CrossThread(kThreadOperations, 17);
    GrowingReallocations(kOperations);
  }
  Finish(state, kOperations + 2 * int64_t{kThreads} * kThreadOperations + kOperations);
}

// Fourteen phases, each allocating 100 MiB in blocks of one size (16 B, 32 B, ... 128 KiB),
// every byte written, then freeing them all: at most 100 MiB live at any time. Its rows: the
// time, the RSS before it starts, the peak RSS, the RSS 3 s after everything is freed and one
// more (1 MiB) block is allocated, and the RSS once the allocator has given back what it keeps
// unused (Keel's ReleaseUnused with the caches flushed; glibc's malloc_trim, which does nothing
// for the other mallocs).
size_t ResidentBytes() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0, resident = 0;
  const int read = std::fscanf(statm, "%llu %llu", &pages, &resident);
  std::fclose(statm);
  return read == 2 ? static_cast<size_t>(resident) * 4096 : 0;
}

// Everything is freed: the RSS 3 s later, once one more (1 MiB) block is allocated, and once the
// allocator has given back what it keeps unused.
void MeasureIdle(benchmark::State& state) {
  std::this_thread::sleep_for(std::chrono::seconds(3));
  void* one = g_api.allocate(size_t{1} << 20);
  static_cast<char*>(one)[0] = 1;
  state.counters["idle_rss_mb"] = static_cast<double>(ResidentBytes()) / 1048576.0;
  g_api.free(one);
  g_api.releaseUnused();
  state.counters["released_rss_mb"] = static_cast<double>(ResidentBytes()) / 1048576.0;
}

void Phases(benchmark::State& state) {
  g_api.threadStart();
  // What the process holds before the workload (its code, the benchmark library's own memory).
  state.counters["start_rss_mb"] = static_cast<double>(ResidentBytes()) / 1048576.0;
  constexpr int kPhases = 14;
  constexpr size_t kPhaseBytes = size_t{100} << 20;
  for (auto _ : state) {
    for (int phase = 0; phase < kPhases; ++phase) {
      const size_t size = size_t{16} << phase;
      // The blocks are chained through their first word, so the workload holds nothing else.
      void* chain = nullptr;
      for (size_t i = 0; i < kPhaseBytes / size; ++i) {
        void* block = g_api.allocate(size);
        std::memset(block, 0x2D, size);
        *static_cast<void**>(block) = chain;
        chain = block;
      }
      while (chain != nullptr) {
        void* next = *static_cast<void**>(chain);
        g_api.free(chain);
        chain = next;
      }
    }
  }
  Finish(state, int64_t{kPhases});
  MeasureIdle(state);
}

// The 8-thread churn, then what the process holds 3 s later, as after the phases.
void ChurnThenIdle(benchmark::State& state) {
  g_api.threadStart();
  state.counters["start_rss_mb"] = static_cast<double>(ResidentBytes()) / 1048576.0;
  for (auto _ : state) ChurnThreads(kOperations, 16);
  Finish(state, int64_t{kThreads} * kOperations);
  MeasureIdle(state);
}

}  // namespace

int main(int argc, char** argv) {
  if (!SetUp(argc, argv)) return 2;
  const std::string suffix = "/" + g_implementation;
  benchmark::RegisterBenchmark(("churn_1_thread" + suffix).c_str(), ChurnOneThread);
  benchmark::RegisterBenchmark(("churn_8_threads" + suffix).c_str(), ChurnEightThreads)->UseRealTime();
  benchmark::RegisterBenchmark(("cross_thread_8" + suffix).c_str(), CrossThreadEight)->UseRealTime();
  benchmark::RegisterBenchmark(("mixed" + suffix).c_str(), Mixed)->UseRealTime();
  benchmark::RegisterBenchmark(("phases_14" + suffix).c_str(), Phases)->UseRealTime()->Iterations(1);
  benchmark::RegisterBenchmark(("churn_idle" + suffix).c_str(), ChurnThenIdle)->UseRealTime()->Iterations(3);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
