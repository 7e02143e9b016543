// Operations on runs of bits in arrays of 32-bit words, independent of any container: bit-range
// copies at any positions (overlapping ranges included), range fills, searches and tail masks.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Bit i of a word array is bit (i mod 32) of word i / 32.
inline constexpr int32 WordsForBits(int32 bits) { return static_cast<int32>((int64{bits} + 31) >> 5); }

// Brings a (word pointer, bit offset) pair to an offset in [0, 32), moving the pointer by
// whole words (backwards for a negative offset).
template <typename Word>
void NormalizeBitReference(Word*& word, int32& bit) {
  if (bit < 0 || bit >= 32) {
    word += bit / 32;
    bit -= 32 * (bit / 32);
    if (bit < 0) {
      word -= 1;
      bit += 32;
    }
  }
}

// Copies n bits from source at sourceBit to destination at destinationBit. The bits of the
// destination words outside the range keep their values; overlapping ranges are copied as if
// through a temporary. Only words that hold bits of either range are read or written.
void CopyBits(uint32* destination, int32 destinationBit, const uint32* source, int32 sourceBit,
              uint32 n);
// The case of equal bit positions in both word arrays.
void CopyBitsAligned(uint32* destination, const uint32* source, uint32 startBit, uint32 n);

namespace bit_words {

// Sets or clears [index, index + n); whole words with one fill.
void SetRange(uint32* words, int32 index, int32 n, bool value);
// The index of the highest bit below bitsInUse equal to value, or -1.
int32 FindLast(const uint32* words, int32 bitsInUse, bool value);
// Clears the bits at and above bitsInUse in the last used word (nothing on a word boundary).
inline void ClearAbove(uint32* words, int32 bitsInUse) {
  const int32 used = bitsInUse & 31;
  if (used != 0) words[bitsInUse >> 5] &= (uint32{1} << used) - 1;
}

}  // namespace bit_words
}  // namespace keel
