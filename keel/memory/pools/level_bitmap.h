// LevelBitmap: a 64-way hierarchical bitmap over storage its owner provides, in which the
// lowest available entry is found, taken or searched from a position with one word per level.
#pragma once

#include "keel/base/types.h"

namespace keel {

// A set leaf means "not available"; a set inner bit means its whole child word is set. Leaves
// at or beyond bitCount stay set, so that no search reaches them. Not thread-safe.
class LevelBitmap {
 public:
  static constexpr uint32 kNone = 0xFFFFFFFFu;
  static constexpr uint32 kMaxLevels = 10;

  // Bytes of words a tree of bitCount leaves needs (its leaf level cut to the words in use).
  static uint32 StorageBytesFor(uint32 bitCount);

  // Sets the tree up over words (storageBytes of room): every entry unavailable when
  // fillUnavailable, otherwise every entry available.
  void Init(uint32 bitCount, uint64* words, uint32 storageBytes, bool fillUnavailable);

  // The lowest available leaf, or kNone.
  uint32 FindFirstClear() const;
  // The lowest available leaf at or after start (below bitCount), or kNone.
  uint32 FindFirstClearFrom(uint32 start) const;
  // The lowest available leaf, marked unavailable; kNone when there is none.
  uint32 TakeFirstClear();
  // Marks an available leaf unavailable, and the reverse.
  void SetBit(uint32 index);
  void ClearBit(uint32 index);
  bool IsBitSet(uint32 index) const;
  // Set leaves among the first n.
  uint32 CountSetBits(uint32 n) const;

  uint32 BitCount() const { return bitCount_; }
  uint32 Levels() const { return levels_; }
  uint32 StorageBytes() const { return storageBytes_; }
  uint32 CapacityBits() const { return capacityBits_; }
  const uint64* Words() const { return words_; }

 private:
  uint64 Word(uint32 index) const;
  uint64& WordRef(uint32 index);
  // Climbs from a word that has just become all ones, setting the bits that lead to it.
  void PropagateFull(uint32 word);

  uint64* words_ = nullptr;
  uint32 capacityBits_ = 0;
  uint32 bitCount_ = 0;
  uint32 levels_ = 0;
  uint32 leafStartWord_ = 0;
  uint32 storageBytes_ = 0;
};

}  // namespace keel
