// The locked pool allocator beside glibc: eight threads allocating distinct sizes (each its own
// pool, so its own lock) and eight threads allocating one size, and a single-thread churn of 16
// B to 32 KiB blocks, all on warm pools (a block of every size stays live, so no pool empties);
// apart, the cycle of a pool whose only block comes and goes, which is a round trip to the
// system, beside mmap and munmap of its 64 KiB; the allocation tracker's cost beside the
// untracked allocator and a bare backtrace() call. The glibc cases run twice: as the process
// finds glibc ("glibc"), and with one arena and no thread cache ("glibc_one_arena"), the peer
// built as the pool is, one lock and no per-thread caches.
#include <benchmark/benchmark.h>
#include <execinfo.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/memory/debug/allocation_tracker.h"
#include "keel/memory/heap_allocators.h"
#include "keel/memory/pools/locked_pool_allocator.h"

namespace keel {
namespace {

LockedPoolAllocator& Pool() {
  static LockedPoolAllocator* pool = new LockedPoolAllocator(65536, uint64{1} << 47);
  return *pool;
}

// A block of every pool's size stays live for good, so that the pools the cases use never empty.
LockedPoolAllocator& WarmPool() {
  static LockedPoolAllocator* pool = [] {
    LockedPoolAllocator* warm = &Pool();
    for (uint32 size : LockedPoolBlockSizes) warm->Allocate(size, 0);
    return warm;
  }();
  return *pool;
}

// Distinct: thread t allocates 64 * (t + 1) bytes; one size: every thread 64 bytes.
template <bool kDistinct>
void PoolThreads(benchmark::State& state) {
  const uint64 size = kDistinct ? 64 * uint64(state.thread_index() + 1) : 64;
  LockedPoolAllocator& pool = WarmPool();
  for (auto _ : state) {
    void* block = pool.Allocate(size, 0);
    benchmark::DoNotOptimize(block);
    pool.Free(block);
  }
}

template <bool kDistinct>
void GlibcThreads(benchmark::State& state) {
  const std::size_t size = kDistinct ? 64 * std::size_t(state.thread_index() + 1) : 64;
  for (auto _ : state) {
    void* block = std::malloc(size);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}

// A ring of live blocks of pseudo-random sizes from 16 B to 32 KiB.
template <typename Allocate, typename Release>
void Churn(benchmark::State& state, Allocate allocate, Release release) {
  constexpr int kLive = 256;
  void* live[kLive] = {};
  uint32 seed = 1;
  int slot = 0;
  for (auto _ : state) {
    seed = seed * 214013u + 2531011u;
    const uint64 size = 16 + (seed >> 8) % 32753;
    release(live[slot]);
    live[slot] = allocate(size);
    benchmark::DoNotOptimize(live[slot]);
    slot = (slot + 1) % kLive;
  }
  for (void* block : live) release(block);
}

void PoolChurn(benchmark::State& state) {
  LockedPoolAllocator& pool = WarmPool();
  Churn(
      state, [&](uint64 size) { return pool.Allocate(size, 0); },
      [&](void* block) { pool.Free(block); });
}

void GlibcChurn(benchmark::State& state) {
  Churn(
      state, [](uint64 size) { return std::malloc(size); }, [](void* block) { std::free(block); });
}

// A pool of its own, with nothing else live in it: each block makes the pool's 64 KiB and gives it
// back.
void EmptyPoolCycle(benchmark::State& state) {
  static LockedPoolAllocator* cold = new LockedPoolAllocator(65536, uint64{1} << 47);
  for (auto _ : state) {
    void* block = cold->Allocate(64, 0);
    static_cast<volatile char*>(block)[0] = 1;
    cold->Free(block);
  }
}

void MmapCycle(benchmark::State& state) {
  for (auto _ : state) {
    void* block = mmap(nullptr, 65536, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    static_cast<volatile char*>(block)[0] = 1;
    munmap(block, 65536);
  }
}

CrtHeapAllocator g_heap;

void Tracked(benchmark::State& state) {
  static AllocationTracker* tracker = [] {
    auto* made = new AllocationTracker(&g_heap, TrackingTableSizes{4096, 4096, 4096, 0});
    made->Initialize();
    return made;
  }();
  for (auto _ : state) {
    void* block = tracker->Allocate(64, 0);
    benchmark::DoNotOptimize(block);
    tracker->Free(block);
  }
}

void Untracked(benchmark::State& state) {
  for (auto _ : state) {
    void* block = g_heap.Allocate(64, 0);
    benchmark::DoNotOptimize(block);
    g_heap.Free(block);
  }
}

// Two captures, as a tracked allocation and free take.
void BareBacktrace(benchmark::State& state) {
  void* frames[66];
  for (auto _ : state) {
    benchmark::DoNotOptimize(backtrace(frames, 66));
    benchmark::DoNotOptimize(backtrace(frames, 66));
  }
}

// glibc reads its tunables at a process's start: the one-arena cases run in a child of this
// program started with them, which registers those cases alone and writes each run's time on a
// line of its own (kChildLine, the case, the time in ns) for this program to compare.
constexpr char kChildMarker[] = "KEEL_BENCH_GLIBC_ONE_ARENA_CHILD";
constexpr char kOneArenaTunables[] = "GLIBC_TUNABLES=glibc.malloc.arena_max=1:glibc.malloc.tcache_count=0";
constexpr char kChildLine[] = "one-arena-run";

void RegisterGlibcCases(const char* peer) {
  const std::string name(peer);
  benchmark::RegisterBenchmark(("distinct_sizes_8_threads/" + name).c_str(), GlibcThreads<true>)->Threads(8)->UseRealTime();
  benchmark::RegisterBenchmark(("distinct_sizes_1_thread/" + name).c_str(), GlibcThreads<true>);
  benchmark::RegisterBenchmark(("one_size_8_threads/" + name).c_str(), GlibcThreads<false>)->Threads(8)->UseRealTime();
  benchmark::RegisterBenchmark(("churn_16_32k/" + name).c_str(), GlibcChurn);
}

void RegisterCases() {
  benchmark::RegisterBenchmark("distinct_sizes_8_threads/keel", PoolThreads<true>)->Threads(8)->UseRealTime();
  benchmark::RegisterBenchmark("distinct_sizes_1_thread/keel", PoolThreads<true>);
  benchmark::RegisterBenchmark("one_size_8_threads/keel", PoolThreads<false>)->Threads(8)->UseRealTime();
  benchmark::RegisterBenchmark("churn_16_32k/keel", PoolChurn);
  RegisterGlibcCases("glibc");
  benchmark::RegisterBenchmark("empty_pool_cycle/keel", EmptyPoolCycle);
  benchmark::RegisterBenchmark("empty_pool_cycle/mmap", MmapCycle);
  benchmark::RegisterBenchmark("tracked_alloc_free_64/keel", Tracked);
  benchmark::RegisterBenchmark("tracked_alloc_free_64/untracked", Untracked);
  benchmark::RegisterBenchmark("tracked_alloc_free_64/two_backtraces", BareBacktrace);
}

// The threaded cases compare under their own names: the thread count and time kind that the
// library adds to a run's name are dropped.
class PlainNameRatioReporter : public bench::RatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> named = runs;
    for (Run& run : named) {
      run.run_name.threads.clear();
      run.run_name.time_type.clear();
    }
    RatioReporter::ReportRuns(named);
  }
};

// In the child: each run's time also on a line of its own.
class ChildReporter : public PlainNameRatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    PlainNameRatioReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      Run named = run;
      named.run_name.threads.clear();
      named.run_name.time_type.clear();
      std::printf("%s %s %.6g\n", kChildLine, named.run_name.str().c_str(), run.GetAdjustedRealTime());
    }
    std::fflush(stdout);
  }
};

// Runs this program again with the one-arena tunables and the same arguments, passing its output
// on and taking its runs' times into reporter; false when the child fails.
bool RunOneArenaChild(const std::vector<std::string>& arguments, PlainNameRatioReporter& reporter) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "GLIBC_TUNABLES=", 15) != 0) environment.emplace_back(*entry);
  }
  environment.emplace_back(kOneArenaTunables);
  environment.emplace_back(std::string(kChildMarker) + "=1");
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0) {
    close(pipeEnds[0]);
    return false;
  }
  FILE* output = fdopen(pipeEnds[0], "r");
  char line[4096];
  while (output != nullptr && std::fgets(line, sizeof(line), output) != nullptr) {
    // The console's colour codes may stand before a time line.
    const char* timed = std::strstr(line, kChildLine);
    char name[4096];
    double time = 0;
    if (timed != nullptr && std::sscanf(timed + std::strlen(kChildLine), " %4095s %lf", name, &time) == 2) {
      reporter.AddTime(name, time);
    } else {
      std::fputs(line, stdout);
    }
  }
  if (output != nullptr) std::fclose(output);
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace
}  // namespace keel

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv, argv + argc);
  const bool child = std::getenv(keel::kChildMarker) != nullptr;
  if (child) {
    keel::RegisterGlibcCases("glibc_one_arena");
  } else {
    keel::RegisterCases();
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (child) {
    keel::ChildReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
  }
  keel::PlainNameRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::fflush(stdout);
  const bool childRan = keel::RunOneArenaChild(arguments, reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  if (!childRan) std::fprintf(stderr, "the one-arena glibc cases failed to run\n");
  return childRan ? 0 : 1;
}
