#include "keel/memory/page_arena.h"

#include "keel/base/check.h"
#include "keel/memory/memory_front_end.h"
#include "keel/memory/page_cache.h"

namespace keel {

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
