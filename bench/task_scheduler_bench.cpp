// Launching and waiting for 10,000 small tasks on the task scheduler beside std::async, beside
// a plain pool of std::threads with a mutex and condition-variable queue and, where installed,
// oneTBB's task_group and its arena's enqueue into the workers alone; ParallelFor beside a
// serial loop, OpenMP's parallel for where the compiler has it and oneTBB's parallel_for. Every
// pool has the scheduler's threads: its workers and the calling thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#if defined(KEEL_BENCH_HAVE_OPENMP)
#include <omp.h>
#endif
#if defined(KEEL_BENCH_HAVE_TBB)
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#endif

#include "bench/ratio_report.h"
#include "keel/platform/run_time_switches.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/parallel_for.h"
#include "keel/tasks/task_scheduler.h"

namespace {

using namespace keel;

constexpr int kTasks = 10000;
constexpr int kWorkers = 4;
constexpr int kLoopCount = 1 << 20;

// The small work every task does.
[[gnu::noinline]] void SmallWork(std::atomic<int64>* sink, int64 value) {
  sink->fetch_add(value * 3 + 1, std::memory_order_relaxed);
}

// The scheduler, with the benchmark's thread attached as named thread 0.
TaskScheduler* Scheduler() {
  static TaskScheduler* scheduler = [] {
    SetWorkerThreadMaximum(kWorkers);
    TaskScheduler* made = CreateTaskScheduler();
    made->AttachToThread(0);
    return made;
  }();
  return scheduler;
}

void TasksKeel(benchmark::State& state) {
  TaskScheduler* scheduler = Scheduler();
  std::atomic<int64> sink{0};
  CompletionEventArray events;
  std::vector<CompletionEventRef> refs;
  refs.reserve(kTasks);
  for (auto _ : state) {
    events.Reset(kTasks);
    for (int i = 0; i < kTasks; ++i) {
      refs.push_back(LaunchTaskAfter(nullptr, kAnyWorkerThread, [&sink, i] { SmallWork(&sink, i); }));
      events.Add(refs.back().Get());
    }
    scheduler->WaitUntilTasksComplete(events, 0);
    refs.clear();
  }
  benchmark::DoNotOptimize(sink.load());
  state.SetItemsProcessed(state.iterations() * kTasks);
}

void TasksStdAsync(benchmark::State& state) {
  std::atomic<int64> sink{0};
  std::vector<std::future<void>> futures;
  futures.reserve(kTasks);
  for (auto _ : state) {
    for (int i = 0; i < kTasks; ++i) {
      futures.push_back(std::async(std::launch::async, [&sink, i] { SmallWork(&sink, i); }));
    }
    for (std::future<void>& future : futures) future.wait();
    futures.clear();
  }
  benchmark::DoNotOptimize(sink.load());
  state.SetItemsProcessed(state.iterations() * kTasks);
}

// The plain pool: one queue under a mutex, workers waiting on a condition variable, and a
// counter the caller waits on for the batch.
class PlainPool {
 public:
  explicit PlainPool(int threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~PlainPool() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  void Submit(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      jobs_.push_back(std::move(job));
      ++pending_;
    }
    wake_.notify_one();
  }
  void WaitIdle() {
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [this] { return pending_ == 0; });
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        wake_.wait(hold, [this] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
      std::lock_guard<std::mutex> hold(mutex_);
      if (--pending_ == 0) done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::function<void()>> jobs_;
  int pending_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

void TasksPlainPool(benchmark::State& state) {
  static PlainPool pool(kWorkers);
  std::atomic<int64> sink{0};
  for (auto _ : state) {
    for (int i = 0; i < kTasks; ++i) pool.Submit([&sink, i] { SmallWork(&sink, i); });
    pool.WaitIdle();
  }
  benchmark::DoNotOptimize(sink.load());
  state.SetItemsProcessed(state.iterations() * kTasks);
}

// A loop body with some arithmetic per index.
inline double LoopBody(int32 i) { return std::sqrt(static_cast<double>(i) + 0.5) * 1.0001; }

void LoopKeel(benchmark::State& state) {
  Scheduler();
  std::vector<double> out(kLoopCount);
  for (auto _ : state) {
    ParallelFor(kLoopCount, [&out](int32 i) { out[i] = LoopBody(i); });
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kLoopCount);
}

void LoopSerial(benchmark::State& state) {
  std::vector<double> out(kLoopCount);
  for (auto _ : state) {
    for (int32 i = 0; i < kLoopCount; ++i) out[i] = LoopBody(i);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kLoopCount);
}

#if defined(KEEL_BENCH_HAVE_OPENMP)
void LoopOpenMp(benchmark::State& state) {
  omp_set_num_threads(kWorkers + 1);
  std::vector<double> out(kLoopCount);
  for (auto _ : state) {
#pragma omp parallel for
    for (int32 i = 0; i < kLoopCount; ++i) out[i] = LoopBody(i);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kLoopCount);
}
BENCHMARK(LoopOpenMp)->Name("parallel_loop_1M/openmp");
#endif

#if defined(KEEL_BENCH_HAVE_TBB)
// An arena of the workers and the calling thread, as the scheduler has.
tbb::task_arena& TbbArena() {
  static tbb::task_arena arena(kWorkers + 1);
  return arena;
}

void TasksTbb(benchmark::State& state) {
  std::atomic<int64> sink{0};
  tbb::task_group group;
  for (auto _ : state) {
    TbbArena().execute([&] {
      for (int i = 0; i < kTasks; ++i) group.run([&sink, i] { SmallWork(&sink, i); });
      group.wait();
    });
  }
  benchmark::DoNotOptimize(sink.load());
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(TasksTbb)->Name("tasks_10000/tbb_task_group");

// oneTBB doing the scheduler's job: the tasks go into an arena of as many workers as the
// scheduler has (the slots reserved for callers at 0, so the caller joins none of them) through
// its shared enqueue, and the caller waits for a counter without running any task, as the
// scheduler's caller does.
tbb::task_arena& TbbWorkersOnlyArena() {
  static tbb::task_arena arena(kWorkers, 0);
  return arena;
}

void TasksTbbEnqueue(benchmark::State& state) {
  tbb::task_arena& arena = TbbWorkersOnlyArena();
  std::atomic<int64> sink{0};
  std::atomic<int> left{0};
  for (auto _ : state) {
    left.store(kTasks, std::memory_order_relaxed);
    for (int i = 0; i < kTasks; ++i) {
      arena.enqueue([&sink, &left, i] {
        SmallWork(&sink, i);
        if (left.fetch_sub(1, std::memory_order_acq_rel) == 1) left.notify_one();
      });
    }
    for (int now; (now = left.load(std::memory_order_acquire)) != 0;) {
      left.wait(now, std::memory_order_acquire);
    }
  }
  benchmark::DoNotOptimize(sink.load());
  state.SetItemsProcessed(state.iterations() * kTasks);
}
BENCHMARK(TasksTbbEnqueue)->Name("tasks_10000/tbb_arena_enqueue");

void LoopTbb(benchmark::State& state) {
  std::vector<double> out(kLoopCount);
  for (auto _ : state) {
    TbbArena().execute([&] {
      tbb::parallel_for(tbb::blocked_range<int32>(0, kLoopCount), [&out](const tbb::blocked_range<int32>& range) {
        for (int32 i = range.begin(); i != range.end(); ++i) out[i] = LoopBody(i);
      });
    });
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kLoopCount);
}
BENCHMARK(LoopTbb)->Name("parallel_loop_1M/tbb_parallel_for");
#endif

BENCHMARK(TasksKeel)->Name("tasks_10000/keel");
BENCHMARK(TasksStdAsync)->Name("tasks_10000/std_async");
BENCHMARK(TasksPlainPool)->Name("tasks_10000/mutex_pool");
BENCHMARK(LoopKeel)->Name("parallel_loop_1M/keel");
BENCHMARK(LoopSerial)->Name("parallel_loop_1M/serial");

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
