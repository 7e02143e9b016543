// BitScanIterator: walks the set bits of a bit array in ascending order, skipping empty words
// with one test each. Every slot-array and hash-container walk finds its elements through it.
#pragma once

#include "keel/base/check.h"
#include "keel/base/types.h"

namespace keel {

// BitArray provides Words() and BitsInUse() (InlineBitArray). The iterator is valid while
// its position is below BitsInUse(); the end position equals BitsInUse(). Bits at or above
// BitsInUse() are never visited, even when stale ones are set.
template <typename BitArray>
class BitScanIterator {
 public:
  BitScanIterator(const BitArray& array, int32 startIndex)
      : wordIndex_(startIndex >> 5),
        currentBit_(uint32{1} << (startIndex & 31)),
        array_(&array),
        pendingBits_(~uint32{0} << (startIndex & 31)),
        bitPosition_(startIndex),
        wordFirstBit_(startIndex & ~31) {
    // A start beyond the bits in use would read words the array does not have.
    KEEL_CHECKF(startIndex >= 0 && startIndex <= array.BitsInUse(),
                "bit scan start %d outside [0, %d]", startIndex, array.BitsInUse());
    if (startIndex != array.BitsInUse()) Advance();
  }

  int32 operator*() const { return bitPosition_; }
  int32 BitPosition() const { return bitPosition_; }

  // Steps to the next set bit.
  BitScanIterator& operator++() {
    pendingBits_ &= ~currentBit_;
    Advance();
    return *this;
  }

  bool operator==(const BitScanIterator& other) const { return bitPosition_ == other.bitPosition_; }

  // Finds the first set bit at or after the current word's pending bits.
  void Advance() {
    const uint32* words = array_->Words();
    const int32 bitsInUse = array_->BitsInUse();
    const int32 lastWord = (bitsInUse - 1) / 32;
    uint32 word = words[wordIndex_] & pendingBits_;
    while (word == 0) {
      wordFirstBit_ += 32;
      ++wordIndex_;
      if (wordIndex_ > lastWord) {
        bitPosition_ = bitsInUse;
        return;
      }
      word = words[wordIndex_];
      pendingBits_ = ~uint32{0};
    }
    currentBit_ = word & (~word + 1);
    const int32 position = wordFirstBit_ + __builtin_ctz(word);
    bitPosition_ = position < bitsInUse ? position : bitsInUse;
  }

 private:
  int32 wordIndex_;
  uint32 currentBit_;
  const BitArray* array_;
  uint32 pendingBits_;
  int32 bitPosition_;
  int32 wordFirstBit_;
};

}  // namespace keel
