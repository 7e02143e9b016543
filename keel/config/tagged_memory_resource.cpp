/*
 * Gives each memory resource a small tag and packs it into the top bits of a block's 64-bit value,
 * so that the value alone leads back to the resource. The base constructor takes a slot in a
 * process-wide table and the base destructor returns it; tagging and reallocation depend on that
 * slot in between. Free slots form a list inside the same array. One resource here forwards to the
 * global allocator, the other cuts blocks from chunks it releases in its destructor.
 */
#include "keel/config/tagged_memory_resource.h"

#include <cstring>
#include <new>

#include "keel/base/check.h"
#include "keel/memory/memory_front_end.h"
#include "keel/memory/out_of_memory.h"

namespace keel {
namespace {

// A free slot holds the next free index shifted up, with the low bit set; 0 ends the list.
constexpr uint64 FreeLink(uint64 next) { return (next << 1) | 1; }
// Depends on resource addresses being even, which Register checks. For example FreeLink(2) is 5,
// and NextOf(5) is 2 again.
constexpr bool IsFreeLink(uint64 value) { return (value & 1) != 0; }
constexpr uint64 NextOf(uint64 link) { return link >> 1; }

}  // namespace

// Chains slot 1 to 2 and so on up to 255, whose link of 0 ends the list.
ObjectSlotTable::ObjectSlotTable() : freeHead_(1) {
  slots_[0].store(0, std::memory_order_relaxed);
  for (int32 i = 1; i < kSlotCount; ++i) {
    slots_[i].store(FreeLink(i + 1 < kSlotCount ? uint64(i + 1) : 0), std::memory_order_relaxed);
  }
}

ObjectSlotTable& ObjectSlotTable::Get() {
  // Never destroyed: resources in static objects may unregister after exit-time destructors ran.
  static ObjectSlotTable* const table = new ObjectSlotTable();
  return *table;
}

uint16 ObjectSlotTable::Register(TaggedMemoryResource* resource) {
  KEEL_CHECK_MSG(resource != nullptr && (reinterpret_cast<uintptr_t>(resource) & 1) == 0,
                 "registering a misplaced memory resource");
  ScopedWriteLock hold(lock_);
  const uint64 index = freeHead_;
  // An empty list leaves freeHead_ at 0, so this also catches a full table, before anything
  // changes.
  KEEL_CHECKF(index >= 1 && index < uint64(kSlotCount), "no free slot for a memory resource (%d live)", live_);
  const uint64 link = slots_[index].load(std::memory_order_relaxed);
  KEEL_CHECK_MSG(IsFreeLink(link), "the slot table's free list is damaged");
  freeHead_ = NextOf(link);
  slots_[index].store(reinterpret_cast<uintptr_t>(resource), std::memory_order_release);
  ++live_;
  return static_cast<uint16>(index);
}

void ObjectSlotTable::Unregister(TaggedMemoryResource* resource, uint16 tag) {
  ScopedWriteLock hold(lock_);
  KEEL_CHECKF(tag >= 1 && tag < kSlotCount &&
                  slots_[tag].load(std::memory_order_relaxed) == reinterpret_cast<uintptr_t>(resource),
              "unregistering a memory resource that is not in slot %d", int32(tag));
  // Pushes the slot on the front of the list: with freeHead_ at 3, releasing tag 1 stores 7 in
  // slot 1 and makes 1 the head.
  slots_[tag].store(FreeLink(freeHead_), std::memory_order_release);
  freeHead_ = tag;
  --live_;
}

TaggedMemoryResource* ObjectSlotTable::Lookup(uint16 tag) const {
  if (tag == 0) return nullptr;
  const uint64 value = slots_[tag].load(std::memory_order_acquire);
  KEEL_CHECKF(!IsFreeLink(value), "a block tagged %d, whose slot holds no memory resource", int32(tag));
  return reinterpret_cast<TaggedMemoryResource*>(static_cast<uintptr_t>(value));
}

int32 ObjectSlotTable::LiveCount() const {
  ScopedReadLock hold(lock_);
  return live_;
}

// Registration runs before the derived constructor, so the resource must not be used through its
// tag until construction is complete.
TaggedMemoryResource::TaggedMemoryResource(uint16 flags) : flags_(flags), tag_(kUnregisteredTag) {
  tag_ = ObjectSlotTable::Get().Register(this);
}

TaggedMemoryResource::~TaggedMemoryResource() { ObjectSlotTable::Get().Unregister(this, tag_); }

// Tag 3 and address 0x1000 give 0x0003000000001000. A null block passes the check and yields the
// tag bits alone.
uint64 TaggedMemoryResource::TagBlock(void* block) const {
  const uint64 address = reinterpret_cast<uintptr_t>(block);
  KEEL_CHECK_MSG((address & ~kAddressMask) == 0, "a block address that uses the tag bits");
  return address | (uint64{tag_} << kTagShift);
}

TaggedMemoryResource* TaggedMemoryResource::FromTaggedPointer(uint64 taggedBlock) {
  return ObjectSlotTable::Get().Lookup(static_cast<uint16>(taggedBlock >> kTagShift));
}

void TaggedMemoryResource::FreeIfAllowed(void* block) {
  if (block != nullptr && (flags_ & kNeverFreesBlocks) == 0) Free(block, 0);
}

uint64 TaggedMemoryResource::Reallocate(TaggedMemoryResource* resource, void* block, uint64 oldSize, uint64 newSize,
                                        uint32 alignment) {
  if (resource == nullptr) {
    void* moved = MemoryRealloc(block, newSize, alignment);
    const uint64 address = reinterpret_cast<uintptr_t>(moved);
    KEEL_CHECK_MSG((address & ~kAddressMask) == 0, "a block address that uses the tag bits");
    return address;
  }
  if (newSize == 0) {
    resource->FreeIfAllowed(block);
    return 0;
  }
  // There is no resizing in place: even a smaller size takes a new block, and the old one is
  // released only after its bytes are copied.
  void* fresh = resource->Allocate(newSize, alignment);
  const uint64 tagged = resource->TagBlock(fresh);
  if (block != nullptr) {
    std::memcpy(fresh, block, static_cast<size_t>(oldSize < newSize ? oldSize : newSize));
    resource->FreeIfAllowed(block);
  }
  return tagged;
}

uint64 ReallocateTagged(uint64 taggedBlock, uint64 oldSize, uint64 newSize, uint32 alignment) {
  return TaggedMemoryResource::Reallocate(TaggedMemoryResource::FromTaggedPointer(taggedBlock),
                                          TaggedMemoryResource::AddressOf(taggedBlock), oldSize, newSize, alignment);
}

void* GlobalTaggedMemoryResource::Allocate(uint64 size, uint32 alignment) { return MemoryAlloc(size, alignment); }
void GlobalTaggedMemoryResource::Free(void* block, uint64) { MemoryFree(block); }

struct ArenaTaggedMemoryResource::Chunk {
  Chunk* previous;
  uint64 bytes;
};

ArenaTaggedMemoryResource::ArenaTaggedMemoryResource(uint64 chunkBytes)
    : TaggedMemoryResource(kNeverFreesBlocks), chunkBytes_(chunkBytes) {}

// Takes no lock, so no other thread may still be allocating. Each header lies inside the block
// being freed, hence its link is read first.
ArenaTaggedMemoryResource::~ArenaTaggedMemoryResource() {
  while (chunks_ != nullptr) {
    Chunk* previous = chunks_->previous;
    MemoryFree(chunks_);
    chunks_ = previous;
  }
}

void* ArenaTaggedMemoryResource::Allocate(uint64 size, uint32 alignment) {
  const uint64 align = alignment > 16 ? alignment : 16;
  KEEL_CHECK_MSG((align & (align - 1)) == 0, "an alignment that is not a power of two");
  // The header is padded to a multiple of the alignment so that the first block after it is
  // aligned: 16 bytes become 64 when align is 64.
  const uint64 header = (sizeof(Chunk) + align - 1) & ~(align - 1);
  // A block that would end past the address space fits no chunk: it is refused as a request
  // the memory cannot satisfy, before anything of the arena changes.
  if (size > ~uint64{0} - header) {
    OutOfMemoryReport(size, alignment);
    return nullptr;
  }
  ScopedLock hold(lock_);
  uintptr_t at = (reinterpret_cast<uintptr_t>(next_) + (align - 1)) & ~uintptr_t(align - 1);
  // The last test catches a sum that wraps past the address space, which would otherwise seem to
  // fit below end_.
  if (next_ == nullptr || at + size > reinterpret_cast<uintptr_t>(end_) || at + size < at) {
    // An oversized request gets a chunk of its own size: 300 bytes at alignment 32 need 332, more
    // than a chunkBytes_ of 256. Room left in the former chunk is not used again.
    const uint64 bytes = header + size > chunkBytes_ ? header + size : chunkBytes_;
    auto* chunk = static_cast<Chunk*>(MemoryAlloc(bytes, static_cast<uint32>(align)));
    if (chunk == nullptr) return nullptr;  // the report made again inside a report
    chunk->previous = chunks_;
    chunk->bytes = bytes;
    chunks_ = chunk;
    at = reinterpret_cast<uintptr_t>(chunk) + header;
    end_ = reinterpret_cast<uint8*>(chunk) + bytes;
  }
  next_ = reinterpret_cast<uint8*>(at + size);
  return reinterpret_cast<void*>(at);
}

void ArenaTaggedMemoryResource::Free(void*, uint64) {}

}  // namespace keel
