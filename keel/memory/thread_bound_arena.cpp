/*
 * Serves one thread from two areas that the constructor takes from the system. Allocate tries the
 * size classes from small to large, then moves a mark forward through the overflow area. Each
 * block sits behind a 16-byte header with its size in use, and Free finds a block's class from its
 * address alone. Reallocate is built from Allocate, a copy and Free. These three check the owner
 * thread before they touch the shared counters, hints and headers, so SetOwnerThread has to come
 * before the first allocation.
 */
#include "keel/memory/thread_bound_arena.h"

#include <cstring>
#include <new>

#include "keel/base/check.h"
#include "keel/base/debug_output.h"
#include "keel/base/debugger.h"
#include "keel/base/process_exit.h"
#include "keel/base/text_functions.h"
#include "keel/base/thread_id.h"
#include "keel/base/virtual_memory.h"

namespace keel {
namespace {

constexpr uint64 kHeaderBytes = 16;
constexpr uint8 kAllocatedByte = 0xFE;
constexpr uint8 kFreedByte = 0xCD;

// Falls back to 65536 when the platform reports a page size of 0, since RoundUp divides by the
// result.
uint64 Granularity() {
  const uint32 pageBytes = static_cast<uint32>(GetPlatformMemoryConstants()->pageBytes);
  return pageBytes != 0 ? pageBytes : 65536;
}

// Works for any nonzero multiple, power of two or not: RoundUp(5032, 16) is 5047 / 16 * 16 = 5040.
uint64 RoundUp(uint64 value, uint64 multiple) {
  return (value + multiple - 1) / multiple * multiple;
}

void BreakIfDebugged() {
  if (IsDebuggerPresent()) DebugBreak();
}

// The end of the process after an error the arena cannot recover from; the text says why.
void GiveUp(const char16* text) {
  DebugOutputText(text);
  RequestProcessExit(true);
}

// The allocators that can measure every block they made, so that the arena can reallocate
// their blocks.
bool CanMeasureAnyBlock(Allocator* allocator) {
  static const char16* const kNames[] = {u"CrtHeapAllocator", u"AlignedHeapAllocatorA",
                                         u"AlignedHeapAllocatorB"};
  const char16* name = allocator->DisplayName();
  for (const char16* known : kNames) {
    if (TextCompare(name, known) == 0) return true;
  }
  return false;
}

}  // namespace

ArenaAllocatorThreadBound* ArenaAllocatorThreadBound::Get(Allocator* fallback) {
  // Static storage, never destroyed: blocks of the arena may be freed during exit.
  alignas(
      ArenaAllocatorThreadBound) static unsigned char storage[sizeof(ArenaAllocatorThreadBound)];
  // The initialiser runs once even if several threads arrive together, so no second arena is built
  // over the first in the same storage.
  static ArenaAllocatorThreadBound* const arena =
      ::new (storage) ArenaAllocatorThreadBound(fallback);
  return arena;
}

uint32 ArenaAllocatorThreadBound::GetArenaSize() {
  // With this table the classes add up to 1013760 bytes, from 32 * 2048 = 65536 for the first to
  // 8208 * 16 = 131328 for the last. A granularity of 65536 rounds the sum up to 1048576, one of
  // 4096 to 1015808.
  static const uint32 size = [] {
    uint64 total = 0;
    for (const ArenaClassSpec& spec : ArenaClassTable) {
      KEEL_CHECK_MSG(spec.blockSize > 0 && spec.blockSize % 16 == 0,
                     "an arena class's block size must be a multiple of 16");
      KEEL_CHECK_MSG(spec.blockCount > 0 && spec.blockCount % 16 == 0 && spec.blockCount <= 2048,
                     "an arena class's block count must be a multiple of 16, at most 2048");
      total += (uint64(spec.blockSize) + kHeaderBytes) * uint64(spec.blockCount);
    }
    return static_cast<uint32>(RoundUp(total, Granularity()));
  }();
  return size;
}

ArenaAllocatorThreadBound::ArenaAllocatorThreadBound(Allocator* fallback) : fallback_(fallback) {
  overflowBase_ = static_cast<uint8*>(OsAllocatePages(RoundUp(kOverflowBytes, Granularity())));
  arenaBase_ = static_cast<uint8*>(OsAllocatePages(GetArenaSize()));
  arenaEnd_ = arenaBase_ != nullptr ? arenaBase_ + GetArenaSize() : nullptr;
  if (overflowBase_ == nullptr || arenaBase_ == nullptr) {
    GiveUp(u"The thread-bound arena could not get its memory from the system.\n");
    return;
  }
  if (reinterpret_cast<uint64>(overflowBase_) % 16 != 0 ||
      reinterpret_cast<uint64>(arenaBase_) % 16 != 0) {
    GiveUp(u"The thread-bound arena's memory is not 16-byte aligned.\n");
    return;
  }
  CarveClasses();
}

void ArenaAllocatorThreadBound::CarveClasses() {
  const uint32 arenaSize = GetArenaSize();
  arenaUsed_ = 0;
  for (int32 k = 0; k < kArenaClassCount; ++k) {
    ArenaClassState& state = classes_[k];
    state = ArenaClassState{};
    state.stride = static_cast<uint32>(ArenaClassTable[k].blockSize + kHeaderBytes);
    // Rounded up so that a block's own offset never lands just below its index. For stride 48 the
    // value is 89478486, and offset 96 gives 8589934656 >> 32 = 2; rounded down it would give 1.
    state.strideReciprocal =
        static_cast<uint32>(((uint64{1} << 32) + state.stride - 1) / state.stride);
    state.blockCount = static_cast<uint32>(ArenaClassTable[k].blockCount);
    state.firstHeader = arenaBase_ + arenaUsed_;
    for (uint32 i = 0; i < state.blockCount; ++i) {
      KEEL_CHECK_MSG(arenaUsed_ + state.stride <= arenaSize, "the arena classes overrun the arena");
      auto* header = reinterpret_cast<BlockHeader*>(arenaBase_ + arenaUsed_);
      header->sizeInUse = 0;
      header->data = reinterpret_cast<uint8*>(header) + kHeaderBytes;
      arenaUsed_ += state.stride;
    }
  }
  KEEL_CHECK_MSG(arenaUsed_ <= arenaSize, "the arena classes overrun the arena");
}

bool ArenaAllocatorThreadBound::InOverflow(const void* block) const {
  const auto* address = static_cast<const uint8*>(block);
  // <=: a zero-byte block at the end of the used part is a block too.
  return overflowBase_ != nullptr && address >= overflowBase_ + kHeaderBytes &&
         address <= overflowBase_ + overflowUsed_;
}

// Inline: only this file calls it, and a call through the library's symbol table would cost
// as much as the lookup.
inline bool ArenaAllocatorThreadBound::FindClassBlock(const void* block, int32* classIndex,
                                                      uint32* blockIndex) const {
  if (!Contains(block)) return false;
  const auto* header = static_cast<const uint8*>(block) - kHeaderBytes;
  for (int32 k = 0; k < kArenaClassCount; ++k) {
    const ArenaClassState& state = classes_[k];
    // Can only hold for the first class, when the address is less than 16 bytes into the area: a
    // later class is reached only if the header lies past the end of the one before.
    if (header < state.firstHeader) return false;
    const auto offset = static_cast<uint32>(header - state.firstHeader);
    if (offset >= state.blockCount * state.stride) continue;
    // A multiplication in place of a division (the free path's one real cost); exact for every
    // offset of a class, and an address between blocks fails the test after it.
    const auto index = static_cast<uint32>((uint64{offset} * state.strideReciprocal) >> 32);
    // At stride 48, offset 100 also yields index 2, but 2 * 48 = 96 shows that no block's data
    // starts there.
    if (index * state.stride != offset) return false;
    *classIndex = k;
    *blockIndex = index;
    return true;
  }
  return false;
}

void* ArenaAllocatorThreadBound::Allocate(uint64 size, uint32 alignment) {
  const bool overAligned = alignment > kHeaderBytes;
  if (overAligned) {
    BreakIfDebugged();
    DebugOutputText(
        u"The thread-bound arena aligns its class blocks to 16 bytes only; an over-aligned "
        u"request goes to its overflow area.\n");
  }
  if (!IsOwnerThread()) {
    ReportWrongThreadUse();
    return nullptr;
  }
  if (!overAligned) {
    // A full class spills into the next larger one: a 16-byte request takes a 32-byte block once
    // all 2048 small ones are out. Size 0 fits the first class, and a size over 8192 fits none.
    for (ArenaClassState& state : classes_) {
      if (state.liveCount < state.blockCount && size <= state.stride - kHeaderBytes) {
        return AllocateFromClass(state, size);
      }
    }
  }
  return AllocateFromOverflow(size, alignment);
}

inline void* ArenaAllocatorThreadBound::AllocateFromClass(ArenaClassState& state, uint64 size) {
  // A liveCount below blockCount promises a free block, and the hint promises that none lies
  // before it. Running off the end therefore means that the records disagree with the headers.
  for (uint32 i = state.firstFreeHint; i < state.blockCount; ++i) {
    BlockHeader* header = Header(state, i);
    if (header->sizeInUse != 0) continue;
    state.firstFreeHint = i + 1;
    if (i > state.highestIndexUsed) state.highestIndexUsed = i;
    state.allocationCount += 1;
    state.liveCount += 1;
    if (state.liveCount > state.peakLiveCount) state.peakLiveCount = state.liveCount;
    // A zero-byte block is marked in use all the same, or it would be handed out twice.
    const uint64 marked = size != 0 ? size : 1;
    header->sizeInUse = marked;
    std::memset(header->data, kAllocatedByte, marked);
    return header->data;
  }
  BreakIfDebugged();
  PlatformDebugOutputFormatted(
      u"Thread-bound arena: no free block for %llu bytes among the %u of its class.\n", size,
      state.blockCount);
  GiveUp(u"The thread-bound arena's class records contradict its blocks.\n");
  return nullptr;
}

void* ArenaAllocatorThreadBound::AllocateFromOverflow(uint64 size, uint32 alignment) {
  const uint64 base = reinterpret_cast<uint64>(overflowBase_);
  const uint64 dataAlignment = alignment > kHeaderBytes ? alignment : kHeaderBytes;
  // The data is aligned as an address; its header sits right in front of it.
  const uint64 data = RoundUp(base + overflowUsed_ + kHeaderBytes, dataAlignment);
  // A first block of 5000 bytes gets offset 0 and leaves 5016 bytes used. The next one's data
  // moves from 5032 up to 5040, so its header goes to 5024 and 8 bytes stay unused.
  const uint64 offset = data - kHeaderBytes - base;
  // The first test keeps the subtraction in the second from wrapping. Comparing size with the room
  // left avoids a sum that a huge size would overflow.
  if (offset > kOverflowBytes - kHeaderBytes || size > kOverflowBytes - kHeaderBytes - offset) {
    BreakIfDebugged();
    const uint64 left = offset < kOverflowBytes ? kOverflowBytes - offset : 0;
    PlatformDebugOutputFormatted(
        u"Thread-bound arena: %llu bytes requested, %llu bytes left in the overflow area.\n", size,
        left);
    GiveUp(u"The thread-bound arena's overflow area is full.\n");
    return nullptr;
  }
  auto* header = reinterpret_cast<BlockHeader*>(overflowBase_ + offset);
  header->sizeInUse = size;
  header->data = reinterpret_cast<uint8*>(header) + kHeaderBytes;
  overflowUsed_ = static_cast<uint32>(offset + kHeaderBytes + size);
  PlatformDebugOutputFormatted(
      u"Thread-bound arena: %llu bytes from the overflow area, %u bytes of it used.\n", size,
      overflowUsed_);
  return header->data;
}

void ArenaAllocatorThreadBound::Free(void* block) {
  if (!IsOwnerThread()) {
    ReportWrongThreadUse();
    return;
  }
  // Null, overflow blocks and blocks of the fallback leave here unchanged.
  if (!Contains(block)) return;
  int32 k = 0;
  uint32 index = 0;
  if (!FindClassBlock(block, &k, &index)) {
    BreakIfDebugged();
    return;
  }
  ArenaClassState& state = classes_[k];
  BlockHeader* header = Header(state, index);
  // Freeing a free block again would count its class down a second time.
  if (header->sizeInUse == 0) {
    BreakIfDebugged();
    return;
  }
  // The fill comes before the size is cleared, because sizeInUse is its length.
  std::memset(header->data, kFreedByte, header->sizeInUse);
  header->sizeInUse = 0;
  state.liveCount -= 1;
  // Keeps the hint at or below the lowest free block. Without this, AllocateFromClass would skip
  // the block and could run off the end of its class.
  if (index < state.firstFreeHint) state.firstFreeHint = index;
}

bool ArenaAllocatorThreadBound::IsOwnBlock(const void* block) const {
  int32 k = 0;
  uint32 index = 0;
  return InOverflow(block) || FindClassBlock(block, &k, &index);
}

bool ArenaAllocatorThreadBound::BlockSizeOf(void* block, uint64* outSize) {
  if (Contains(block) && !IsOwnBlock(block)) return false;
  // A live zero-byte class block answers 1, the size it was marked with; a zero-byte overflow
  // block answers 0.
  if (IsOwnBlock(block)) {
    *outSize = reinterpret_cast<BlockHeader*>(static_cast<uint8*>(block) - kHeaderBytes)->sizeInUse;
    return true;
  }
  return block != nullptr && fallback_ != nullptr && fallback_->BlockSizeOf(block, outSize);
}

void* ArenaAllocatorThreadBound::Reallocate(void* block, uint64 newSize, uint32 alignment) {
  if (!IsOwnerThread()) {
    ReportWrongThreadUse();
    return nullptr;
  }
  const uint32 newAlignment = alignment > kHeaderBytes ? alignment : kHeaderBytes;
  if (block == nullptr) return Allocate(newSize, newAlignment);
  if (newSize == 0) {
    Free(block);
    return nullptr;
  }
  uint64 oldSize = 0;
  if (Contains(block) && !IsOwnBlock(block)) {
    BreakIfDebugged();
    return nullptr;
  }
  if (IsOwnBlock(block)) {
    oldSize = static_cast<uint32>(
        reinterpret_cast<BlockHeader*>(static_cast<uint8*>(block) - kHeaderBytes)->sizeInUse);
  } else if (fallback_ == nullptr || !CanMeasureAnyBlock(fallback_)) {
    GiveUp(u"The thread-bound arena cannot reallocate a block of an allocator it does not know.\n");
    return nullptr;
  } else if (!fallback_->BlockSizeOf(block, &oldSize) || oldSize == 0) {
    GiveUp(u"The thread-bound arena cannot tell the size of a block it did not make.\n");
    return nullptr;
  }
  // Moves the data even when the old block could hold newSize, so both blocks exist during the
  // copy.
  void* moved = Allocate(newSize, newAlignment);
  // The caller still holds the old block: it must survive a failed reallocation.
  if (moved == nullptr) return nullptr;
  // Growing 30 bytes to 200 copies 30 and leaves the other 170 as Allocate left them; shrinking
  // copies only newSize.
  std::memcpy(moved, block, newSize < oldSize ? newSize : oldSize);
  if (oldSize > kLargeReallocationBytes) {
    PlatformDebugOutputFormatted(
        u"Thread-bound arena: a block of %llu bytes at %p reallocated to %llu bytes.\n", oldSize,
        block, newSize);
  }
  // Releases class blocks only; a block of the fallback stays with its allocator, and the caller
  // can still free it there.
  Free(block);
  return moved;
}

}  // namespace keel
