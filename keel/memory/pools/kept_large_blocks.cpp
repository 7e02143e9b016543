#include "keel/memory/pools/kept_large_blocks.h"

#include "keel/base/check.h"

namespace keel {

uint64 KeptLargeBlocks::StorageBytes(uint32 capacity) { return uint64{capacity} * sizeof(Entry); }

void KeptLargeBlocks::Init(void* storage, uint32 capacity, uint64 granuleBytes) {
  KEEL_CHECK_MSG(capacity == 0 || storage != nullptr, "kept large blocks need their storage");
  KEEL_CHECK_MSG(capacity < kNone, "too many kept large blocks");
  entries_ = static_cast<Entry*>(storage);
  capacity_ = capacity;
  granuleBytes_ = granuleBytes;
  count_ = 0;
  addressBytes_ = 0;
  for (uint32 s = 0; s < kPageStates; ++s) {
    bytes_[s] = 0;
    lists_[s] = kNone;
  }
  for (uint32& bin : bins_) bin = kNone;
  // Entries are used in order before any is used again, so that the storage's pages are
  // touched only as far as blocks were kept.
  free_ = kNone;
  unused_ = 0;
}

uint32 KeptLargeBlocks::BinOf(uint32 granules) {
  if (granules < kExactBins) return granules;
  // 64 to 127 granules share the first list past the exact ones, and so on by powers of two.
  const uint32 log = static_cast<uint32>(31 - __builtin_clz(granules));
  return kExactBins + log - 6;
}

namespace {

// An entry's two lists (by size, by age) are circular lists of indices through link fields of
// their own; these link an entry last (or first: it becomes the head) and unlink it.
template <class Entry>
void LinkCircular(Entry* entries, uint32& head, uint32 index, uint32 Entry::*prev, uint32 Entry::*next,
                  bool first) {
  Entry& e = entries[index];
  if (head == KeptLargeBlocks::kNone) {
    e.*prev = e.*next = index;
    head = index;
    return;
  }
  const uint32 last = entries[head].*prev;
  e.*prev = last;
  e.*next = head;
  entries[last].*next = index;
  entries[head].*prev = index;
  if (first) head = index;
}

template <class Entry>
void UnlinkCircular(Entry* entries, uint32& head, uint32 index, uint32 Entry::*prev, uint32 Entry::*next) {
  Entry& e = entries[index];
  if (e.*next == index) {
    head = KeptLargeBlocks::kNone;
    return;
  }
  entries[e.*prev].*next = e.*next;
  entries[e.*next].*prev = e.*prev;
  if (head == index) head = e.*next;
}

}  // namespace

void KeptLargeBlocks::LinkBin(uint32 index, bool first) {
  LinkCircular(entries_, bins_[BinOf(entries_[index].block.granules)], index, &Entry::binPrev, &Entry::binNext,
               first);
}

void KeptLargeBlocks::UnlinkBin(uint32 index) {
  UnlinkCircular(entries_, bins_[BinOf(entries_[index].block.granules)], index, &Entry::binPrev, &Entry::binNext);
}

void KeptLargeBlocks::LinkAge(uint32 index) {
  const Entry& e = entries_[index];
  const uint32 state = static_cast<uint32>(e.block.pages);
  bytes_[state] += ReservationBytes(e.block);
  LinkCircular(entries_, lists_[state], index, &Entry::agePrev, &Entry::ageNext, false);
}

void KeptLargeBlocks::UnlinkAge(uint32 index) {
  const Entry& e = entries_[index];
  const uint32 state = static_cast<uint32>(e.block.pages);
  bytes_[state] -= ReservationBytes(e.block);
  UnlinkCircular(entries_, lists_[state], index, &Entry::agePrev, &Entry::ageNext);
}

uint32 KeptLargeBlocks::Add(const Block& block) {
  KEEL_CHECK_MSG(static_cast<uint32>(block.pages) < kPageStates, "a kept block's pages in no state");
  uint32 index = free_;
  if (index != kNone) {
    free_ = entries_[index].ageNext;
  } else if (unused_ < capacity_) {
    index = unused_++;
  } else {
    return kNone;
  }
  entries_[index].block = block;
  ++count_;
  addressBytes_ += ReservationBytes(block);
  LinkBin(index, true);
  LinkAge(index);
  return index;
}

uint32 KeptLargeBlocks::Find(uint32 granules, uint64 committed, uint64 align) const {
  const uint32 head = bins_[BinOf(granules)];
  if (head == kNone) return kNone;
  uint32 index = head;
  for (uint32 step = 0; step < kFindSteps; ++step) {
    const Block& b = entries_[index].block;
    if (b.granules == granules && b.usable >= committed && reinterpret_cast<uint64>(b.base) % align == 0) {
      return index;
    }
    index = entries_[index].binNext;
    if (index == head) break;
  }
  return kNone;
}

KeptLargeBlocks::Block KeptLargeBlocks::Remove(uint32 index) {
  KEEL_CHECK(index < capacity_);
  UnlinkBin(index);
  UnlinkAge(index);
  const Block block = entries_[index].block;
  Drop(index);
  return block;
}

void KeptLargeBlocks::Detach(uint32 index, uint32* chain) {
  KEEL_CHECK(index < capacity_);
  UnlinkBin(index);
  UnlinkAge(index);
  entries_[index].ageNext = *chain;
  *chain = index;
}

void KeptLargeBlocks::Reattach(uint32 index, Pages pages, uint64 since) {
  KEEL_CHECK(index < capacity_ && static_cast<uint32>(pages) < kPageStates);
  Block& b = entries_[index].block;
  b.pages = pages;
  b.since = since;
  // Its pages went back: a block still as it was is the better one to hand out.
  LinkBin(index, false);
  LinkAge(index);
}

void KeptLargeBlocks::Drop(uint32 index) {
  KEEL_CHECK(index < capacity_ && count_ != 0);
  addressBytes_ -= ReservationBytes(entries_[index].block);
  --count_;
  entries_[index].block = Block{};
  entries_[index].ageNext = free_;
  free_ = index;
}

}  // namespace keel
