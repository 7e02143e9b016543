// TaggedMemoryResource and the ObjectSlotTable: memory resources registered under a 16-bit tag
// that a block's 64-bit value carries in its top bits, so that a block finds its resource.
#pragma once

#include <atomic>

#include "keel/base/lock.h"
#include "keel/base/read_write_lock.h"
#include "keel/base/types.h"

namespace keel {

class TaggedMemoryResource;

// The process-wide table of 256 slots. Slot 0 stands for the global allocator and is never
// given out; slots 1 to 255 hold live resources, or, while free, a link of the free list
// (an odd value, which no resource address is). Registration takes the most recently freed
// slot first, so tags come as 1, 2, 3, ... while none is given back. Taking and giving back
// run under the exclusive lock; lookups read a slot without it (acquire loads of release
// stores), so a resource must outlive every block tagged with it.
class ObjectSlotTable {
 public:
  static constexpr int32 kSlotCount = 256;

  // The table, created on first use (thread-safely) and kept until the process ends.
  static ObjectSlotTable& Get();

  // A free tag for the resource; none left (255 live) is a checked error.
  uint16 Register(TaggedMemoryResource* resource);
  // Gives the resource's tag back; a tag whose slot does not hold the resource is a checked
  // error.
  void Unregister(TaggedMemoryResource* resource, uint16 tag);
  // The resource of a tag; null for tag 0. A tag whose slot is free is a checked error.
  TaggedMemoryResource* Lookup(uint16 tag) const;
  int32 LiveCount() const;

 private:
  ObjectSlotTable();

  std::atomic<uint64> slots_[kSlotCount];
  mutable ReadWriteLock lock_;
  uint64 freeHead_;
  int32 live_ = 0;
};

// Also met as TaggedAllocator. A resource registers itself from the end of its base
// constructor to the start of its base destructor; derived classes give Allocate and Free.
class TaggedMemoryResource {
 public:
  // Flag bit: the resource never frees single blocks (Free is never called for it).
  static constexpr uint16 kNeverFreesBlocks = 1;
  static constexpr uint16 kUnregisteredTag = 0xFFFF;
  // The block address in bits 0-47, the tag in bits 48-63.
  static constexpr int kTagShift = 48;
  static constexpr uint64 kAddressMask = (uint64{1} << kTagShift) - 1;

  TaggedMemoryResource(const TaggedMemoryResource&) = delete;
  TaggedMemoryResource& operator=(const TaggedMemoryResource&) = delete;
  virtual ~TaggedMemoryResource();

  // Also met as AllocateBlock and FreeBlock. Free is called with size 0.
  virtual void* Allocate(uint64 size, uint32 alignment) = 0;
  virtual void Free(void* block, uint64 size) = 0;

  uint16 Flags() const { return flags_; }
  uint16 Tag() const { return tag_; }

  // The block's value with this resource's tag; an address that uses bits 48-63 is a checked
  // error.
  uint64 TagBlock(void* block) const;
  // The resource a tagged value names (null: the global allocator's block), and its address.
  static TaggedMemoryResource* FromTaggedPointer(uint64 taggedBlock);
  static void* AddressOf(uint64 taggedBlock) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(taggedBlock & kAddressMask));
  }

  // Reallocation through a resource (null: the global allocator, untagged result): newSize 0
  // frees the block (unless the resource never frees) and gives 0; otherwise a new block of
  // newSize, min(oldSize, newSize) bytes copied over, the old block freed as before, the new
  // one tagged.
  static uint64 Reallocate(TaggedMemoryResource* resource, void* block, uint64 oldSize, uint64 newSize,
                           uint32 alignment);
  // Frees a block of the resource unless it is null or the resource never frees.
  void FreeIfAllowed(void* block);

 protected:
  explicit TaggedMemoryResource(uint16 flags = 0);

 private:
  uint16 flags_;
  uint16 tag_;
};

// Reallocates a tagged block through the resource its tag names.
uint64 ReallocateTagged(uint64 taggedBlock, uint64 oldSize, uint64 newSize, uint32 alignment);

// Blocks from the global allocator under a tag of their own.
class GlobalTaggedMemoryResource final : public TaggedMemoryResource {
 public:
  GlobalTaggedMemoryResource() = default;
  void* Allocate(uint64 size, uint32 alignment) override;
  void Free(void* block, uint64 size) override;
};

// Blocks cut from chunks of the global allocator that go back only when the arena is
// destroyed: single blocks are never freed. Thread-safe.
class ArenaTaggedMemoryResource final : public TaggedMemoryResource {
 public:
  explicit ArenaTaggedMemoryResource(uint64 chunkBytes = 65536);
  ~ArenaTaggedMemoryResource() override;
  void* Allocate(uint64 size, uint32 alignment) override;
  void Free(void* block, uint64 size) override;

 private:
  struct Chunk;
  Lock lock_;
  uint64 chunkBytes_;
  Chunk* chunks_ = nullptr;
  uint8* next_ = nullptr;
  uint8* end_ = nullptr;
};

}  // namespace keel
