/*
 * Serves small requests from 64 KiB pages cut into blocks of one size class, and larger ones from
 * whole system blocks, with a hashed table that finds a page's record by address. A small
 * allocation tries the thread's cache, then the shared exchange, then the class's pages under the
 * class lock; a free travels back the same way, and an emptied page waits in a reserve before it
 * goes to the large-block cache. The class lock guards a class's page lists, and the page lock
 * guards the reserve and the large blocks. Where both are needed, the class lock comes first.
 */
#include "keel/memory/pools/hashed_pool_allocator.h"

#include <new>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/performance_counter.h"
#include "keel/base/virtual_memory.h"
#include "keel/memory/allocator_statistics.h"
#include "keel/memory/out_of_memory.h"
#include "keel/memory/pools/pool_flush_broadcast.h"
#include "keel/memory/pools/pool_statistics_output.h"

namespace keel {

// Constant-initialised, so it already holds its value when code runs during static initialisation.
// The caches are given FlushLimit rather than the number, so a later store is seen at the next
// call.
constinit std::atomic<float> HashedPoolFlushWarningSeconds{0.05f};

namespace {

// Set by the constructor and left set by the destructor, so a second allocator is refused even
// once the first is gone.
std::atomic<bool> g_created{false};

float FlushLimit() { return HashedPoolFlushWarningSeconds.load(std::memory_order_relaxed); }

// Works for a multiple that is not a power of two: RoundUp(70000, 65536) is 131072. The sum can
// wrap for values near the top of the range, so callers bound the size first or compare the result
// with it afterwards.
uint64 RoundUp(uint64 value, uint64 multiple) { return (value + multiple - 1) / multiple * multiple; }
bool IsPowerOfTwo(uint64 value) { return value != 0 && (value & (value - 1)) == 0; }

constexpr uint64 kPageShift = 16;
// One hash key covers the pages of one record array: 2,048 pages, 128 MiB.
constexpr uint64 kRecordsPerNode = HashedPoolAllocator::kPageBytes / 32;
constexpr uint64 kHashShift = kPageShift + 11;
// Ties the record array's length to the shift: 65,536 / 32 is 2,048, which is 1 << 11. If either
// changes alone, one hash key would cover a different number of pages than its array has records.
static_assert(kRecordsPerNode == uint64{1} << (kHashShift - kPageShift));
constexpr double kMegabyte = 1048576.0;

// The blocks of a page: as many as fit with the page's 16-byte header.
uint32 PageBlockCount(uint32 blockSize) {
  // For 4,096-byte blocks the quotient is 16, but 16 blocks and the header need 65,552 bytes, so
  // 15 remain. For 32,752-byte blocks the quotient 2 stands, since 65,504 + 16 fits.
  uint32 count = static_cast<uint32>(HashedPoolAllocator::kPageBytes / blockSize);
  if (uint64{count} * blockSize + 16 > HashedPoolAllocator::kPageBytes) --count;
  return count;
}

// The live bit of a small block: its 16-byte unit within the page.
uint64 LiveBitOf(const void* block) {
  // Block sizes are multiples of 16 and blocks are laid out back from the page's end, so two
  // blocks of a page never share a bit. A block at offset 48 has bit 3.
  return (reinterpret_cast<uint64>(block) & (HashedPoolAllocator::kPageBytes - 1)) >> 4;
}

// The reporters rely on the fatal log not coming back: the unreachable marker after it lets the
// compiler drop any path that would continue with a broken record.
[[noreturn]] void ReportWrongState(uint32 found, uint32 expected) {
  KEEL_LOG_FATAL(MemoryLog, u"Hashed pool page record in state 0x%04x where 0x%04x was expected.",
                 found, expected);
  __builtin_unreachable();
}

[[noreturn]] void ReportNoRecord(const void* address) {
  KEEL_LOG_FATAL(MemoryLog, u"Hashed pool block %p has no page record.", address);
  __builtin_unreachable();
}

[[noreturn]] void ReportBadFreeRunHeader(const void* page, uint32 found) {
  KEEL_LOG_FATAL(MemoryLog,
                 u"Hashed pool page %p has check byte 0x%02x where 0x%02x was expected.", page,
                 found, unsigned{HashedPoolAllocator::kCheckByte});
  __builtin_unreachable();
}

}  // namespace

HashedPoolAllocator::HashedPoolAllocator(uint32 reservedPages, float reserveIdleSeconds)
    : reservedPageLimit_(reservedPages) {
  KEEL_CHECK_MSG(!g_created.exchange(true), "only one HashedPoolAllocator may exist");
  // The idle period is kept in counter ticks, so that ageing the reserve compares plain counter
  // readings without converting them.
  idleTicks_ = static_cast<uint64>(static_cast<double>(reserveIdleSeconds) *
                                   static_cast<double>(PerformanceCounterFrequency()));
  for (std::atomic<void*>& slot : exchange_) slot.store(nullptr, std::memory_order_relaxed);
  const PlatformMemoryConstants& constants = *GetPlatformMemoryConstants();
  const uint64 page = constants.poolPageBytes;
  // A platform that gives no granularity gets the pool page size, so the later roundings never
  // divide by zero.
  granularity_ = constants.allocationGranularity != 0 ? constants.allocationGranularity : page;
  const uint64 limit = constants.addressLimitBytes;
  KEEL_CHECK_MSG(page == kPageBytes, "the hashed pool needs 65,536-byte pool pages");
  KEEL_CHECK_MSG(IsPowerOfTwo(limit) && limit > page, "the address limit must be a power of two above a page");
  KEEL_CHECK_MSG(IsPowerOfTwo(granularity_), "the allocation granularity must be a power of two");
  KEEL_CHECK_MSG(HashedPoolClassSizes[0] >= 16 && HashedPoolClassSizes[kClassCount - 1] == kLargestSmallSize,
                 "the hashed pool's classes run from 16 or more to 32,752");
  // Fills the tables the fast paths read instead of computing. A block span is the bytes a page's
  // blocks cover back from its end: 15 * 4,096 = 61,440 for 4,096-byte blocks, which puts the
  // first block at offset 4,096.
  for (uint32 k = 0; k < kClassCount; ++k) {
    const uint32 size = HashedPoolClassSizes[k];
    KEEL_CHECK_MSG(size % 16 == 0 && size <= page && (k == 0 || size > HashedPoolClassSizes[k - 1]),
                   "class sizes must be ascending multiples of 16 within a page");
    classes_[k].blockSize = size;
    listLimit_[k] = CacheListLimit(size, kCacheListBytes, kCacheListBlocks);
    reciprocal_[k] = Reciprocal32::Of(size);
    blockSpan_[k] = PageBlockCount(size) * size;
  }
  // Entry i names the smallest class that holds i * 16 bytes, and lookups use (size + 15) >> 4: a
  // size of 33 reads entry 3, a class of at least 48 bytes. The class index only moves forward,
  // which is why the sizes must ascend. Entry 0 gives a request of zero bytes the smallest class.
  for (uint32 i = 0, k = 0; i < sizeof(sizeToClass_); ++i) {
    while (k < kClassCount && classes_[k].blockSize < i * 16) ++k;
    KEEL_CHECK_MSG(k < kClassCount, "a size without a class");
    sizeToClass_[i] = static_cast<uint8>(k);
  }
  // The bucket array: a zero-filled bucket reads as an empty ring, so its pages are touched
  // only where a bucket is used.
  const uint64 bucketCount = limit >> kHashShift;
  using Node = AddressRecordTable<PageRecord>::Node;
  // One bucket stands for 128 MiB of address space, so a limit of 2^47 bytes gives 2^20 buckets.
  // The whole array is obtained at once and its size does not depend on how much is allocated
  // later.
  const uint64 bucketBytes = RoundUp(bucketCount * sizeof(Node), granularity_);
  Node* buckets = static_cast<Node*>(OsAllocatePages(bucketBytes));
  if (buckets == nullptr) {
    OutOfMemoryReport(bucketBytes, 0);
    return;
  }
  hashBytes_.fetch_add(static_cast<int64>(bucketBytes), std::memory_order_relaxed);
  pageRecords_.Init(buckets, bucketCount, {kHashShift, kPageShift, kPageBytes, kLiveBytesPerPage},
                    PageRecord{0, kPageRecordUnassigned, 0, 0, nullptr, nullptr, nullptr},
                    &TakeRecordPages, &TakeNodePages, this);
  // The blocks carry their lists' tags: a free on any thread tells one that waits on a list by
  // the page header and the block alone.
  caches_.Init(this, kClassCount, kExchangeSlots, exchange_, nullptr, &FlushLimit,
               CacheListTagging{true, kCacheListBlocks});
  // Registered last, because the fork handlers go through the classes, the page lock and the
  // caches, which must be set up by then.
  RegisterForkSafeLocks(&forkLocks_);
}

HashedPoolAllocator::~HashedPoolAllocator() { UnregisterForkSafeLocks(&forkLocks_); }

// Takes the class locks before the page lock, the order in which StartPoolPage and FreeToPage nest
// them. The reverse could deadlock with a thread that holds a class lock and waits for the page
// lock. With all of them held, the child gets a copy of the heap in which no list is half changed.
void HashedPoolAllocator::ForkLocks::LockForFork() {
  for (Class& k : pool->classes_) k.lock.Uncounted().Enter();
  pool->pageLock_.Uncounted().Enter();
  pool->caches_.LockForFork();
}

void HashedPoolAllocator::ForkLocks::UnlockInParent() {
  pool->caches_.UnlockAfterFork();
  pool->pageLock_.Uncounted().Leave();
  // Tests before it decrements, so the unsigned index covers the last class down to 0 and stops
  // without wrapping into the body.
  for (uint32 k = kClassCount; k-- > 0;) pool->classes_[k].lock.Uncounted().Leave();
}

// Only the forking thread exists in the child, so the locks are put back to their initial state
// instead of being released on behalf of an owner.
void HashedPoolAllocator::ForkLocks::ResetInChild() {
  pool->caches_.ResetAfterFork();
  pool->pageLock_.ResetAfterFork();
  for (Class& k : pool->classes_) k.lock.ResetAfterFork();
}

void* HashedPoolAllocator::TakeCachePages(uint64 bytes) {
  // The rounded size is what gets counted, and only once the pages were obtained, so a refused
  // request leaves the statistics alone.
  const uint64 rounded = RoundUp(bytes, granularity_);
  void* pages = OsAllocatePages(rounded);
  if (pages != nullptr) cacheBytes_.fetch_add(static_cast<int64>(rounded), std::memory_order_relaxed);
  return pages;
}

// Page records.

void HashedPoolAllocator::SetState(PageRecord* record, uint16 state, bool fresh) {
  const uint16 found = record->state;
  // A new record must still be unassigned. An existing one may be unassigned or already in the
  // wanted state, but a change straight from large to pooled or back is an error: the page has to
  // pass through ReleaseState in between.
  if (fresh ? found != kPageRecordUnassigned : (found != state && found != kPageRecordUnassigned)) {
    ReportWrongState(found, state);
  }
  record->state = state;
}

void HashedPoolAllocator::ExpectState(const PageRecord* record, uint16 state) {
  if (KEEL_UNLIKELY(record->state != state)) ReportWrongState(record->state, state);
}

// Accepts a record that is in use as large or pooled and nothing else, so giving up the same page
// twice ends in the report.
void HashedPoolAllocator::ReleaseState(PageRecord* record) {
  if (record->state != kPageRecordLarge && record->state != kPageRecordPooled) {
    ReportWrongState(record->state, kPageRecordUnassigned);
  }
  record->state = kPageRecordUnassigned;
}

// Returns null when the table cannot supply a record, and the caller then has to give its page
// back. Both callers hold the page lock here, which keeps two threads from inserting at once.
HashedPoolAllocator::PageRecord* HashedPoolAllocator::FindOrCreatePageRecord(const void* address,
                                                                             uint16 state, uint8** live) {
  bool fresh = false;
  PageRecord* record = pageRecords_.FindOrInsert(address, &fresh, live);
  if (record != nullptr) SetState(record, state, fresh);
  return record;
}

// The table calls this with the allocator that was passed to Init as its context, which is why it
// is static and takes an untyped self.
void* HashedPoolAllocator::TakeRecordPages(void* self, uint64 bytes) {
  void* pages = OsAllocatePages(bytes);
  if (pages != nullptr) static_cast<HashedPoolAllocator*>(self)->recordBytes_.fetch_add(static_cast<int64>(bytes), std::memory_order_relaxed);
  return pages;
}

void* HashedPoolAllocator::TakeNodePages(void* self, uint64 bytes) {
  void* pages = OsAllocatePages(bytes);
  if (pages != nullptr) static_cast<HashedPoolAllocator*>(self)->hashBytes_.fetch_add(static_cast<int64>(bytes), std::memory_order_relaxed);
  return pages;
}

// A record's back link is the address of the pointer that leads to it: the list head for the first
// record, the previous record's next field for the others. That lets Unlink remove a record
// without knowing which list it is on.
void HashedPoolAllocator::LinkFirst(PageRecord** head, PageRecord* record) {
  record->next = *head;
  if (*head != nullptr) (*head)->prevLink = &record->next;
  record->prevLink = head;
  *head = record;
}

// Writing through the back link repairs either the head or the previous record. The record must be
// on a list, since a cleared back link would be dereferenced here.
void HashedPoolAllocator::Unlink(PageRecord* record) {
  *record->prevLink = record->next;
  if (record->next != nullptr) record->next->prevLink = record->prevLink;
  record->next = nullptr;
  record->prevLink = nullptr;
}

// Pages and blocks.

HashedPoolAllocator::PageRecord* HashedPoolAllocator::StartPoolPage(uint32 cls, bool reservedOnly) {
  // The caller holds the class's lock, and the page lock is taken inside it. With reservedOnly
  // set, a missing reserve page gives null at once and without an out-of-memory report, because
  // the caller is only filling its cache and already has a block to return.
  const uint32 blockSize = classes_[cls].blockSize;
  PoolLock::Hold hold(pageLock_);
  uint8* page = static_cast<uint8*>(TakeReservedPage());
  if (page == nullptr) {
    if (reservedOnly) return nullptr;
    page = static_cast<uint8*>(LargeBlockCacheAllocate(kPageBytes, kLargeCacheBytes, largeBlocks_));
  }
  if (page == nullptr) {
    OutOfMemoryReport(kPageBytes, 0);
    return nullptr;
  }
  // Masking a block's address must lead to its page header, and a page start must mean a large
  // block. Both depend on this alignment.
  KEEL_CHECK_MSG(reinterpret_cast<uint64>(page) % kPageBytes == 0, "a pool page off its boundary");
  static_assert(sizeof(FreeRun) == 16);
  const uint32 count = PageBlockCount(blockSize);
  // The header is also the page's first free run, standing for blocks not yet handed out. Its
  // size, class and check byte stay in place for as long as the page is in use, so a free can
  // learn the class from the address without a lock.
  FreeRun* header = reinterpret_cast<FreeRun*>(page);
  header->blockSize = static_cast<uint16>(blockSize);
  header->classNumber = static_cast<uint8>(cls);
  header->checkByte = kCheckByte;
  header->count = count;
  header->next = nullptr;
  poolPageBytes_.fetch_add(static_cast<int64>(kPageBytes), std::memory_order_relaxed);
  uint8* live = nullptr;
  PageRecord* record = FindOrCreatePageRecord(page, kPageRecordPooled, &live);
  // Without a record no later free could find the page, so it goes back to the large-block cache
  // and its bytes leave the count again.
  if (record == nullptr) {
    LargeBlockCacheFree(page, kPageBytes, kLargeCacheEntries, kLargeCacheBytes, largeBlocks_);
    poolPageBytes_.fetch_sub(static_cast<int64>(kPageBytes), std::memory_order_relaxed);
    return nullptr;
  }
  LinkFirst(&classes_[cls].partialPages, record);
  record->blocksInUse = 0;
  // For a pooled page this word is the address of the first free run, and zero means full. For a
  // large block the same word holds the system size, which is why the state is checked before the
  // word is used.
  record->word = reinterpret_cast<uint64>(header);
  record->liveBits = reinterpret_cast<uint64*>(live);
  return record;
}

bool HashedPoolAllocator::HasFreeBlock(const PageRecord* record) const {
  ExpectState(record, kPageRecordPooled);
  return record->word != 0;
}

// Takes from the front run. FreeToPage pushes freed blocks ahead of the header's run, so they are
// used again before the untouched part of the page. The caller holds the class lock and must move
// the record to the full list when this takes the last block.
void* HashedPoolAllocator::TakeBlock(PageRecord* record, uint32 cls) {
  KEEL_CHECK_MSG(HasFreeBlock(record), "taking a block from a full page");
  const uint32 blockSize = classes_[cls].blockSize;
  FreeRun* run = reinterpret_cast<FreeRun*>(record->word);
  if (KEEL_UNLIKELY(run->checkByte != kCheckByte)) ReportBadFreeRunHeader(run, run->checkByte);
  KEEL_CHECK_MSG(run->count > 0, "a free run without blocks");
  ++record->blocksInUse;
  const uint32 n = run->count;
  run->count = n - 1;
  // With 4,096-byte blocks a new header has n = 15, so the first block is at 65,536 - 61,440 =
  // 4,096 and the last, with n = 1, at 61,440. A run made from a freed block has n = 1 and yields
  // its own address.
  const uint64 at = reinterpret_cast<uint64>(run);
  // The page's own header stays in place, so its run hands out blocks from the page's end.
  uint8* block = (at & (kPageBytes - 1)) == 0 ? reinterpret_cast<uint8*>(at + kPageBytes - uint64{n} * blockSize)
                                              : reinterpret_cast<uint8*>(at + uint64{n - 1} * blockSize);
  if (n == 1) {
    FreeRun* next = run->next;
    KEEL_CHECK_MSG(next == nullptr || next->count != 0, "a free run without blocks");
    // The exhausted run leaves the chain. If nothing follows it, the word becomes zero, and that
    // is what HasFreeBlock reads as a full page.
    record->word = reinterpret_cast<uint64>(next);
    // A run of one block is handed out whole: it no longer looks free (see CheckHandedOut).
    if (block == reinterpret_cast<uint8*>(run)) run->checkByte = 0;
  }
  // Checked before the bit is set, so a block that is still out, or waits in a thread cache, is
  // not given to a second owner.
  KEEL_CHECK_MSG(!live_blocks::IsLive(record->liveBits, LiveBitOf(block)),
                 "a free block of a page is marked as handed out");
  live_blocks::MarkLive(record->liveBits, LiveBitOf(block));
  return block;
}

// Tries the sources from cheapest to dearest: the thread's main list, its bundle, the exchange,
// and last the class's pages under the lock. The size must be one the class table covers. Null
// means no page could be started.
void* HashedPoolAllocator::AllocateSmall(uint64 size) {
  const uint32 cls = sizeToClass_[(size + 15) >> 4];
  const uint32 blockSize = classes_[cls].blockSize;
  PoolThreadCache* cache = caches_.Current();
  ThreadCacheEntry* entry = nullptr;
  if (cache != nullptr) {
    entry = &cache->Entries()[cls];
    if (entry->head == nullptr && entry->bundleHead != nullptr) MoveBundleToMain(*entry);
    if (entry->head != nullptr || caches_.RefillFromExchange(*entry, cls)) {
      // Bytes in use are split between this per-cache figure and smallBytes_. A block may be
      // counted in one when it is allocated and taken off the other when it is freed, so either
      // can drop below zero and only the sum has a meaning.
      cache->AddBytes(blockSize);
      return PopBlock(*entry);
    }
  }
  Class& k = classes_[cls];
  PoolLock::Hold hold(k.lock);
  PageRecord* record = k.partialPages;
  if (record == nullptr) record = StartPoolPage(cls);
  if (record == nullptr) return nullptr;
  void* block = TakeBlock(record, cls);
  smallBytes_.fetch_add(blockSize, std::memory_order_relaxed);
  if (entry != nullptr) {
    const uint32 limit = listLimit_[cls];
    bool further = false;
    // A block is always in hand: each round pushes it to the cache and takes the next, so leaving
    // the loop at any break still leaves one to return. Blocks pushed here are not counted as in
    // use until they are popped.
    for (uint32 i = 0; i < kRefillBlocks; ++i) {
      if (further && entry->count + 1 >= limit) break;
      if (!HasFreeBlock(record)) {
        // A page of few blocks is out: further pages (partly used, or waiting in the reserve)
        // fill the main list up to one below full, so that such classes take their lock less.
        if (entry->bundleHead != nullptr || entry->count + 1 >= limit) break;
        further = true;
        Unlink(record);
        LinkFirst(&k.fullPages, record);
        PageRecord* next = k.partialPages != nullptr ? k.partialPages : StartPoolPage(cls, true);
        // The emptied page is already on the full list, so the block in hand can go out without
        // the list change below.
        if (next == nullptr) return block;
        record = next;
      }
      if (!PushUnlessFull(*entry, block, limit, caches_.TagOf(cache))) break;
      block = TakeBlock(record, cls);
    }
  }
  // The head of the partial list is used without a search, so a page without free blocks must not
  // stay there: TakeBlock would refuse it on the next allocation.
  if (!HasFreeBlock(record)) {
    Unlink(record);
    LinkFirst(&k.fullPages, record);
  }
  return block;
}

void* HashedPoolAllocator::AllocateLarge(uint64 size, uint32 alignment) {
  const uint64 align = alignment > kSmallAlignment ? alignment : kSmallAlignment;
  KEEL_CHECK_MSG(IsPowerOfTwo(align), "an alignment must be a power of two");
  KEEL_CHECK_MSG(align <= kPageBytes, "the hashed pool aligns to 65,536 bytes at most");
  // A request too large for a page record cannot be met: it is out of memory, like one the
  // system refuses.
  if (size > kLargestLargeSize) {
    OutOfMemoryReport(size, alignment);
    return nullptr;
  }
  // With size 70,000, alignment 4,096 and a granularity of 65,536, the request becomes 73,728 and
  // the system size 131,072. A size of zero is treated as one byte, so the caller still gets a
  // block of its own.
  const uint64 request = RoundUp(size == 0 ? 1 : size, align);
  const uint64 osSize = RoundUp(request, granularity_);
  // Entered and left by hand, so that the out-of-memory report below is made after the lock is
  // released.
  pageLock_.Enter();
  void* block = LargeBlockCacheAllocate(osSize, kLargeCacheBytes, largeBlocks_);
  if (block == nullptr) {
    pageLock_.Leave();
    OutOfMemoryReport(osSize, 0);
    return nullptr;
  }
  KEEL_CHECK_MSG(IsPageStart(block), "a large block off a page boundary");
  PageRecord* record = FindOrCreatePageRecord(block, kPageRecordLarge);
  // The block would be unknown to a later free, so it is returned while the lock is still held and
  // null is passed on.
  if (record == nullptr) {
    LargeBlockCacheFree(block, osSize, kLargeCacheEntries, kLargeCacheBytes, largeBlocks_);
    pageLock_.Leave();
    return nullptr;
  }
  ExpectState(record, kPageRecordLarge);
  // Counting in 16-byte units lets 32 bits describe requests up to just under 64 GiB. The 73,728
  // bytes of the example above are stored as 4,608.
  record->sizeUnits = static_cast<uint32>(request / 16);
  record->word = osSize;
  pageLock_.Leave();
  largeRequestedBytes_.fetch_add(static_cast<int64>(request), std::memory_order_relaxed);
  largeOsBytes_.fetch_add(static_cast<int64>(osSize), std::memory_order_relaxed);
  return block;
}

uint32 HashedPoolAllocator::SmallClassOf(const void* block) const {
  const uint64 address = reinterpret_cast<uint64>(block);
  // The word holds the block size in its low 16 bits, the class in the next 8 and the check byte
  // on top. A page of class 5 with 96-byte blocks would read 0x050060 below the check byte.
  const uint32 word = PageHeaderWord(address);
  if (KEEL_UNLIKELY((word >> 24) != kCheckByte)) {
    ReportBadFreeRunHeader(reinterpret_cast<const void*>(address & ~(kPageBytes - 1)), word >> 24);
  }
  const uint32 cls = (word >> 16) & 0xFF;
  // The class and the size must agree with the class table, so a stray value that happens to carry
  // the right check byte is still unlikely to pass.
  KEEL_CHECK_MSG(cls < kClassCount && (word & 0xFFFF) == classes_[cls].blockSize,
                 "a page header with a class the pool does not have");
  return cls;
}

void HashedPoolAllocator::FreeSlow(void* block) {
  // Small blocks start at offset 16 or later because of the page header, so an address on a page
  // boundary is a large block or null.
  if (!IsPageStart(block)) {
    const uint32 cls = SmallClassOf(block);
    const uint32 blockSize = classes_[cls].blockSize;
    PoolThreadCache* cache = caches_.Current();
    KEEL_CHECK_MSG(IsBlockStart(reinterpret_cast<uint64>(block), cls), kNoBlockStart);
    // Read ahead of the checks and passed to the claim, so the claim refers to the word as it
    // stood before they ran.
    const uint64 seen = pool_words::Second(block);
    CheckHandedOut(cache, block, cls);
    // Claimed before anything changes: a free of the block at once on another thread, which
    // passed the same checks, is refused, or this one is.
    KEEL_CHECK_MSG(ClaimForFree(block, seen, cache != nullptr ? caches_.TagOf(cache) : caches_.NoCacheTag()),
                   kBlockFreedTwice);
    if (cache != nullptr) {
      ThreadCacheEntry& entry = cache->Entries()[cls];
      // A block the fast path only suspected goes where it would have gone there.
      void* setAside = nullptr;
      if (!PushUnlessFull(entry, block, listLimit_[cls], caches_.TagOf(cache))) {
        setAside = caches_.PushSpilling(entry, cls, block, listLimit_[cls], caches_.TagOf(cache));
      }
      // The block stops counting as in use once it enters the cache. That is why the chain freed
      // below does not lower smallBytes_, while the path without a cache does.
      cache->AddBytes(-static_cast<int64>(blockSize));
      if (setAside != nullptr) {
        PoolLock::Hold hold(classes_[cls].lock);
        FreeChain(setAside, blockSize, cls);
      }
      return;
    }
    PoolLock::Hold hold(classes_[cls].lock);
    FreeToPage(block, blockSize, cls);
    smallBytes_.fetch_sub(blockSize, std::memory_order_relaxed);
    return;
  }
  if (block == nullptr) return;
  PoolLock::Hold hold(pageLock_);
  PageRecord* record = FindPageRecord(block);
  if (record == nullptr) ReportNoRecord(block);
  ExpectState(record, kPageRecordLarge);
  const uint64 osSize = record->word;
  const uint64 request = uint64{record->sizeUnits} * 16;
  KEEL_CHECK_MSG(request <= osSize, "a large block's request above its OS size");
  // The record is released before the memory can be handed out again. Otherwise the same address
  // coming back as a pool page would be found in the large state and reported.
  ReleaseState(record);
  largeRequestedBytes_.fetch_sub(static_cast<int64>(request), std::memory_order_relaxed);
  largeOsBytes_.fetch_sub(static_cast<int64>(osSize), std::memory_order_relaxed);
  LargeBlockCacheFree(block, osSize, kLargeCacheEntries, kLargeCacheBytes, largeBlocks_);
}

// Must be called without the class lock, which it may take itself. Caller data can resemble a free
// run by chance, so a suspicious look alone proves nothing and the live bit decides.
void HashedPoolAllocator::CheckHandedOut(PoolThreadCache* cache, const void* block, uint32 cls) {
  if (LooksFree(block, PageHeaderWord(reinterpret_cast<uint64>(block)))) {
    // The live bits change under the class's lock; a block handed out whose data looks so is
    // freed as any other. A page whose every block came back is no pool page now.
    PoolLock::Hold hold(classes_[cls].lock);
    const PageRecord* record = FindPageRecord(block);
    KEEL_CHECK_MSG(record != nullptr && record->state == kPageRecordPooled &&
                       live_blocks::IsLive(record->liveBits, LiveBitOf(block)),
                   kBlockFreedTwice);
  }
  // Blocks waiting on a cache list keep their live bit, since FreeToPage is what clears it, so the
  // bit cannot reveal them and the lists are asked as well.
  KEEL_CHECK_MSG(!caches_.IsListed(block, cls, cache), kBlockFreedTwice);
}

// The chain is a list of lists: the first word of a block links to the next block, and the second
// word of a list's head links to the next list. Both are read before FreeToPage, which writes a
// free run over them. The caller holds the class lock.
void HashedPoolAllocator::FreeChain(void* chain, uint32 blockSize, uint32 cls) {
  for (void* list = chain; list != nullptr;) {
    void* nextList = reinterpret_cast<void*>(pool_words::Second(list));
    for (void* block = list; block != nullptr;) {
      void* next = pool_words::First(block);
      FreeToPage(block, blockSize, cls);
      block = next;
    }
    list = nextList;
  }
}

// The caller holds the class lock. With two blocks to a page, freeing one of a full page moves the
// page to the partial list with one block in use, and freeing the other brings the count to zero
// and retires the page.
void HashedPoolAllocator::FreeToPage(void* block, uint32 blockSize, uint32 cls) {
  PageRecord* record = FindPageRecord(block);
  if (record == nullptr) ReportNoRecord(block);
  ExpectState(record, kPageRecordPooled);
  const uint64 offset = reinterpret_cast<uint64>(block) & (kPageBytes - 1);
  KEEL_CHECK_MSG(SmallClassOf(block) == cls, "a pooled block returned to another class");
  KEEL_CHECK_MSG(offset >= sizeof(FreeRun) && IsBlockStart(reinterpret_cast<uint64>(block), cls),
                 kNoBlockStart);
  KEEL_CHECK_MSG(record->blocksInUse >= 1, "freeing a block of a page with no block in use");
  // Nothing has changed yet: a block that is not handed out is refused here.
  KEEL_CHECK_MSG(live_blocks::IsLive(record->liveBits, LiveBitOf(block)), kBlockFreedTwice);
  live_blocks::MarkFree(record->liveBits, LiveBitOf(block));
  FreeRun* first = reinterpret_cast<FreeRun*>(record->word);
  // No free run means the page was on the full list. It moves to the partial list, where
  // AllocateSmall looks for blocks.
  if (first == nullptr) {
    Unlink(record);
    LinkFirst(&classes_[cls].partialPages, record);
  } else {
    KEEL_CHECK_MSG(first->checkByte == 0 || first->checkByte == kCheckByte, "a free run with a bad check byte");
  }
  // The run is written into the freed block itself. The smallest class has 16 bytes, exactly the
  // size of a run, so it fits in any block.
  FreeRun* run = static_cast<FreeRun*>(block);
  run->blockSize = static_cast<uint16>(blockSize);
  run->classNumber = static_cast<uint8>(cls);
  run->checkByte = kCheckByte;
  run->count = 1;
  run->next = first;
  record->word = reinterpret_cast<uint64>(run);
  if (--record->blocksInUse != 0) return;
  // Taken while the class lock is held, the same order as in StartPoolPage. The record goes back
  // to unassigned and off its list before the page is handed on, since the page may next serve
  // another class or a large block.
  PoolLock::Hold hold(pageLock_);
  ReleaseState(record);
  Unlink(record);
  record->word = 0;
  RetirePage(reinterpret_cast<void*>(reinterpret_cast<uint64>(block) & ~(kPageBytes - 1)));
}

void HashedPoolAllocator::RetirePage(void* page) {
  poolPageBytes_.fetch_sub(static_cast<int64>(kPageBytes), std::memory_order_relaxed);
  // Ageing first drops pages that have waited too long, so they do not use up the limit tested
  // next. A limit of zero keeps no page at all.
  AgeReserve();
  if (reserve_[0].count + reserve_[1].count >= reservedPageLimit_) {
    LargeBlockCacheFree(page, kPageBytes, kLargeCacheEntries, kLargeCacheBytes, largeBlocks_);
    return;
  }
  // Kept pages are chained through their own second word, so the reserve needs no memory of its
  // own.
  pool_words::SetSecond(page, reinterpret_cast<uint64>(reserve_[0].head));
  reserve_[0].head = page;
  ++reserve_[0].count;
  const uint64 now = ReadPerformanceCounter();
  // Zero means that no ageing period is running, so a counter that reads zero is stored as 1.
  if (reserveAgedAt_ == 0) reserveAgedAt_ = now == 0 ? 1 : now;
  lastReservedAt_ = now;
}

void* HashedPoolAllocator::TakeReservedPage() {
  AgeReserve();
  // Prefers the pages kept most recently, which leaves the older stack alone so that its pages can
  // reach their idle time. An empty reserve stops the ageing clock.
  PageStack& stack = reserve_[0].count != 0 ? reserve_[0] : reserve_[1];
  if (stack.count == 0) return nullptr;
  void* page = stack.head;
  stack.head = reinterpret_cast<void*>(pool_words::Second(page));
  --stack.count;
  if (reserve_[0].count + reserve_[1].count == 0) reserveAgedAt_ = 0;
  return page;
}

// Pages kept before the last ageing have been idle at least a period once the next period is
// over; when nothing was kept for a period, every page has.
void HashedPoolAllocator::AgeReserve() {
  if (reserveAgedAt_ == 0) return;
  // Take a period of 10 and pages kept at 100 and 106. A call at 111 moves them to the older
  // stack; if another page is kept at 112, a call at 121 releases the first two and ages the
  // third. Had nothing come after 106, a call at 116 would release everything. No timer drives
  // this: it runs when a page is retired or wanted.
  const uint64 now = ReadPerformanceCounter();
  if (now - lastReservedAt_ >= idleTicks_) {
    ReleasePageStack(1);
    ReleasePageStack(0);
    reserveAgedAt_ = 0;
  } else if (now - reserveAgedAt_ >= idleTicks_) {
    ReleasePageStack(1);
    reserve_[1] = reserve_[0];
    reserve_[0] = PageStack{};
    reserveAgedAt_ = now == 0 ? 1 : now;
  }
}

void HashedPoolAllocator::ReleasePageStack(int index) {
  PageStack& stack = reserve_[index];
  while (stack.count != 0) {
    void* page = stack.head;
    // The link lies inside the page, so it has to be read before the page is given away.
    stack.head = reinterpret_cast<void*>(pool_words::Second(page));
    --stack.count;
    LargeBlockCacheFree(page, kPageBytes, kLargeCacheEntries, kLargeCacheBytes, largeBlocks_);
  }
  stack.head = nullptr;
}

// Reallocation.

void* HashedPoolAllocator::Reallocate(void* block, uint64 newSize, uint32 alignment) {
  // Does the common cases with the thread's cache alone and takes no lock. Whatever needs a page,
  // a record or a spill is passed to ReallocateSlow before the old block has been touched.
  PoolThreadCache* cache = caches_.Current();
  if (cache == nullptr || !IsSmall(newSize, alignment)) return ReallocateSlow(block, newSize, alignment);
  uint32 oldClass = 0;
  uint32 oldSize = 0;
  uint64 seen = 0;  // the old block's second word, as its checks found it
  ThreadCacheEntry* entries = cache->Entries();
  if (block != nullptr) {
    if (IsPageStart(block)) return ReallocateSlow(block, newSize, alignment);
    const uint32 word = PageHeaderWord(reinterpret_cast<uint64>(block));
    oldClass = (word >> 16) & 0xFF;
    // An address the cache must not take goes where it is refused.
    if ((word >> 24) != kCheckByte || oldClass >= kClassCount ||
        !IsBlockStart(reinterpret_cast<uint64>(block), oldClass) ||
        caches_.MayBeTag(pool_words::Second(block)) || LooksFree(block, word)) {
      return ReallocateSlow(block, newSize, alignment);
    }
    seen = pool_words::Second(block);
    oldSize = classes_[oldClass].blockSize;
    // The block stays only if the new size maps to its own class. With neighbouring classes of 64
    // and 80 bytes, an 80-byte block stays for sizes 65 to 80 and moves for 64, so shrinking gives
    // memory back.
    if (newSize != 0 && newSize <= oldSize && (oldClass == 0 || newSize > classes_[oldClass - 1].blockSize)) {
      return block;
    }
    const ThreadCacheEntry& old = entries[oldClass];
    // With the main list full and a bundle already waiting, the freed block would force a spill,
    // which takes the slow path.
    if (old.bundleHead != nullptr && old.count >= listLimit_[oldClass]) {
      return ReallocateSlow(block, newSize, alignment);
    }
  }
  void* result = nullptr;
  if (newSize != 0) {
    const uint32 cls = sizeToClass_[(newSize + 15) >> 4];
    ThreadCacheEntry& entry = entries[cls];
    if (entry.head == nullptr && entry.bundleHead != nullptr) MoveBundleToMain(entry);
    if (entry.head == nullptr) return ReallocateSlow(block, newSize, alignment);
    // The new block is taken and filled before the old one is given up. Pushing the old block
    // writes links into it, so copying afterwards would read damaged data.
    result = PopBlock(entry);
    cache->AddBytes(classes_[cls].blockSize);
    if (block != nullptr) std::memcpy(result, block, oldSize < newSize ? oldSize : newSize);
  }
  if (block != nullptr) {
    ThreadCacheEntry& old = entries[oldClass];
    // Claimed before the block's words are written (see FreeSlow).
    KEEL_CHECK_MSG(ClaimForFree(block, seen, caches_.TagOf(cache)), kBlockFreedTwice);
    // The bundle is empty here: a full main list with a bundle was turned away above, and the new
    // block came from a different class, since the same class returns early.
    if (old.count >= listLimit_[oldClass]) MoveMainToBundle(old);
    PushBlock(old, block, caches_.TagOf(cache));
    cache->AddBytes(-static_cast<int64>(oldSize));
  }
  return result;
}

void* HashedPoolAllocator::ReallocateSlow(void* block, uint64 newSize, uint32 alignment) {
  if (newSize == 0) {
    FreeSlow(block);
    return nullptr;
  }
  if (block == nullptr) return AllocateUncached(newSize, alignment);
  uint64 oldSize = 0;
  if (!IsPageStart(block)) {
    const uint32 cls = SmallClassOf(block);
    KEEL_CHECK_MSG(IsBlockStart(reinterpret_cast<uint64>(block), cls), kNoBlockStart);
    // A block that is not handed out is no one's to keep or move: that is a block freed twice.
    CheckHandedOut(caches_.Current(), block, cls);
    oldSize = classes_[cls].blockSize;
    // The alignment matters as well as the size: a block that fits but was made for a small
    // alignment cannot promise a larger one.
    if (newSize <= oldSize && alignment <= kSmallAlignment &&
        (cls == 0 || newSize > classes_[cls - 1].blockSize)) {
      return block;
    }
  } else {
    pageLock_.Enter();
    PageRecord* record = FindPageRecord(block);
    if (record == nullptr) ReportNoRecord(block);
    ExpectState(record, kPageRecordLarge);
    const uint64 osSize = record->word;
    const uint64 request = uint64{record->sizeUnits} * 16;
    KEEL_CHECK_MSG(request <= osSize, "a large block's request above its OS size");
    // Every byte of the OS block was the caller's (BlockSizeOf answers them), so a move keeps them.
    oldSize = osSize;
    // Stays in place while the system size would not change. With a granularity of 65,536, a block
    // of 131,072 bytes serves new sizes from 65,537 to 131,072, unless the request counts as
    // small, and moves for 60,000.
    if (newSize <= osSize && !IsSmall(newSize, alignment) && RoundUp(newSize, granularity_) == osSize) {
      const uint64 align = alignment > kSmallAlignment ? alignment : kSmallAlignment;
      KEEL_CHECK_MSG(IsPowerOfTwo(align), "an alignment must be a power of two");
      KEEL_CHECK_MSG(align <= kPageBytes, "the hashed pool aligns to 65,536 bytes at most");
      const uint64 newRequest = RoundUp(newSize, align);
      // A large alignment can round past the block when the granularity is finer. With 4,096, a
      // size of 69,000 fits a system block of 69,632, but aligned to 65,536 it becomes 131,072, so
      // the block moves.
      if (newRequest <= osSize) {
        largeRequestedBytes_.fetch_add(static_cast<int64>(newRequest) - static_cast<int64>(request),
                                       std::memory_order_relaxed);
        record->sizeUnits = static_cast<uint32>(newRequest / 16);
        pageLock_.Leave();
        return block;
      }
    }
    // Released before the move, because FreeSlow enters the same lock for a large block.
    pageLock_.Leave();
  }
  void* moved = AllocateUncached(newSize, alignment);
  // The old block has not been touched, so on failure the caller still owns it with its contents.
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
  FreeSlow(block);
  return moved;
}

// Sizes.

uint64 HashedPoolAllocator::RoundedBlockSize(uint64 size, uint32 alignment) {
  // Tells the size a request would get without allocating: the class size for a small one,
  // otherwise the size rounded to the larger of alignment and granularity.
  if (IsSmall(size, alignment)) return classes_[sizeToClass_[(size + 15) >> 4]].blockSize;
  const uint64 unit = alignment > granularity_ ? alignment : granularity_;
  const uint64 rounded = RoundUp(size == 0 ? 1 : size, unit);
  // Near the top of the range the rounding wraps to a small number, and a result below the size
  // shows it.
  KEEL_CHECK_MSG(rounded >= size, "a rounded block size overflows");
  return rounded;
}

bool HashedPoolAllocator::BlockSizeOf(void* block, uint64* outSize) {
  if (!IsPageStart(block)) {
    *outSize = classes_[SmallClassOf(block)].blockSize;
    // Small sizes come from the page header without a lock. The large path needs the page lock,
    // because it reads a record that frees and reallocations change. Null returns false and leaves
    // the output unwritten.
    return true;
  }
  if (block == nullptr) return false;
  ScopedLock hold(pageLock_.Uncounted());
  const PageRecord* record = FindPageRecord(block);
  if (record == nullptr) ReportNoRecord(block);
  ExpectState(record, kPageRecordLarge);
  KEEL_CHECK_MSG(uint64{record->sizeUnits} * 16 <= record->word, "a large block's request above its OS size");
  *outSize = record->word;
  return true;
}

// Release, statistics and checks.

void HashedPoolAllocator::ReleaseUnused(bool flushThreadCaches) {
  // Comes before the releases, as flushed blocks can empty pages that then join the reserve. It
  // also runs outside the page lock, which FreeToPage takes when it retires a page.
  if (flushThreadCaches) {
    BroadcastPoolFlush([](void* self) { static_cast<HashedPoolAllocator*>(self)->FlushThreadCache(); }, this);
  }
  ScopedLock hold(pageLock_.Uncounted());
  ReleasePageStack(1);
  ReleasePageStack(0);
  reserveAgedAt_ = 0;
  // Must come last: releasing the two stacks hands their pages to this cache, and emptying it
  // earlier would leave them there.
  LargeBlockCacheReleaseAll(largeBlocks_);
}

// The counters are loaded one by one without a common lock, so while other threads allocate the
// figures may belong to slightly different moments. Just the cached and reserved bytes are read
// together under the page lock.
HashedPoolAllocator::Figures HashedPoolAllocator::GetFigures() {
  Figures f;
  f.smallLockedBytes = smallBytes_.load(std::memory_order_relaxed);
  f.poolPageBytes = poolPageBytes_.load(std::memory_order_relaxed);
  f.largeRequestedBytes = largeRequestedBytes_.load(std::memory_order_relaxed);
  f.largeOsBytes = largeOsBytes_.load(std::memory_order_relaxed);
  f.recordBytes = recordBytes_.load(std::memory_order_relaxed);
  f.hashBytes = hashBytes_.load(std::memory_order_relaxed);
  f.cacheBytes = cacheBytes_.load(std::memory_order_relaxed);
  ScopedLock hold(pageLock_.Uncounted());
  f.largeCachedBytes = static_cast<int64>(largeBlocks_.cachedBytes);
  f.reservedPageBytes = static_cast<int64>(reserve_[0].count + reserve_[1].count) * static_cast<int64>(kPageBytes);
  return f;
}

void HashedPoolAllocator::CollectStatistics(AllocatorStatistics* statistics) {
  if (statistics == nullptr) return;
  const Figures f = GetFigures();
  const int64 inUse = BytesInUse();
  statistics->Add(u"HashedPoolBytesInUse", inUse);
  statistics->Add(u"HashedPoolPageBytes", f.poolPageBytes);
  statistics->Add(u"HashedPoolLargeRequestedBytes", f.largeRequestedBytes);
  statistics->Add(u"HashedPoolLargeOsBytes", f.largeOsBytes);
  statistics->Add(u"HashedPoolLargeCachedBytes", f.largeCachedBytes);
  statistics->Add(kPooledBytesInUseName, inUse + f.largeRequestedBytes);
  // Cached large blocks and reserved pages are included although no caller owns them, since the
  // pool still holds their memory.
  statistics->Add(kPooledBytesCommittedName,
                  f.largeOsBytes + f.largeCachedBytes + f.poolPageBytes + f.reservedPageBytes);
}

void HashedPoolAllocator::DumpStatistics(LogDevice* out) {
  if (out == nullptr) return;
  const Figures f = GetFigures();
  const int64 inUse = BytesInUse();
  const int64 held = f.cacheBytes + f.hashBytes + f.recordBytes + f.poolPageBytes + f.reservedPageBytes +
                     f.largeOsBytes;
  PrintPoolStatistics(out, u"HashedPoolAllocator statistics");
  PrintPoolStatistics(out, u"  pool page: %llu", static_cast<unsigned long long>(kPageBytes));
  PrintPoolStatistics(out, u"  allocation granularity: %llu", static_cast<unsigned long long>(granularity_));
  PrintPoolStatistics(out, u"  bytes in use: %.2f MB", inUse / kMegabyte);
  PrintPoolStatistics(out, u"  pool pages: %.2f MB", f.poolPageBytes / kMegabyte);
  PrintPoolStatistics(out, u"  large requested: %.2f MB", f.largeRequestedBytes / kMegabyte);
  PrintPoolStatistics(out, u"  large from the system: %.2f MB", f.largeOsBytes / kMegabyte);
  PrintPoolStatistics(out, u"  large blocks: %.2f MB requested in %.2f MB from the system",
                      f.largeRequestedBytes / kMegabyte, f.largeOsBytes / kMegabyte);
  PrintPoolStatistics(out, u"  page records: %.2f MB", f.recordBytes / kMegabyte);
  PrintPoolStatistics(out, u"  page hash: %.2f MB", f.hashBytes / kMegabyte);
  PrintPoolStatistics(out, u"  thread caches: %.2f MB", f.cacheBytes / kMegabyte);
  PrintPoolStatistics(out, u"  total from the system: %.2f MB", held / kMegabyte);
  PrintPoolStatistics(out, u"  large-block list: %.2f MB", f.largeCachedBytes / kMegabyte);
  PrintPoolStatistics(out, u"  emptied pages kept: %.2f MB", f.reservedPageBytes / kMegabyte);
}

uint64 HashedPoolAllocator::LockEntries() const {
  uint64 entries = pageLock_.Entries();
  for (const Class& k : classes_) entries += k.lock.Entries();
  return entries;
}

uint16 HashedPoolAllocator::PageState(const void* address) {
  ScopedLock hold(pageLock_.Uncounted());
  const PageRecord* record = FindPageRecord(address);
  // An address without a record and a page that was given up both answer unassigned. That includes
  // pages waiting in the reserve, whose state was released before they were kept.
  return record == nullptr ? kPageRecordUnassigned : record->state;
}

uint32 HashedPoolAllocator::PartialPageCount(uint32 cls) {
  KEEL_CHECK(cls < kClassCount);
  ScopedLock hold(classes_[cls].lock.Uncounted());
  uint32 n = 0;
  for (const PageRecord* r = classes_[cls].partialPages; r != nullptr; r = r->next) ++n;
  return n;
}

uint32 HashedPoolAllocator::FullPageCount(uint32 cls) {
  KEEL_CHECK(cls < kClassCount);
  ScopedLock hold(classes_[cls].lock.Uncounted());
  // Blocks waiting in a thread cache count as taken from their page, so a page can be on the full
  // list while callers hold few of its blocks or none.
  uint32 n = 0;
  for (const PageRecord* r = classes_[cls].fullPages; r != nullptr; r = r->next) ++n;
  return n;
}

void HashedPoolAllocator::CheckList(PageRecord* const* head, bool partial, uint32 cls) const {
  const uint32 blockSize = classes_[cls].blockSize;
  // Follows the address of the pointer that led to the current record, which is exactly what that
  // record's back link must hold. The caller holds the class lock, so the list stands still during
  // the walk.
  PageRecord* const* link = head;
  for (const PageRecord* record = *head; record != nullptr; record = record->next) {
    KEEL_CHECK_MSG(record->prevLink == link, "a page record whose back link is broken");
    KEEL_CHECK_MSG(record->state == kPageRecordPooled, "a listed page record not in the pooled state");
    if (partial) {
      KEEL_CHECK_MSG(record->word != 0, "a partly used page without a free run");
      uint64 freeBlocks = 0;
      for (const FreeRun* run = reinterpret_cast<const FreeRun*>(record->word); run != nullptr; run = run->next) {
        KEEL_CHECK_MSG(run->count > 0 && run->checkByte == kCheckByte && run->blockSize == blockSize,
                       "a broken free run");
        freeBlocks += run->count;
        // Each run adds at least one block, so this bound also ends the walk if the runs have been
        // linked into a circle.
        KEEL_CHECK_MSG(freeBlocks <= kPageBytes / blockSize, "a page with more free blocks than it holds");
      }
    } else {
      KEEL_CHECK_MSG(record->word == 0, "a full page with a free run");
    }
    link = &record->next;
  }
}

// Locks one class at a time, so the others stay usable during the check. A broken list fails
// inside CheckList, and the result is therefore true whenever the function returns.
bool HashedPoolAllocator::CheckHeap() {
  for (uint32 k = 0; k < kClassCount; ++k) {
    ScopedLock hold(classes_[k].lock.Uncounted());
    CheckList(&classes_[k].partialPages, true, k);
    CheckList(&classes_[k].fullPages, false, k);
  }
  return true;
}

}  // namespace keel
