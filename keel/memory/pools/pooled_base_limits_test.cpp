// The pooled base under a limit of address space (`ulimit -v`): a program starts and its global
// allocator serves it, on smaller class ranges or, where even those are refused, on the C
// runtime heap.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "keel/base/virtual_memory.h"
#include "keel/memory/memory_front_end.h"
#include "keel/memory/platform_base_allocator.h"
#include "keel/memory/pools/configurable_pool_allocator.h"
#include "keel/memory/pools/pool_fork_testing.h"
#include "keel/memory/pools/pooled_base_allocator.h"

namespace keel {
namespace {

constexpr const char* kChildLimit = "KEEL_TEST_ADDRESS_LIMIT_CHILD";

// Runs this program's test `filter` in a process of its own that starts under the limit;
// its exit status, or -1 when it did not end.
int RunUnderLimit(uint64 limitBytes, const char* filter) {
  const pid_t child = fork();
  if (child == 0) {
    // Only ever lowered: a limit already in place (the whole run under `ulimit -v`) holds.
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > limitBytes) limit.rlim_cur = limitBytes;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    setenv(kChildLimit, "1", 1);
    const std::string filterArgument = std::string("--gtest_filter=") + filter;
    char* arguments[] = {const_cast<char*>("pooled_base_limits"), const_cast<char*>(filterArgument.c_str()), nullptr};
    execv("/proc/self/exe", arguments);
    _exit(4);
  }
  return testing::WaitForChild(child);
}

// What the child checks: the global allocator is the build's base, every class and a large
// block are served, and a class whose range is full goes on as large blocks.
TEST(PooledBaseUnderALimitChild, TheGlobalAllocatorServesEverySize) {
  if (std::getenv(kChildLimit) == nullptr) GTEST_SKIP() << "runs in the child of the limit tests";
  MemoryFree(MemoryAlloc(1));
  Allocator* global = GetGlobalAllocator();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(std::u16string(global->DisplayName()),
            PooledBaseIsDefault() ? u"ConfigurablePoolAllocator" : u"CrtHeapAllocator");
  for (uint64 size = 16; size <= (uint64{4} << 20); size += size / 3 + 16) {
    void* block = MemoryAlloc(size);
    ASSERT_NE(block, nullptr) << size;
    std::memset(block, 0x6B, size);
    MemoryFree(block);
  }
  // More 64 KiB blocks than the smallest class range holds.
  std::vector<void*> blocks;
  for (int i = 0; i < 40; ++i) {
    blocks.push_back(MemoryAlloc(65536));
    ASSERT_NE(blocks.back(), nullptr) << i;
    std::memset(blocks.back(), i, 65536);
  }
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(static_cast<uint8*>(blocks[i])[65535], i);
    MemoryFree(blocks[i]);
  }
}

// Before, the pooled base reserved 74 ranges of 512 MiB and 4 GiB of bookkeeping at once and
// ended the process before main when the system refused.
TEST(PooledBaseLimitsTest, AProgramStartsAndAllocatesUnderALimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than these limits";
#endif
  for (uint64 limit : {uint64{4000000} << 10, uint64{1000000} << 10}) {
    EXPECT_EQ(RunUnderLimit(limit, "PooledBaseUnderALimitChild.*"), 0) << limit;
  }
}

// Where even the smallest ranges are refused, the pooled base is not made and the platform's
// base is the C runtime heap; nothing ends the process.
TEST(PooledBaseLimitsTest, WithNoRoomTheCRuntimeHeapServes) {
  const pid_t child = fork();
  if (child == 0) {
    PlatformMemoryFigures figures;
    QueryPlatformMemoryFigures(&figures);
    const uint64 room = figures.virtualUsed + (uint64{32} << 20);
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    limit.rlim_cur = room;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    if (CreatePooledBaseAllocator() != nullptr) _exit(5);
    SetPlatformBaseAllocatorFactory(&CreatePooledBaseAllocator);
    Allocator* base = CreatePlatformBaseAllocator();
    if (base == nullptr || std::u16string(base->DisplayName()) != u"CrtHeapAllocator") _exit(6);
    void* block = base->Allocate(1000, 0);
    if (block == nullptr) _exit(7);
    base->Free(block);
    _exit(0);
  }
  EXPECT_EQ(testing::WaitForChild(child), 0);
}

// The permissions of the mapping that holds an address ("---" for address space only).
std::string PermissionsAt(uint64 address) {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return "";
  std::string found;
  char line[512];
  while (std::fgets(line, sizeof(line), maps) != nullptr) {
    unsigned long long from = 0, to = 0;
    char permissions[8] = {};
    if (std::sscanf(line, "%llx-%llx %7s", &from, &to, permissions) != 3) continue;
    if (from <= address && address < to) found = std::string(permissions, 3);
  }
  std::fclose(maps);
  return found;
}

// The ranges are made accessible as they are used, not reserved writable in whole.
TEST(PooledBaseLimitsTest, TheRangesAreOpenedAsTheyAreUsed) {
  auto* pool = static_cast<ConfigurablePoolAllocator*>(CreatePooledBaseAllocator());
  ASSERT_NE(pool, nullptr);
  SpanEngine& engine = pool->Engine();
  void* block = pool->Allocate(4096, 0);
  std::memset(block, 1, 4096);
  EXPECT_EQ(PermissionsAt(reinterpret_cast<uint64>(block)), "rw-");
  // This pool has used no block of its largest class.
  EXPECT_EQ(PermissionsAt(engine.RangeBase(engine.ClassCount() - 1)), "---");
  pool->Free(block);
  delete pool;
}

}  // namespace
}  // namespace keel
