/*
 * Checks which source an arena page comes from and how large it is, then reuse in the page cache,
 * the alignment and page turnover of Allocate, and handles that free their own blocks. The arena
 * does not free its pages itself, so the fixture and ReleasePages walk the chain and return them.
 * Arena tests share the process's page cache, while the cache test makes one of its own and can
 * expect exact counts.
 */
#include "keel/memory/page_arena.h"

#include <gtest/gtest.h>

#include "keel/memory/memory_front_end.h"
#include "keel/memory/owned_block_handle.h"
#include "keel/memory/page_cache.h"

namespace keel {
namespace {

// Only kCache changes the cache's handed-out count; kSmall and kAllocator both expect a change of
// 0 and are told apart by usableBytes.
enum class Source { kSmall, kCache, kAllocator };

struct PageCase {
  const char* name;
  bool arenaHasPage;
  uint32 minSize;
  int32 usableBytes;
  Source source;
};

class PageArenaTest : public ::testing::TestWithParam<PageCase> {
 protected:
  ~PageArenaTest() override {
    // The pages go back where they came from.
    while (arena_.top != nullptr) {
      PageNode* page = arena_.top;
      // The header lies inside the page, so next must be read before the page is given away.
      arena_.top = page->next;
      // The size tells the source: 65520 + 16 is a cache page, while 992 + 16 and 131056 + 16 came
      // from MemoryAlloc.
      if (page->usableBytes + 16 == int32{PageCache::kPageBytes}) {
        PageCache::Get().FreePage(page);
      } else {
        MemoryFree(page);
      }
    }
  }
  PageArena arena_;
};

TEST_P(PageArenaTest, TakesThePageTheRequestNeeds) {
  const PageCase& c = GetParam();
  if (c.arenaHasPage) arena_.AllocatePage(8);
  PageNode* below = arena_.top;
  // Read after the set-up page and compared as a difference, since the cache is shared by the
  // whole process.
  const int64 handedOut = PageCache::Get().HandedOutBytes();

  arena_.AllocatePage(c.minSize);

  ASSERT_NE(arena_.top, nullptr);
  EXPECT_EQ(arena_.top->next, below);
  EXPECT_EQ(arena_.top->usableBytes, c.usableBytes);
  EXPECT_EQ(arena_.cursor, reinterpret_cast<uint8*>(arena_.top) + 16);
  EXPECT_EQ(arena_.end, arena_.cursor + c.usableBytes);
  EXPECT_EQ(PageCache::Get().HandedOutBytes() - handedOut,
            c.source == Source::kCache ? int64{PageCache::kPageBytes} : 0);
  // The whole usable space is the caller's.
  arena_.cursor[0] = 1;
  arena_.end[-1] = 1;
}

// The cases sit on both sides of each limit: 992 + 16 fills the 1008-byte block exactly, 993 needs
// 1009 and moves to 64 KiB, and 65521 needs 65537, which rounds up to 131072 and leaves 131056.
INSTANTIATE_TEST_SUITE_P(
    Pages, PageArenaTest,
    ::testing::Values(PageCase{"EmptySmall", false, 100, 992, Source::kSmall},
                      PageCase{"EmptyFillsTheSmallPage", false, 992, 992, Source::kSmall},
                      PageCase{"EmptyJustTooBigForTheSmallPage", false, 993, 65520, Source::kCache},
                      PageCase{"NonEmptySmall", true, 100, 65520, Source::kCache},
                      PageCase{"FillsOneCachePage", true, 65520, 65520, Source::kCache},
                      PageCase{"JustPastOneCachePage", true, 65521, 131056, Source::kAllocator},
                      PageCase{"Large", false, 70000, 131056, Source::kAllocator}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return info.param.name; });

TEST(PageCacheTest, PagesGivenBackAreHandedOutAgain) {
  PageCache cache;
  void* page = cache.AllocatePage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(cache.HandedOutBytes(), 65536);
  EXPECT_EQ(cache.CachedBytes(), 0);
  static_cast<uint8*>(page)[65535] = 1;
  cache.FreePage(page);
  EXPECT_EQ(cache.CachedBytes(), 65536);
  EXPECT_EQ(cache.HandedOutBytes(), 0);
  EXPECT_EQ(cache.AllocatePage(), page);
  EXPECT_EQ(cache.CachedBytes(), 0);
  cache.FreePage(page);
}

// Gives an arena's pages back as the fixture above does.
void ReleasePages(PageArena& arena) {
  while (arena.top != nullptr) {
    PageNode* page = arena.top;
    arena.top = page->next;
    if (page->usableBytes + 16 == int32{PageCache::kPageBytes}) {
      PageCache::Get().FreePage(page);
    } else {
      MemoryFree(page);
    }
  }
}

TEST(PageArenaAllocateTest, SmallRequestsAlignTo8LargerTo16AndAskedAlignmentsAreKept) {
  struct Case {
    int32 size;
    int32 alignment;
    uintptr_t alignedTo;
  };
  PageArena arena;
  for (const Case& c : {Case{8, 0, 8}, Case{1, 0, 8}, Case{16, 0, 16}, Case{24, 4, 16},
                        Case{8, 64, 64}, Case{100, 256, 256}}) {
    // Knock the cursor off every alignment first.
    arena.Allocate(1, 0);
    // The one-byte block starts at a multiple of 8, so the cursor now sits 2 past one and each
    // case has to round up.
    arena.cursor += 1;
    auto* block = static_cast<uint8*>(arena.Allocate(c.size, c.alignment));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.alignedTo, 0u) << c.size << " " << c.alignment;
    EXPECT_EQ(arena.cursor, block + c.size);
    EXPECT_LE(arena.cursor, arena.end);
  }
  ReleasePages(arena);
}

TEST(PageArenaAllocateTest, ARequestThePageCannotHoldStartsANewPage) {
  PageArena arena;
  void* first = arena.Allocate(16, 0);  // an empty arena takes a page first
  ASSERT_NE(arena.top, nullptr);
  PageNode* firstPage = arena.top;
  EXPECT_EQ(first, reinterpret_cast<uint8*>(firstPage) + 16);
  // Leaves 8 bytes, too few for the 16-byte request that follows.
  arena.cursor = arena.end - 8;
  auto* second = static_cast<uint8*>(arena.Allocate(16, 0));
  EXPECT_EQ(arena.top->next, firstPage);
  EXPECT_GE(second, reinterpret_cast<uint8*>(arena.top) + 16);
  EXPECT_EQ(arena.cursor, second + 16);
  ReleasePages(arena);
}

// The handles free their blocks themselves; the sanitizer builds' leak check sees one that
// does not.
TEST(OwnedBlockHandleTest, StartsClearedAndFreesItsBlockSingleOrInAnArray) {
  {
    OwnedBlockHandle handle;
    ASSERT_NE(handle.Get(), nullptr);
    EXPECT_EQ(handle.Get()->block, nullptr);
    EXPECT_EQ(handle.Get()->word, 0u);
    handle.Get()->block = MemoryAlloc(100);
    handle.Get()->word = 7;
  }
  // delete[] runs the destructor of each element, so the middle handle covers destruction with a
  // null block.
  auto* handles = new OwnedBlockHandle[3];
  handles[0].Get()->block = MemoryAlloc(16);
  handles[2].Get()->block = MemoryAlloc(70000);  // handles[1] keeps no block
  delete[] handles;
}

}  // namespace
}  // namespace keel
