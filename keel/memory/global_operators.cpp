// The global allocation and deallocation operators of the whole process. libkeel.so defines
// them, so every C++ allocation in the process goes through the global allocator. They keep the
// contract of the operators they replace, on which the standard library and other libraries
// rely: a request that cannot be met calls the installed new-handler and tries again while one
// is installed; then the nothrow forms return null and the others throw std::bad_alloc. (The
// library's own containers allocate with MemoryAlloc, which ends in the out-of-memory report.)
// The size that the sized deallocation forms receive is ignored; the allocator knows its blocks.
#include <cstddef>
#include <new>

#include "keel/base/check.h"
#include "keel/memory/memory_front_end.h"

namespace {

// An alignment beyond what the allocators take can never be granted.
constexpr std::size_t kLargestAlignment = 0x80000000u;

inline void* TryNew(std::size_t size, std::size_t alignment) {
  if (KEEL_UNLIKELY(alignment > kLargestAlignment)) return nullptr;
  return keel::MemoryTryAlloc(size, static_cast<keel::uint32>(alignment));
}

// A refused request: the new-handler, when one is installed, may make room (and then the
// request is tried again), throw std::bad_alloc or end the process; without one the request
// throws. A new of zero bytes must get a block of its own, as the standard wants: an allocator
// that gives none for 0 bytes is asked for one byte.
[[gnu::noinline]] void* NewAfterRefusal(std::size_t size, std::size_t alignment) {
  if (size == 0) {
    size = 1;
    if (void* block = TryNew(size, alignment)) return block;
  }
  for (;;) {
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
    if (void* block = TryNew(size, alignment)) return block;
  }
}

[[gnu::noinline]] void* NothrowNewAfterRefusal(std::size_t size, std::size_t alignment) noexcept {
  // Without a handler nothing is thrown, so the common refusal costs no exception.
  if (std::get_new_handler() == nullptr) return size == 0 ? TryNew(1, alignment) : nullptr;
  try {
    return NewAfterRefusal(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

inline void* New(std::size_t size, std::size_t alignment) {
  if (void* block = TryNew(size, alignment); KEEL_LIKELY(block != nullptr)) return block;
  return NewAfterRefusal(size, alignment);
}

inline void* NothrowNew(std::size_t size, std::size_t alignment) noexcept {
  if (void* block = TryNew(size, alignment); KEEL_LIKELY(block != nullptr)) return block;
  return NothrowNewAfterRefusal(size, alignment);
}

// The over-aligned forms pass their alignment on, so that over-aligned types get it too.
inline std::size_t AlignmentOf(std::align_val_t alignment) {
  return static_cast<std::size_t>(alignment);
}

}  // namespace

void* operator new(std::size_t size) { return New(size, 0); }
void* operator new[](std::size_t size) { return New(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return NothrowNew(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return NothrowNew(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return New(size, AlignmentOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return New(size, AlignmentOf(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return NothrowNew(size, AlignmentOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return NothrowNew(size, AlignmentOf(alignment));
}

void operator delete(void* block) noexcept { keel::MemoryFree(block); }
void operator delete[](void* block) noexcept { keel::MemoryFree(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { keel::MemoryFree(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { keel::MemoryFree(block); }
void operator delete(void* block, std::size_t) noexcept { keel::MemoryFree(block); }
void operator delete[](void* block, std::size_t) noexcept { keel::MemoryFree(block); }
void operator delete(void* block, std::align_val_t) noexcept { keel::MemoryFree(block); }
void operator delete[](void* block, std::align_val_t) noexcept { keel::MemoryFree(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept {
  keel::MemoryFree(block);
}
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept {
  keel::MemoryFree(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  keel::MemoryFree(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  keel::MemoryFree(block);
}
