#include <gtest/gtest.h>

#include <string>

#include "keel/base/sanitizer_build.h"
#include "keel/memory/allocator.h"
#include "keel/memory/memory_front_end.h"
#include "keel/memory/pools/pooled_base_allocator.h"

// Defined by a library this program loads after libkeel, whose initialiser therefore runs
// before libkeel's and allocates the block it returns.
void* EarlyAllocationProbeBlock();

namespace keel {
namespace {

// The first allocation of the process comes from another library's initialiser, before any of
// this library's own: the global allocator still stands on the base the build chose.
TEST(PooledBaseEarlyAllocationTest, AnotherLibrarysFirstAllocationGetsTheBuildsBase) {
  void* early = EarlyAllocationProbeBlock();
  ASSERT_NE(early, nullptr);
  Allocator* global = GetGlobalAllocator();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(std::u16string(global->DisplayName()),
            PooledBaseIsDefault() ? u"ConfigurablePoolAllocator" : u"CrtHeapAllocator");
  if (kSanitizerBuild) {
    // The sanitizer's operators new and delete come first in the process: the early block is
    // the sanitizer's own, which the global allocator knows nothing of.
    ::operator delete(early);
    GTEST_SKIP() << "the early block comes from the sanitizer's operator new";
  }
  EXPECT_GE(MemoryBlockSizeOf(early), 17u);
  ::operator delete(early);
}

}  // namespace
}  // namespace keel
