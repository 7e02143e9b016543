// LockedPoolAllocator: a general-purpose allocator without per-thread caches: 41 pools of fixed
// block sizes below 32 KiB, each with its own lock, two page pools for 48 KiB and 96 KiB blocks
// (with 64 KiB pages), and an OS allocation of whole pages for everything larger.
#pragma once

#include <atomic>

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/memory/allocator.h"

namespace keel {

inline constexpr int32 kLockedPoolCount = 41;
// The pools' block sizes: multiples of 16, ascending, the last exactly 32,768.
inline constexpr uint32 LockedPoolBlockSizes[kLockedPoolCount] = {
    16,   32,   48,   64,   80,   96,    112,   128,   144,   160,   192,   224,   256,  320,
    384,  448,  512,  640,  768,  896,   1024,  1280,  1536,  1792,  2048,  2560,  3072, 3584,
    4096, 5120, 6144, 7168, 8192, 10240, 12288, 14336, 16384, 20480, 24576, 28672, 32768};

// Every page a pool or a large block occupies has a record, found through an address hash; the
// record of an allocation's first page holds its pool (or its OS size), the records of further
// pages say how far back the first page is. Pooled requests hold only their pool's lock, so
// different sizes never wait for each other; the hash changes only under the main lock and is
// read without one (nodes are published complete).
//
// Sizes are 64-bit throughout. An alignment above 16 is met by choosing the block for size +
// alignment - 16 and rounding the address up inside it (large blocks with an alignment above the
// page get that room too), so an aligned block never runs past its memory.
class LockedPoolAllocator : public Allocator {
 public:
  static constexpr uint64 kSmallSizeLimit = 32768;
  static constexpr uint32 kPagePoolIndex0 = 32768;
  static constexpr uint32 kPagePoolIndex1 = 32769;
  static constexpr uint32 kLargeTableIndex = 32770;

  // pageSize: a power of two up to 65,536 (page pools exist only at 65,536); addressLimit: a
  // power of two above it, the span the address hash is sized for.
  LockedPoolAllocator(uint32 pageSize, uint64 addressLimit);
  ~LockedPoolAllocator() override = default;
  LockedPoolAllocator(const LockedPoolAllocator&) = delete;
  LockedPoolAllocator& operator=(const LockedPoolAllocator&) = delete;

  void* Allocate(uint64 size, uint32 alignment) override;
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override;
  void Free(void* block) override;
  uint64 RoundedBlockSize(uint64 size, uint32 alignment) override;
  // The bytes from the block to the end of the memory it lies in.
  bool BlockSizeOf(void* block, uint64* outSize) override;
  bool CheckHeap() override;
  void DumpStatistics(LogDevice* device) override;
  void LateInitialize() override;
  void CollectStatistics(AllocatorStatistics* statistics) override;
  bool HandlesOwnLocking() override { return true; }
  const char16* DisplayName() override { return u"LockedPoolAllocator"; }

  uint32 PageSize() const { return pageSize_; }
  uint64 AddressLimit() const { return addressLimit_; }
  // The block size of the table a request of this size and alignment is served from; 0 for an
  // OS block.
  uint32 PoolBlockSizeFor(uint64 size, uint32 alignment) const;
  // Test support: the pools that exist now for the table serving this size, and that table's
  // lock (null for OS blocks).
  int32 PoolCountFor(uint64 size, uint32 alignment);
  Lock* TableLockFor(uint64 size, uint32 alignment);

  // The process-wide flag that LateInitialize sets.
  static bool IsLateInitialized();

 private:
  struct FreeRun {
    FreeRun* next;
    uint64 count;
  };
  struct PageRecord {
    uint32 blocksInUse;
    uint32 tableIndex;
    uint64 bytes;
    uint64 word;  // a pool's first free run, or a large block's OS size
    PageRecord* next;
    PageRecord** prevLink;
    // The page's live bits, one per 16 bytes, set where an address handed out lies (the
    // aligned-up address of an aligned request); null for a page no allocation ever had.
    uint64* live;
  };
  struct Table {
    PageRecord* firstPool = nullptr;      // pools with a free block
    PageRecord* exhaustedPool = nullptr;  // pools without one
    uint32 blockSize = 0;
    Lock lock;
  };
  struct Bucket {
    std::atomic<uint64> key{0};
    std::atomic<PageRecord*> records{nullptr};
    Bucket* prev = nullptr;
    std::atomic<Bucket*> next{nullptr};  // null: a circle of this node alone
  };

  // The size a request needs from its block: size rounded to 16, plus the room to round its
  // address up to the alignment.
  static uint64 NeededBytes(uint64 size, uint32 alignment);
  Table* TableFor(uint64 need) const;
  Table* TableOfIndex(uint32 index) { return sizeMap_[index]; }
  // The record of a page address, or null; no lock.
  PageRecord* FindRecord(uint64 address) const;
  // The live bit of an address within its page's words.
  uint64 LiveBitOf(const void* address) const {
    return (reinterpret_cast<uint64>(address) & (pageSize_ - 1)) >> 4;
  }
  // Whether an address is one that was handed out and not freed since; no lock.
  bool IsLiveAddress(const void* address) const;
  // Sets the live bit of an address handed out; under the lock of its table (or the main lock
  // for a large block).
  void MarkHandedOut(const void* address);
  // The record of a page address, made when missing; under the main lock.
  PageRecord* MakeRecord(uint64 address);
  Bucket* TakeSpareBucket();
  // The first page's record of the allocation holding address, and that page; a checked error
  // when there is none. live, when not null, gets the live bits of the address's own page
  // (null when it has none).
  PageRecord* FirstPageOf(const void* address, uint8** base, uint64** live = nullptr) const;
  PageRecord* CreatePool(Table* table, uint64 bytes, uint32 tableIndex);
  void* AllocateFromTable(Table* table, uint64 poolBytes, uint32 tableIndex, uint32 alignment);
  void* AllocateLarge(uint64 size, uint32 alignment);
  // The block size of the table below this one in size order; 0 below the first pool.
  uint32 NextSmallerBlockSize(const Table* table) const;
  static void Unlink(PageRecord* record);
  static void LinkFirst(PageRecord** head, PageRecord* record);

  uint64 addressLimit_;
  Lock mainLock_;
  uint64 bucketCount_;
  uint32 pageShift_;
  uint64 recordsPerNode_;
  uint64 liveWordsPerPage_;
  uint32 hashShift_;
  uint64 recordMask_;
  Table pools_[kLockedPoolCount];
  Table pagePools_[2];
  Table* sizeMap_[kLargeTableIndex + 1];
  std::atomic<Bucket*> buckets_{nullptr};
  Bucket* spareNodes_ = nullptr;
  uint32 pageSize_;
};

}  // namespace keel
