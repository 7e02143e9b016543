// PageArena: a stack-like arena that grows in pages (a small first page, then 64 KiB pages of
// the page cache, or larger blocks), each page starting with a PageNode header.
#pragma once

#include "keel/base/types.h"

namespace keel {

// The 16-byte header at the start of every page of an arena.
struct PageNode {
  PageNode* next;     // the page below
  int32 usableBytes;  // the page's size less the header
};
static_assert(sizeof(PageNode) == 16);

// Belongs to one user at a time and has no lock. The user bumps `cursor` up to `end` and asks
// for a new page when the top page is full; releasing the pages is the user's business (64
// KiB pages go back to PageCache::Get().FreePage, the others to MemoryFree).
struct PageArena {
  static constexpr uint32 kHeaderBytes = sizeof(PageNode);

  uint8* cursor = nullptr;  // next free byte of the top page
  uint8* end = nullptr;     // end of the top page's usable space
  PageNode* top = nullptr;  // the newest page; null for an empty arena

  // Pushes a page able to hold minSize bytes: the first page of an empty arena is the page
  // cache's 1008-byte small block when it holds minSize + 16; other pages are minSize + 16
  // rounded up to 64 KiB, exactly 64 KiB from the page cache, larger from MemoryAlloc.
  void AllocatePage(uint32 minSize);
  // size bytes from the top page, aligned to alignment (a power of two, or 0) but at least to 8
  // bytes, and to 16 for sizes of 16 or more; a new page when the top one has no room.
  void* Allocate(int32 size, int32 alignment);
};

}  // namespace keel
