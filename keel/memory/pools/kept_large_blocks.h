// KeptLargeBlocks: freed large blocks a span engine keeps for reuse, found by reservation size
// (the last freed first) and listed by the state of their pages oldest first, for its budgets
// and its ageing. Not thread-safe: the owner holds the lock of this list around every call.
#pragma once

#include "keel/base/types.h"

namespace keel {

class KeptLargeBlocks {
 public:
  static constexpr uint32 kNone = ~uint32{0};
  // What a kept block's pages are: as the user left them, given back lazily (the kernel may
  // take them), or given back.
  enum class Pages : uint8 { kResident = 0, kLazy = 1, kReleased = 2 };
  static constexpr uint32 kPageStates = 3;

  struct Block {
    uint8* base;
    uint64 usable;  // bytes that may be used without the owner committing them
    uint64 since;   // performance-counter tick at which its pages took their state
    uint32 granules;  // of its reservation
    Pages pages;
  };

  // The bytes Init needs for capacity blocks.
  static uint64 StorageBytes(uint32 capacity);
  // storage holds StorageBytes(capacity) bytes; granuleBytes is the reservation granule.
  void Init(void* storage, uint32 capacity, uint64 granuleBytes);

  uint32 Capacity() const { return capacity_; }
  // Blocks kept, those taken out for a change of their pages included.
  uint32 Count() const { return count_; }
  // Reservation bytes of every block kept (those taken out included), and of the listed blocks
  // whose pages are in a state.
  uint64 AddressBytes() const { return addressBytes_; }
  uint64 Bytes(Pages pages) const { return bytes_[static_cast<uint32>(pages)]; }
  uint64 ReservationBytes(const Block& block) const { return uint64{block.granules} * granuleBytes_; }

  // Keeps a block, the newest of its size and of its state; kNone when every entry is used.
  uint32 Add(const Block& block);
  // The last freed block of exactly these granules, aligned to align, whose usable bytes hold
  // committed (among the first few of its size); kNone when none is.
  uint32 Find(uint32 granules, uint64 committed, uint64 align) const;
  // The oldest listed block whose pages are in that state; kNone when none is.
  uint32 Oldest(Pages pages) const { return lists_[static_cast<uint32>(pages)]; }
  const Block& At(uint32 index) const { return entries_[index].block; }
  // Gives the block up: its entry is free again.
  Block Remove(uint32 index);

  // A block whose pages change outside the lock is taken out of the lists (it still counts in
  // Count and AddressBytes, and nothing finds it), chained to `chain`, and listed again with
  // its new state as the newest of it and the oldest of its size.
  void Detach(uint32 index, uint32* chain);
  uint32 NextDetached(uint32 index) const { return entries_[index].ageNext; }
  void Reattach(uint32 index, Pages pages, uint64 since);
  // A detached block given back to the system: its entry is free again.
  void Drop(uint32 index);

 private:
  struct Entry {
    Block block;
    uint32 binPrev, binNext;  // the circular list of its size, newest first
    uint32 agePrev, ageNext;  // the circular list of its state, oldest first; free entries chain by ageNext
  };
  static constexpr uint32 kExactBins = 64;  // one list a granule count below this, then one a power of two
  static constexpr uint32 kBinCount = kExactBins + 32;
  static constexpr uint32 kFindSteps = 32;
  static uint32 BinOf(uint32 granules);
  // Circular lists: link as the last (or the first) of the list whose first is *head.
  void LinkBin(uint32 index, bool first);
  void UnlinkBin(uint32 index);
  void LinkAge(uint32 index);
  void UnlinkAge(uint32 index);

  Entry* entries_ = nullptr;
  uint32 capacity_ = 0;
  uint32 count_ = 0;
  uint32 free_ = kNone;  // entries given up, chained by ageNext
  uint32 unused_ = 0;    // entries from this one on were never used
  uint64 granuleBytes_ = 65536;
  uint64 addressBytes_ = 0;
  uint64 bytes_[kPageStates] = {};
  uint32 lists_[kPageStates] = {kNone, kNone, kNone};
  uint32 bins_[kBinCount] = {};
};

}  // namespace keel
