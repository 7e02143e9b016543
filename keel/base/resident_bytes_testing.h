// For tests of memory given back: the bytes of a range the system holds in memory for the
// process, counted with mincore, and the process's whole, not by any allocator's own figures.
#pragma once

#include <sys/mman.h>

#include <cstdio>
#include <vector>

#include "keel/base/types.h"
#include "keel/base/virtual_memory.h"

namespace keel::testing {

// The bytes of [start, start + bytes) resident now, in whole pages; 0 for an empty or unmapped range.
inline uint64 ResidentBytes(const void* start, uint64 bytes) {
  const uint64 page = VirtualCommitPageSize();
  std::vector<unsigned char> pages((bytes + page - 1) / page);
  if (pages.empty() || mincore(const_cast<void*>(start), bytes, pages.data()) != 0) return 0;
  uint64 resident = 0;
  for (unsigned char p : pages) resident += (p & 1) != 0 ? page : 0;
  return resident;
}

// The whole process's resident bytes, as the system counts them; 0 where they cannot be read.
inline uint64 ProcessResidentBytes() {
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long pages = 0, resident = 0;
  const int read = std::fscanf(statm, "%llu %llu", &pages, &resident);
  std::fclose(statm);
  return read == 2 ? resident * VirtualCommitPageSize() : 0;
}

}  // namespace keel::testing
