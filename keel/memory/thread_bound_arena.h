// ArenaAllocatorThreadBound: an allocator for one thread that owns all its memory from the
// start: fourteen fixed size classes carved in advance and a 2 MiB overflow area never reclaimed.
#pragma once

#include "keel/base/thread_id.h"
#include "keel/base/types.h"
#include "keel/memory/allocator.h"

namespace keel {

// One size class: blocks of blockSize bytes (each behind a 16-byte header), blockCount of them.
// Both multiples of 16, blockCount at most 2048; classes are tried in order of size.
struct ArenaClassSpec {
  int32 blockSize;
  int32 blockCount;
};
inline constexpr int32 kArenaClassCount = 14;
inline constexpr ArenaClassSpec ArenaClassTable[kArenaClassCount] = {
    {16, 2048}, {32, 2048}, {48, 1024}, {64, 1024}, {96, 512},  {128, 512}, {192, 256},
    {256, 256}, {384, 128}, {512, 128}, {1024, 64}, {2048, 32}, {4096, 16}, {8192, 16},
};

// What a class counts while the arena runs.
struct ArenaClassState {
  uint32 liveCount = 0;
  uint32 highestIndexUsed = 0;
  uint32 peakLiveCount = 0;
  uint32 allocationCount = 0;
  uint32 stride = 0;            // blockSize + 16
  uint32 strideReciprocal = 0;  // ceil(2^32 / stride)
  uint32 blockCount = 0;
  uint8* firstHeader = nullptr;  // the header of block 0; the others follow at stride
  uint32 firstFreeHint = 0;      // no block below this index is free
};

// Only the owner thread may call it; it takes no lock and relies on that. A call from another
// thread is reported (ReportWrongThreadUse) and answered with null or ignored. Whatever the
// arena cannot do (no memory at construction, a full overflow area, class records that
// contradict themselves) goes to the debug output and ends the process at once.
//
// Blocks are 16-aligned; a request aligned beyond that is reported on the debug output and
// served from the overflow area at an aligned address. Blocks of the overflow area and of the
// fallback allocator are never released through the arena.
class ArenaAllocatorThreadBound : public Allocator {
 public:
  static constexpr uint32 kOverflowBytes = 2097152;
  static constexpr uint64 kLargeReallocationBytes = 32768;

  // The process's arena, built by the first call (the global allocator's creation) with the
  // allocator then in place as its fallback; later calls return it whatever they pass.
  static ArenaAllocatorThreadBound* Get(Allocator* fallback);

  // Takes both areas from the system and carves the classes. The owner is no thread yet.
  explicit ArenaAllocatorThreadBound(Allocator* fallback);
  // The two areas are not given back: blocks may outlive the object.
  ~ArenaAllocatorThreadBound() override = default;

  // The bytes of the class area: the classes' blocks with their headers, rounded up to the
  // page size. Computed once.
  static uint32 GetArenaSize();
  // Carves the class area into the classes' blocks again, every block free.
  void CarveClasses();

  void SetOwnerThread(uint32 threadId) { ownerThreadId_ = threadId; }
  uint32 OwnerThread() const { return ownerThreadId_; }
  // Whether the block lies in the class area.
  bool Contains(const void* block) const {
    const auto* address = static_cast<const uint8*>(block);
    return address >= arenaBase_ && address < arenaEnd_;
  }
  // Whether the address lies in the 2 MiB overflow area, used or not.
  bool ContainsInRegion(const void* address) const {
    const auto* byte = static_cast<const uint8*>(address);
    return overflowBase_ != nullptr && byte >= overflowBase_ && byte < overflowBase_ + kOverflowBytes;
  }
  const ArenaClassState& ClassState(int32 index) const { return classes_[index]; }
  uint32 OverflowUsed() const { return overflowUsed_; }
  Allocator* Fallback() const { return fallback_; }

  // First the smallest class with a free block that holds size bytes (its bytes read 0xFE),
  // else the overflow area.
  void* Allocate(uint64 size, uint32 alignment) override;
  // Keeps the old block when the new one cannot be had.
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override;
  // A class block's bytes read 0xCD afterwards; other blocks are left alone.
  void Free(void* block) override;
  bool BlockSizeOf(void* block, uint64* outSize) override;
  const char16* DisplayName() override { return u"ArenaAllocatorThreadBound"; }

 private:
  struct BlockHeader {
    uint64 sizeInUse;  // 0 = free
    void* data;        // the header + 16
  };
  static_assert(sizeof(BlockHeader) == 16);

  bool IsOwnerThread() const { return CurrentThreadId() == ownerThreadId_; }
  bool InOverflow(const void* block) const;
  // A block of the overflow area or the data start of a class block.
  bool IsOwnBlock(const void* block) const;
  // The class and index of the block whose data starts at `block`; false for any other address.
  bool FindClassBlock(const void* block, int32* classIndex, uint32* blockIndex) const;
  BlockHeader* Header(const ArenaClassState& state, uint32 index) const {
    return reinterpret_cast<BlockHeader*>(state.firstHeader + uint64{index} * state.stride);
  }
  void* AllocateFromClass(ArenaClassState& state, uint64 size);
  void* AllocateFromOverflow(uint64 size, uint32 alignment);

  uint32 ownerThreadId_ = 0;
  uint8* overflowBase_ = nullptr;
  uint32 overflowUsed_ = 0;
  uint8* arenaBase_ = nullptr;
  uint8* arenaEnd_ = nullptr;
  uint32 arenaUsed_ = 0;
  Allocator* fallback_;
  ArenaClassState classes_[kArenaClassCount];
};

}  // namespace keel
