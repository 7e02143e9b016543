// For tests of a pooled allocator in the child of a fork: threads churn through the allocator
// while the test forks again and again, and each child allocates every size it is given.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "keel/base/child_process_testing.h"
#include "keel/memory/allocator.h"

namespace keel::testing {

// Forks `forks` times while `threads` threads allocate and free sizes of the list (with caches
// when cached); every child allocates, writes and frees each size twice over and exits 0.
// Returns 1 once a child has failed or hung (no more are forked), 0 when none did.
inline int ForkWhileChurning(Allocator& allocator, const std::vector<uint64>& sizes, bool cached,
                             int threads = 8, int forks = 30) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> churners;
  for (int t = 0; t < threads; ++t) {
    churners.emplace_back([&, t] {
      if (cached) allocator.OnThreadStart();
      void* slots[64] = {};
      uint32 seed = 17u + static_cast<uint32>(t) * 7919u;
      while (!stop.load(std::memory_order_relaxed)) {
        seed = seed * 1664525u + 1013904223u;
        void*& slot = slots[(seed >> 8) % 64];
        allocator.Free(slot);
        slot = allocator.Allocate(sizes[(seed >> 16) % sizes.size()], 0);
        static_cast<char*>(slot)[0] = 1;
      }
      for (void* block : slots) allocator.Free(block);
      if (cached) allocator.OnTaskCompleted();
    });
  }
  int failed = 0;
  for (int round = 0; round < forks; ++round) {
    const pid_t child = fork();
    if (child == 0) {
      for (int pass = 0; pass < 2; ++pass) {
        for (uint64 size : sizes) {
          void* block = allocator.Allocate(size, 0);
          if (block == nullptr) _exit(2);
          std::memset(block, 0x5A, size);
          allocator.Free(block);
        }
      }
      _exit(0);
    }
    if (child < 0 || WaitForChild(child) != 0) {
      ++failed;
      break;  // one hung child is enough, and each costs the whole bound
    }
  }
  stop = true;
  for (std::thread& thread : churners) thread.join();
  return failed;
}

}  // namespace keel::testing
