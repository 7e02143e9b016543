// Throughput of LockFreeLinkQueue with 1, 4 and 8 producer/consumer pairs, beside a
// std::mutex + std::deque queue and (when installed) moodycamel's ConcurrentQueue.
#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>

#include <string>

#include "bench/ratio_report.h"
#include "keel/tasks/lock_free_link_queue.h"

#if __has_include(<concurrentqueue/concurrentqueue.h>)
#include <concurrentqueue/concurrentqueue.h>
#define KEEL_BENCH_HAVE_MOODYCAMEL 1
#endif

namespace {

class MutexQueue {
 public:
  void Enqueue(void* item) {
    std::lock_guard<std::mutex> hold(mutex_);
    items_.push_back(item);
  }
  void* Dequeue() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (items_.empty()) return nullptr;
    void* item = items_.front();
    items_.pop_front();
    return item;
  }

 private:
  std::mutex mutex_;
  std::deque<void*> items_;
};

class KeelQueue {
 public:
  void Enqueue(void* item) { queue_.Enqueue(item); }
  void* Dequeue() { return queue_.Dequeue(); }

 private:
  keel::LockFreeLinkQueue queue_;
};

#ifdef KEEL_BENCH_HAVE_MOODYCAMEL
class MoodycamelQueue {
 public:
  void Enqueue(void* item) { queue_.enqueue(item); }
  void* Dequeue() {
    void* item = nullptr;
    return queue_.try_dequeue(item) ? item : nullptr;
  }

 private:
  moodycamel::ConcurrentQueue<void*> queue_;
};
#endif

// Even threads produce, odd threads consume; every iteration moves one item per pair.
template <class Queue>
void BM_ProducerConsumerPairs(benchmark::State& state) {
  static Queue* queue = nullptr;
  if (state.thread_index() == 0) queue = new Queue;
  static int item = 0;
  const bool producer = state.thread_index() % 2 == 0;
  for (auto _ : state) {
    if (producer) {
      queue->Enqueue(&item);
    } else {
      while (queue->Dequeue() == nullptr) {
      }
    }
  }
  if (producer) state.SetItemsProcessed(state.iterations());
  // Every thread has left the loop (the loop ends at a barrier), and each pair moved the same
  // number of items, so the queue is empty.
  if (state.thread_index() == 0) delete queue;
}

// "threads_<n>/<implementation>" for 2, 8 and 16 threads.
template <class Queue>
void RegisterPairs(const char* implementation) {
  for (int pairs : {1, 4, 8}) {
    const std::string name = "threads_" + std::to_string(2 * pairs) + "/" + implementation;
    benchmark::RegisterBenchmark(name.c_str(), &BM_ProducerConsumerPairs<Queue>)
        ->Threads(2 * pairs)
        ->UseRealTime();
  }
}

const int kRegistered = [] {
  RegisterPairs<KeelQueue>("keel");
  RegisterPairs<MutexQueue>("mutex_deque");
#ifdef KEEL_BENCH_HAVE_MOODYCAMEL
  RegisterPairs<MoodycamelQueue>("moodycamel");
#endif
  return 0;
}();

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
