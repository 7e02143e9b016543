/*
 * Hands out aligned blocks by advancing a cursor through the newest page, and pushes another page
 * when a block does not fit. Pages are chained through headers in their own memory, so Allocate
 * needs no other bookkeeping. Once a new page is pushed, Allocate does not return to the room left
 * in the one below.
 */
#include "keel/memory/page_arena.h"

#include <algorithm>
#include <cstdint>

#include "keel/base/check.h"
#include "keel/memory/memory_front_end.h"
#include "keel/memory/page_cache.h"

namespace keel {

void* PageArena::Allocate(int32 size, int32 alignment) {
  KEEL_CHECKF(size >= 0 && alignment >= 0 && (alignment & (alignment - 1)) == 0,
              "an arena request of %d bytes aligned to %d", size, alignment);
  const uintptr_t align = static_cast<uintptr_t>(std::max(size < 16 ? 8 : 16, alignment));
  const auto alignUp = [align](const uint8* at) {
    return (reinterpret_cast<uintptr_t>(at) + align - 1) & ~(align - 1);
  };
  uintptr_t start = alignUp(cursor);
  // The null test matters for a zero-byte request on an empty arena: 0 + 0 > 0 is false, so
  // without it Allocate would return null.
  if (cursor == nullptr || start + static_cast<uintptr_t>(size) > reinterpret_cast<uintptr_t>(end)) {
    // Padding is at most align - 1 bytes, so size + align leaves room wherever the page starts,
    // and the retry needs no second check.
    AllocatePage(static_cast<uint32>(size) + static_cast<uint32>(align));
    start = alignUp(cursor);
  }
  cursor = reinterpret_cast<uint8*>(start + static_cast<uintptr_t>(size));
  return reinterpret_cast<void*>(start);
}

void PageArena::AllocatePage(uint32 minSize) {
  // In 64 bits: minSize near 4 GiB must not wrap when the header and the rounding are added.
  const uint64 need = uint64{minSize} + kHeaderBytes;
  uint8* page = nullptr;
  uint64 pageBytes = 0;
  if (top == nullptr && need <= PageCache::kSmallPageBytes) {
    page = static_cast<uint8*>(PageCache::Get().AllocateSmall());
    pageBytes = PageCache::kSmallPageBytes;
  } else {
    pageBytes = (need + PageCache::kPageBytes - 1) & ~(PageCache::kPageBytes - 1);
    // usableBytes is an int32, so this must hold before the narrowing cast below.
    KEEL_CHECK_MSG(pageBytes - kHeaderBytes <= 0x7FFFFFFF, "an arena page of 2 GiB or more");
    page = static_cast<uint8*>(pageBytes == PageCache::kPageBytes ? PageCache::Get().AllocatePage()
                                                                  : MemoryAlloc(pageBytes, 0));
  }
  // The sources end in the out-of-memory report when they fail; null reaches here only when
  // that report itself failed.
  KEEL_CHECK_MSG(page != nullptr, "no memory for an arena page");
  auto* node = reinterpret_cast<PageNode*>(page);
  node->next = top;
  node->usableBytes = static_cast<int32>(pageBytes - kHeaderBytes);
  top = node;
  cursor = page + kHeaderBytes;
  end = cursor + node->usableBytes;
}

}  // namespace keel
