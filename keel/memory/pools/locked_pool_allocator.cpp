/*
 * Serves small requests from pools of equal blocks, one table and lock per block size, and larger
 * ones straight from the system's pages. Allocate turns size and alignment into one needed byte
 * count that picks the table; Free and the size queries go back from an address through a hash of
 * page records to the first page of its allocation. Records are made and rewritten for new page
 * use under mainLock_, which is taken inside a table's lock and never the other way round, while
 * lookups take no lock. A bit per 16 bytes of a page tells which addresses are handed out.
 */
#include "keel/memory/pools/locked_pool_allocator.h"

#include <cstring>

#include "keel/base/check.h"
#include "keel/base/virtual_memory.h"
#include "keel/memory/out_of_memory.h"
#include "keel/memory/pools/block_positions.h"
#include "keel/memory/pools/pool_statistics_output.h"

namespace keel {
namespace {

constexpr uint64 kMinimumAlignment = 16;
constexpr uint64 kPoolBytes = 65536;

// One flag for the process, shared by every allocator object.
std::atomic<bool> g_lateInitialized{false};

bool IsPowerOfTwo(uint64 value) { return value != 0 && (value & (value - 1)) == 0; }
// Right only when multiple is a power of two, which the constructor and NeededBytes check for page
// sizes and alignments.
uint64 RoundUp(uint64 value, uint64 multiple) { return (value + multiple - 1) & ~(multiple - 1); }
uint32 Log2(uint64 value) { return static_cast<uint32>(63 - __builtin_clzll(value)); }

void* PagesOrReport(uint64 bytes) {
  void* pages = OsAllocatePages(bytes);
  if (pages == nullptr) OutOfMemoryReport(bytes, 0);
  return pages;
}

}  // namespace

LockedPoolAllocator::LockedPoolAllocator(uint32 pageSize, uint64 addressLimit)
    : addressLimit_(addressLimit), pageSize_(pageSize) {
  KEEL_CHECK_MSG(IsPowerOfTwo(pageSize) && pageSize <= 65536,
                 "the page size must be a power of two up to 65,536");
  KEEL_CHECK_MSG(IsPowerOfTwo(addressLimit) && addressLimit > pageSize,
                 "the address limit must be a power of two above the page size");
  pageShift_ = Log2(pageSize);
  // With pages of 4096 bytes a hash node has 128 records and so covers 512 KB: hashShift_ is 12 +
  // 7 = 19. A page has 256 possible block starts, 16 bytes apart, which take four live words.
  recordsPerNode_ = pageSize / 32;
  liveWordsPerPage_ = (pageSize / 16 + 63) / 64;
  hashShift_ = pageShift_ + Log2(recordsPerNode_);
  recordMask_ = recordsPerNode_ - 1;
  // Both operands are powers of two, so the bucket count is one as well and a key can be masked
  // with bucketCount_ - 1.
  bucketCount_ = addressLimit >> hashShift_;
  KEEL_CHECK_MSG(bucketCount_ > 0, "the address limit is too small for the page size");

  uint32 previous = 0;
  for (int32 i = 0; i < kLockedPoolCount; ++i) {
    const uint32 size = LockedPoolBlockSizes[i];
    KEEL_CHECK_MSG(size % 16 == 0 && size > previous,
                   "pool block sizes must be ascending multiples of 16");
    pools_[i].blockSize = size;
    previous = size;
  }
  KEEL_CHECK_MSG(previous == kSmallSizeLimit, "the last pool's blocks must be 32,768 bytes");
  if (pageSize == 65536) {
    pagePools_[0].blockSize = 49152;
    pagePools_[1].blockSize = pageSize + 32768;
  }
  int32 pool = 0;
  // Each size maps to the first pool whose blocks hold it. The ascending sizes let pool only move
  // forward, and the check that the last blocks reach kSmallSizeLimit stops it from running off
  // the array.
  for (uint32 s = 0; s < kSmallSizeLimit; ++s) {
    while (pools_[pool].blockSize < s) ++pool;
    sizeMap_[s] = &pools_[pool];
  }
  sizeMap_[kPagePoolIndex0] = &pagePools_[0];
  sizeMap_[kPagePoolIndex1] = &pagePools_[1];
  sizeMap_[kLargeTableIndex] = nullptr;
}

// Blocks start at multiples of 16, so rounding an address up to the alignment skips at most a - 16
// bytes, and that much is added. 100 bytes at an alignment of 64 need 112 + 48 = 160. An alignment
// of 0 counts as 16.
uint64 LockedPoolAllocator::NeededBytes(uint64 size, uint32 alignment) {
  KEEL_CHECK_MSG((alignment & (alignment - 1)) == 0, "alignment must be a power of two");
  const uint64 a = alignment > kMinimumAlignment ? alignment : kMinimumAlignment;
  // Far beyond any address space: keeps the sums below from wrapping.
  if (size > (uint64{1} << 62)) return ~uint64{0};
  return RoundUp(size, kMinimumAlignment) + (a - kMinimumAlignment);
}

LockedPoolAllocator::Table* LockedPoolAllocator::TableFor(uint64 need) const {
  auto* self = const_cast<LockedPoolAllocator*>(this);
  if (need < kSmallSizeLimit) return self->sizeMap_[need];
  if (need <= pagePools_[0].blockSize) return &self->pagePools_[0];
  // With 64 KB pages, needs above 49,152 up to 65,536 skip this table: a page from the system
  // holds them, where a block here would take 98,304 bytes.
  if (need > pageSize_ && need <= pagePools_[1].blockSize) return &self->pagePools_[1];
  return nullptr;
}

uint32 LockedPoolAllocator::PoolBlockSizeFor(uint64 size, uint32 alignment) const {
  const Table* table = TableFor(NeededBytes(size, alignment));
  return table != nullptr ? table->blockSize : 0;
}

Lock* LockedPoolAllocator::TableLockFor(uint64 size, uint32 alignment) {
  Table* table = TableFor(NeededBytes(size, alignment));
  return table != nullptr ? &table->lock : nullptr;
}

int32 LockedPoolAllocator::PoolCountFor(uint64 size, uint32 alignment) {
  Table* table = TableFor(NeededBytes(size, alignment));
  if (table == nullptr) return 0;
  ScopedLock hold(table->lock);
  int32 count = 0;
  // Both lists count. Free gives an emptied pool back at once, so the pools found here have blocks
  // in use.
  for (PageRecord* r = table->firstPool; r != nullptr; r = r->next) ++count;
  for (PageRecord* r = table->exhaustedPool; r != nullptr; r = r->next) ++count;
  return count;
}

// --- The address hash -------------------------------------------------------------------------

LockedPoolAllocator::PageRecord* LockedPoolAllocator::FindRecord(uint64 address) const {
  // Runs without a lock. That works because hash nodes and record arrays are not freed again and
  // each is published with a release store that the acquire loads here pair with.
  Bucket* buckets = buckets_.load(std::memory_order_acquire);
  if (buckets == nullptr) return nullptr;
  const uint64 key = address >> hashShift_;
  Bucket* head = &buckets[key & (bucketCount_ - 1)];
  Bucket* node = head;
  do {
    // The records go in before the key, so a matching key brings its records with it.
    if (node->key.load(std::memory_order_acquire) == key) {
      PageRecord* records = node->records.load(std::memory_order_acquire);
      // An empty node's key reads 0, which is also the key of the lowest addresses, so a match
      // counts only when there are records.
      if (records != nullptr) return &records[(address >> pageShift_) & recordMask_];
    }
    // A head on its own has a null next; once a second node is linked, the last one leads back to
    // the head. Hence the two ways to end.
    node = node->next.load(std::memory_order_acquire);
  } while (node != nullptr && node != head);
  return nullptr;
}

// Called from MakeRecord with mainLock_ held, which is what guards the spare chain.
LockedPoolAllocator::Bucket* LockedPoolAllocator::TakeSpareBucket() {
  if (spareNodes_ == nullptr) {
    auto* nodes = static_cast<Bucket*>(PagesOrReport(pageSize_));
    const uint64 count = pageSize_ / sizeof(Bucket);
    // Zero pages are empty nodes; only the spare chain needs linking (through prev).
    for (uint64 i = 0; i + 1 < count; ++i) nodes[i].prev = &nodes[i + 1];
    spareNodes_ = nodes;
  }
  Bucket* node = spareNodes_;
  spareNodes_ = node->prev;
  node->prev = nullptr;
  return node;
}

// Needs mainLock_: the relaxed loads are enough because no other thread writes the hash meanwhile.
// Calling it again for a page returns the same record with its contents kept. With 4096-byte
// pages, address 0x12345000 has key 582 and index 69.
LockedPoolAllocator::PageRecord* LockedPoolAllocator::MakeRecord(uint64 address) {
  Bucket* buckets = buckets_.load(std::memory_order_relaxed);
  if (buckets == nullptr) {
    // Zero-filled pages: every bucket starts as an empty circle of itself.
    buckets =
        static_cast<Bucket*>(PagesOrReport(RoundUp(bucketCount_ * sizeof(Bucket), pageSize_)));
    buckets_.store(buckets, std::memory_order_release);
  }
  const uint64 key = address >> hashShift_;
  const uint64 index = (address >> pageShift_) & recordMask_;
  // The live bits of the node's pages follow its records, untouched until a page is used.
  const uint64 arrayBytes = recordsPerNode_ * sizeof(PageRecord);
  const uint64 recordBytes = RoundUp(arrayBytes + recordsPerNode_ * liveWordsPerPage_ * 8, pageSize_);
  auto recordOf = [&](PageRecord* records) {
    PageRecord* record = &records[index];
    record->live = reinterpret_cast<uint64*>(reinterpret_cast<uint8*>(records) + arrayBytes) +
                   index * liveWordsPerPage_;
    return record;
  };
  Bucket* head = &buckets[key & (bucketCount_ - 1)];
  Bucket* node = head;
  Bucket* tail = head;
  do {
    PageRecord* records = node->records.load(std::memory_order_relaxed);
    if (records != nullptr && node->key.load(std::memory_order_relaxed) == key) {
      return recordOf(records);
    }
    // Only the head can be empty, as further nodes get their records before they are linked.
    if (records == nullptr) {
      records = static_cast<PageRecord*>(PagesOrReport(recordBytes));
      node->records.store(records, std::memory_order_release);
      node->key.store(key, std::memory_order_release);
      return recordOf(records);
    }
    tail = node;
    node = node->next.load(std::memory_order_relaxed);
  } while (node != nullptr && node != head);

  // Every node of the circle serves another key: a new one, complete before it is linked.
  Bucket* fresh = TakeSpareBucket();
  auto* records = static_cast<PageRecord*>(PagesOrReport(recordBytes));
  fresh->records.store(records, std::memory_order_relaxed);
  fresh->key.store(key, std::memory_order_relaxed);
  fresh->prev = tail;
  fresh->next.store(head, std::memory_order_relaxed);
  head->prev = fresh;
  // This store makes the node visible to lookups, which follow next alone; the prev links are left
  // to the writers.
  tail->next.store(fresh, std::memory_order_release);
  return recordOf(records);
}

LockedPoolAllocator::PageRecord* LockedPoolAllocator::FirstPageOf(const void* address,
                                                                  uint8** base, uint64** live) const {
  // Walks back from the address's page to the first page of its allocation, the one whose record
  // has nonzero bytes. The live words, though, come from the address's own page, where its bit is.
  uint64 page = reinterpret_cast<uint64>(address) & ~uint64{pageSize_ - 1};
  // A pool spans at most six pages; a large block's later page points straight back.
  for (uint64 step = 0; step <= 65536 / pageSize_ + 6; ++step) {
    PageRecord* record = FindRecord(page);
    if (step == 0 && live != nullptr) *live = record != nullptr ? record->live : nullptr;
    if (record != nullptr && record->bytes != 0) {
      *base = reinterpret_cast<uint8*>(page);
      return record;
    }
    // The tableIndex of a later page is its distance to the first page less one. With 4096-byte
    // pages, a page at 0x13000 that holds 2 leads to 0x13000 - 0x2000 - 1, rounded down to
    // 0x10000. Without a record the step is one page.
    const uint64 back = record != nullptr ? record->tableIndex : 0;
    page = (page - pageSize_ * back - 1) & ~uint64{pageSize_ - 1};
  }
  KEEL_CHECK_MSG(false, "an address that no allocation of the locked pool allocator holds");
  return nullptr;
}

bool LockedPoolAllocator::IsLiveAddress(const void* address) const {
  // Only the record of the address's own page is read, with no lock, so another thread may change
  // the answer as soon as it is given.
  const PageRecord* record = FindRecord(reinterpret_cast<uint64>(address) & ~uint64{pageSize_ - 1});
  if (record == nullptr || record->live == nullptr) return false;
  const uint64 bit = LiveBitOf(address);
  return (std::atomic_ref<uint64>(record->live[bit >> 6]).load(std::memory_order_relaxed) &
          live_blocks::Mask(bit)) != 0;
}

// --- Pools --------------------------------------------------------------------------------------

void LockedPoolAllocator::LinkFirst(PageRecord** head, PageRecord* record) {
  record->next = *head;
  if (*head != nullptr) (*head)->prevLink = &record->next;
  // prevLink is the address of the pointer that leads here, the list head or the previous record's
  // next, so Unlink needs neither the head nor a walk.
  record->prevLink = head;
  *head = record;
}

void LockedPoolAllocator::Unlink(PageRecord* record) {
  *record->prevLink = record->next;
  if (record->next != nullptr) record->next->prevLink = record->prevLink;
  record->next = nullptr;
  record->prevLink = nullptr;
}

LockedPoolAllocator::PageRecord* LockedPoolAllocator::CreatePool(Table* table, uint64 bytes,
                                                                 uint32 tableIndex) {
  // The size is cut to whole blocks before it is rounded to pages: blocks of 20,480 bytes would
  // give three to a pool of 65,536, and with 4096-byte pages 61,440 bytes are mapped.
  const uint64 count = bytes / table->blockSize;
  const uint64 osSize = RoundUp(count * table->blockSize, pageSize_);
  auto* base = static_cast<uint8*>(PagesOrReport(osSize));
  if (base == nullptr) return nullptr;
  PageRecord* record = nullptr;
  {
    ScopedLock hold(mainLock_);
    const uint64 address = reinterpret_cast<uint64>(base);
    record = MakeRecord(address);
    for (uint64 page = 1; page < osSize / pageSize_; ++page) {
      PageRecord* further = MakeRecord(address + page * pageSize_);
      KEEL_CHECK_MSG(further != nullptr, "a pool page has no record");
      // Zero bytes mark the page as not the first, and tableIndex tells FirstPageOf how far to go
      // back.
      further->tableIndex = static_cast<uint32>(page - 1);
      further->bytes = 0;
    }
    // Under the main lock, as the release of an earlier pool on these pages was: the system
    // orders its unmap before this map, but no tool can see that.
    record->tableIndex = tableIndex;
    record->bytes = uint64{table->blockSize} * count;
    record->blocksInUse = 0;
  }
  // The pool starts as a single run with its header in the first block, so the memory of the other
  // blocks is not touched until they are used.
  auto* run = reinterpret_cast<FreeRun*>(base);
  run->next = nullptr;
  run->count = count;
  record->word = reinterpret_cast<uint64>(run);
  LinkFirst(&table->firstPool, record);
  return record;
}

void* LockedPoolAllocator::AllocateFromTable(Table* table, uint64 poolBytes, uint32 tableIndex,
                                             uint32 alignment) {
  const uint64 a = alignment > kMinimumAlignment ? alignment : kMinimumAlignment;
  uint8* result = nullptr;
  {
    ScopedLock hold(table->lock);
    PageRecord* pool = table->firstPool;
    if (pool == nullptr) pool = CreatePool(table, poolBytes, tableIndex);
    if (pool == nullptr) return nullptr;
    pool->blocksInUse += 1;
    auto* run = reinterpret_cast<FreeRun*>(pool->word);
    // Blocks leave from the end of the run: four blocks of 49,152 go out at offsets 147,456,
    // 98,304, 49,152 and 0.
    run->count -= 1;
    // The run's first block holds the run's header, so it goes last.
    uint8* block = reinterpret_cast<uint8*>(run) + run->count * table->blockSize;
    if (run->count == 0) {
      // The next run is read before the block is returned, as the caller may overwrite the header.
      // A word of 0 marks the pool as exhausted, and it must then leave firstPool, whose head is
      // used without a search.
      pool->word = reinterpret_cast<uint64>(run->next);
      if (run->next == nullptr) {
        Unlink(pool);
        LinkFirst(&table->exhaustedPool, pool);
      }
    }
    // The rounding stays inside the block because the need included the slack. In a block of 160
    // at offset 160, an alignment of 64 gives 192 and leaves 128 bytes for the 112 asked.
    result = reinterpret_cast<uint8*>(RoundUp(reinterpret_cast<uint64>(block), a));
    MarkHandedOut(result);
  }
  return result;
}

void LockedPoolAllocator::MarkHandedOut(const void* address) {
  // The address may lie on a later page than its pool's start, so the record is that of its own
  // page.
  const PageRecord* record = FindRecord(reinterpret_cast<uint64>(address) & ~uint64{pageSize_ - 1});
  KEEL_CHECK_MSG(record != nullptr && record->live != nullptr, "a block on a page without a record");
  KEEL_CHECK_MSG(!live_blocks::MarkLiveAtomic(record->live, LiveBitOf(address)),
                 "a free block is marked as handed out");
}

void* LockedPoolAllocator::AllocateLarge(uint64 size, uint32 alignment) {
  const uint64 a = alignment > kMinimumAlignment ? alignment : kMinimumAlignment;
  // The system's pages are aligned to a page; an alignment beyond that needs the room to round up.
  const uint64 extra = a > pageSize_ ? a - pageSize_ : 0;
  // Far beyond any address space, and reported as asked, before any rounding could wrap it.
  if (size > (uint64{1} << 62)) {
    OutOfMemoryReport(size, alignment);
    return nullptr;
  }
  const uint64 aligned = RoundUp(size, kMinimumAlignment);
  // With 64 KB pages, 100,000 bytes at an alignment of 131,072 need 65,536 bytes of extra room:
  // 165,536 becomes 196,608, and the result is base or one page above it.
  const uint64 osSize = RoundUp(aligned + extra, pageSize_);
  auto* base = static_cast<uint8*>(PagesOrReport(osSize));
  if (base == nullptr) return nullptr;
  auto* result = reinterpret_cast<uint8*>(RoundUp(reinterpret_cast<uint64>(base), a));
  ScopedLock hold(mainLock_);
  const uint64 address = reinterpret_cast<uint64>(base);
  PageRecord* first = MakeRecord(address);
  // Only the pages up to the result's need to lead back: lookups start at the result.
  const uint64 resultPage = static_cast<uint64>(result - base) / pageSize_;
  for (uint64 page = 1; page <= resultPage; ++page) {
    PageRecord* further = MakeRecord(address + page * pageSize_);
    further->tableIndex = static_cast<uint32>(page - 1);
    further->bytes = 0;
  }
  first->tableIndex = kLargeTableIndex;
  first->bytes = aligned;
  // For a large block word holds the size to give back to the system, where a pool keeps its first
  // free run.
  first->word = osSize;
  MarkHandedOut(result);
  return result;
}

void* LockedPoolAllocator::Allocate(uint64 size, uint32 alignment) {
  // The ranges tested here must stay the same as in TableFor, which answers for the block sizes
  // and locks of the same requests.
  const uint64 need = NeededBytes(size, alignment);
  if (need < kSmallSizeLimit) {
    // The need itself is recorded as the pool's table index. Pools of one table may thus hold
    // different indexes, and sizeMap_ leads from each of them to the same table.
    return AllocateFromTable(sizeMap_[need], kPoolBytes, static_cast<uint32>(need), alignment);
  }
  if (need <= pagePools_[0].blockSize) {
    // Three pages hold exactly four blocks of 49,152 bytes, and the six pages below exactly four
    // of 98,304.
    return AllocateFromTable(&pagePools_[0], 3 * uint64{pageSize_}, kPagePoolIndex0, alignment);
  }
  if (need > pageSize_ && need <= pagePools_[1].blockSize) {
    return AllocateFromTable(&pagePools_[1], 6 * uint64{pageSize_}, kPagePoolIndex1, alignment);
  }
  return AllocateLarge(size, alignment);
}

void LockedPoolAllocator::Free(void* block) {
  if (block == nullptr) return;
  uint8* base = nullptr;
  uint64* live = nullptr;
  PageRecord* record = FirstPageOf(block, &base, &live);
  auto* address = static_cast<uint8*>(block);
  KEEL_CHECK_MSG(address >= base, "a block below its pool");
  KEEL_CHECK_MSG(live != nullptr && (reinterpret_cast<uint64>(address) & 15) == 0, kNoBlockStart);
  const uint64 bit = LiveBitOf(block);
  if (record->tableIndex >= kLargeTableIndex) {
    // Of two frees of one block, even at once, only the first finds its bit set; a clear bit
    // is left as it was.
    KEEL_CHECK_MSG(live_blocks::MarkFreeAtomic(live, bit), address == base ? kBlockFreedTwice : kNoBlockStart);
    uint64 osSize = 0;
    {
      // The pages' records are rewritten under this lock when the system hands the pages out
      // again; the read must come before that.
      ScopedLock hold(mainLock_);
      osSize = record->word;
    }
    // The record stays as it is, so until the pages are used again a second free still finds it
    // and fails on the clear bit.
    OsFreePages(base, osSize);
    return;
  }
  // tableIndex has to be read before the lock, since it leads to the lock. A block still handed
  // out keeps its pool from being given back meanwhile.
  Table* table = sizeMap_[record->tableIndex];
  ScopedLock hold(table->lock);
  // An address inside a block (an aligned-up one) frees that block.
  uint8* start = address - static_cast<uint64>(address - base) % table->blockSize;
  // Nothing has changed before this: an address not handed out, or handed out and freed
  // since, is refused here.
  KEEL_CHECK_MSG(live_blocks::MarkFreeAtomic(live, bit), start == address ? kBlockFreedTwice : kNoBlockStart);
  // An exhausted pool has room again and must return to the list that allocations take from.
  if (record->word == 0) {
    Unlink(record);
    LinkFirst(&table->firstPool, record);
  }
  // The freed block becomes a run of one with its header at the block's start, ahead of the older
  // runs. Neighbouring runs are not joined.
  auto* run = reinterpret_cast<FreeRun*>(start);
  run->next = reinterpret_cast<FreeRun*>(record->word);
  run->count = 1;
  record->word = reinterpret_cast<uint64>(run);
  record->blocksInUse -= 1;
  if (record->blocksInUse == 0) {
    const uint64 bytes = record->bytes;
    Unlink(record);
    {
      // The record must be cleared before the pages are given back. Otherwise another thread could
      // get the same pages from the system and have its new record wiped.
      ScopedLock records(mainLock_);
      record->tableIndex = 0;
      record->bytes = 0;
      record->word = 0;
    }
    OsFreePages(base, RoundUp(bytes, pageSize_));
  }
}

uint32 LockedPoolAllocator::NextSmallerBlockSize(const Table* table) const {
  // For the small pools this relies on their lying in one array by ascending block size.
  if (table == &pools_[0]) return 0;
  if (table == &pagePools_[0]) return pools_[kLockedPoolCount - 1].blockSize;
  if (table == &pagePools_[1]) return pagePools_[0].blockSize;
  return (table - 1)->blockSize;
}

void* LockedPoolAllocator::Reallocate(void* block, uint64 newSize, uint32 alignment) {
  const uint64 a = alignment > kMinimumAlignment ? alignment : kMinimumAlignment;
  const auto effectiveAlignment = static_cast<uint32>(a);
  // A null block makes this an allocation, and a new size of 0 makes it a free that returns null.
  if (block == nullptr) return Allocate(newSize, effectiveAlignment);
  if (newSize == 0) {
    Free(block);
    return nullptr;
  }
  uint8* base = nullptr;
  uint64* live = nullptr;
  PageRecord* record = FirstPageOf(block, &base, &live);
  auto* address = static_cast<uint8*>(block);
  KEEL_CHECK_MSG(address >= base && IsLiveAddress(address), "reallocating an address that is not handed out");
  const uint64 offset = static_cast<uint64>(address - base);
  const uint64 need = NeededBytes(newSize, effectiveAlignment);
  // The bytes from the block to the end of its memory, as BlockSizeOf answers: all of them
  // are the caller's, and a move keeps them.
  uint64 available = 0;
  if (record->tableIndex >= kLargeTableIndex) {
    const uint64 osSize = record->word;
    available = osSize - offset;
    // A block with 196,608 bytes of pages, starting at its first byte, stays in place for new
    // sizes from 131,072 bytes up and moves for smaller ones.
    const uint64 aligned = RoundUp(newSize, kMinimumAlignment);
    // In place while it fits and does not waste more than a third of the pages; 64-bit sizes.
    if (reinterpret_cast<uint64>(address) % a == 0 && aligned <= available &&
        3 * (offset + aligned) >= 2 * osSize) {
      ScopedLock hold(mainLock_);
      // A new size of 0 returned above, so bytes stays nonzero, as FirstPageOf needs to recognize
      // the first page.
      record->bytes = newSize;
      return block;
    }
  } else {
    Table* table = sizeMap_[record->tableIndex];
    const uint64 blockSize = table->blockSize;
    uint8* start = address - offset % blockSize;
    available = static_cast<uint64>(start + blockSize - address);
    // The block is kept only when the next smaller table could not hold the need, so a large
    // enough shrink moves to smaller blocks.
    if (NextSmallerBlockSize(table) < need && need <= blockSize) {
      // This is the address the block would have had if it had been allocated with the new
      // alignment. It can lie on either side of the current one.
      auto* target = reinterpret_cast<uint8*>(RoundUp(reinterpret_cast<uint64>(start), a));
      if (target == address) return block;
      // Within the block: the room from the target to the block's end holds need - (a - 16).
      const uint64 room = static_cast<uint64>(start + blockSize - target);
      uint64 bytes = newSize < available ? newSize : available;
      if (bytes > room) bytes = room;
      // The block's live address moves with it, under the lock its frees take.
      ScopedLock hold(table->lock);
      // Source and target lie in the same block and may overlap, hence memmove.
      std::memmove(target, address, bytes);
      live_blocks::MarkFreeAtomic(live, LiveBitOf(address));
      MarkHandedOut(target);
      return target;
    }
  }
  // The old block is freed only after the copy, so when the allocation returns null the caller
  // still has it untouched.
  void* moved = Allocate(newSize, effectiveAlignment);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, newSize < available ? newSize : available);
  Free(block);
  return moved;
}

uint64 LockedPoolAllocator::RoundedBlockSize(uint64 size, uint32 alignment) {
  const uint64 a = alignment > kMinimumAlignment ? alignment : kMinimumAlignment;
  const uint64 need = NeededBytes(size, alignment);
  const uint64 aligned = RoundUp(size, kMinimumAlignment);
  uint64 result = 0;
  if (const Table* table = TableFor(need)) {
    // What the aligned address is sure to have before the block's end.
    result = table->blockSize - (a - kMinimumAlignment);
  } else {
    const uint64 extra = a > pageSize_ ? a - pageSize_ : 0;
    // The extra room may be lost to rounding the address up, so it is not promised. With 64 KB
    // pages, 100,000 bytes at an alignment of 16 give 131,072.
    result = RoundUp(aligned + extra, pageSize_) - extra;
  }
  KEEL_CHECK_MSG(result >= aligned, "a rounded block size below the request");
  return result;
}

bool LockedPoolAllocator::BlockSizeOf(void* block, uint64* outSize) {
  if (block == nullptr) return false;
  uint8* base = nullptr;
  PageRecord* record = FirstPageOf(block, &base);
  auto* address = static_cast<uint8*>(block);
  KEEL_CHECK_MSG(address >= base, "a block below its first page");
  // The answer runs from the address to the end of its block or pages, so it shrinks by whatever
  // the alignment skipped.
  const uint64 offset = static_cast<uint64>(address - base);
  if (record->tableIndex >= kLargeTableIndex) {
    *outSize = record->word - offset;
  } else {
    const uint64 blockSize = sizeMap_[record->tableIndex]->blockSize;
    *outSize = blockSize - offset % blockSize;
  }
  return true;
}

bool LockedPoolAllocator::CheckHeap() {
  for (Table& table : pools_) {
    ScopedLock hold(table.lock);
    // link follows the pointer that should lead to the current record, which is what LinkFirst
    // stored in prevLink.
    PageRecord** link = &table.firstPool;
    for (PageRecord* r = table.firstPool; r != nullptr; link = &r->next, r = r->next) {
      KEEL_CHECK_MSG(r->prevLink == link, "a pool's list link is damaged");
      KEEL_CHECK_MSG(r->word != 0, "a pool with room has no free run");
      for (auto* run = reinterpret_cast<FreeRun*>(r->word); run != nullptr; run = run->next) {
        // AllocateFromTable takes a run off the list along with its last block, so a count of 0
        // here means a damaged header.
        KEEL_CHECK_MSG(run->count > 0, "a pool's free run is empty");
      }
    }
    link = &table.exhaustedPool;
    for (PageRecord* r = table.exhaustedPool; r != nullptr; link = &r->next, r = r->next) {
      KEEL_CHECK_MSG(r->prevLink == link, "an exhausted pool's list link is damaged");
      KEEL_CHECK_MSG(r->word == 0, "an exhausted pool has a free run");
    }
  }
  return true;
}

void LockedPoolAllocator::DumpStatistics(LogDevice* device) { DumpStatisticsBuffered(*this, device); }

void LockedPoolAllocator::LateInitialize() { g_lateInitialized.store(true); }

void LockedPoolAllocator::CollectStatistics(AllocatorStatistics* statistics) {
  (void)statistics;
  if (!g_lateInitialized.load()) LateInitialize();
}

bool LockedPoolAllocator::IsLateInitialized() { return g_lateInitialized.load(); }

}  // namespace keel
