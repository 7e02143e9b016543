// The global allocation and deallocation operators of the whole process. libkeel.so defines
// them, so every C++ allocation in the process goes through the global allocator. None throws:
// a request that cannot be met ends in the allocator's out-of-memory report. The size that the
// sized deallocation forms receive is ignored; the allocator knows its blocks.
#include <cstddef>
#include <new>

#include "keel/base/check.h"
#include "keel/memory/memory_front_end.h"

namespace {

// The over-aligned forms pass their alignment on, so that over-aligned types get it too.
keel::uint32 AlignmentOf(std::align_val_t alignment) {
  const auto value = static_cast<std::size_t>(alignment);
  KEEL_CHECK_MSG(value <= 0x80000000u, "alignment too large");
  return static_cast<keel::uint32>(value);
}

}  // namespace

void* operator new(std::size_t size) { return keel::MemoryAlloc(size, 0); }
void* operator new[](std::size_t size) { return keel::MemoryAlloc(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return keel::MemoryAlloc(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return keel::MemoryAlloc(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return keel::MemoryAlloc(size, AlignmentOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return keel::MemoryAlloc(size, AlignmentOf(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return keel::MemoryAlloc(size, AlignmentOf(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return keel::MemoryAlloc(size, AlignmentOf(alignment));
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
