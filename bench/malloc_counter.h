// Counts every malloc of the benchmark process, so that a benchmark can show how many
// allocations its rounds make. Include it in one source of a program only.
#pragma once

#include <atomic>
#include <cstddef>

extern "C" void* __libc_malloc(size_t size);
inline std::atomic<long long> gMallocCalls{0};
extern "C" void* malloc(size_t size) {
  gMallocCalls.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
