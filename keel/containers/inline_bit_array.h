// InlineBitArray: a growable array of bits that keeps its first 32 * N bits inside the object
// and moves to a heap block only when it needs more; the live-slot marks of every slot array.
#pragma once

#include <cstring>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/containers/array_capacity.h"
#include "keel/containers/bit_scan_iterator.h"
#include "keel/containers/bit_words.h"
#include "keel/containers/inline_word_storage.h"

namespace keel {

// The words grow by the policy of array_capacity.h, counted in 32-bit words. Invariant: when
// BitsInUse() is not a multiple of 32 the bits of the last used word at and above it are 0;
// on a word boundary nothing above BitsInUse() is promised to be clear.
template <int32 N = 4>
class InlineBitArray {
  static_assert(N > 0, "the bit array keeps at least one word inline");

 public:
  using Iterator = BitScanIterator<InlineBitArray>;
  static constexpr int32 kInlineBits = 32 * N;
  // The largest bit count: bitsAllocated stays a multiple of 32 within a signed 32-bit value.
  static constexpr int32 kMaxBits = 0x7fffffe0;

  InlineBitArray() = default;
  InlineBitArray(const InlineBitArray& other) { *this = other; }
  // Takes the source's words (copies them when they are inline); the source is left with no
  // bits and no storage (BitsAllocated() 0), so its next growth starts as a first allocation.
  InlineBitArray(InlineBitArray&& other) noexcept { TakeFrom(other); }
  InlineBitArray& operator=(InlineBitArray&& other) noexcept {
    if (this != &other) {
      words_.Release();
      TakeFrom(other);
    }
    return *this;
  }
  // Brings a heap-backed array back to the smallest storage that fits the source.
  InlineBitArray& operator=(const InlineBitArray& source) {
    if (this == &source) return *this;
    Empty(source.bitsInUse_);
    bitsInUse_ = source.bitsInUse_;
    if (bitsInUse_ != 0) {
      std::memcpy(Words(), source.Words(), static_cast<size_t>(WordsForBits(bitsInUse_)) * 4);
    }
    return *this;
  }

  uint32* Words() { return words_.Data(); }
  const uint32* Words() const { return words_.Data(); }
  int32 BitsInUse() const { return bitsInUse_; }
  int32 BitsAllocated() const { return bitsAllocated_; }

  bool Get(int32 index) const {
    CheckIndex(index);
    return (Words()[index >> 5] >> (index & 31)) & 1;
  }
  void Set(int32 index, bool value) {
    CheckIndex(index);
    const uint32 mask = uint32{1} << (index & 31);
    uint32& word = Words()[index >> 5];
    word = value ? (word | mask) : (word & ~mask);
  }

  // Appends n bits; those in newly used words are left unset. Returns the first new index.
  int32 AppendUnset(int32 n) {
    const int32 old = bitsInUse_;
    KEEL_CHECKF(static_cast<uint32>(n) <= static_cast<uint32>(kMaxBits - old),
                "cannot append %d bits to %d", n, old);
    if (n == 0) return old;
    const int32 newCount = old + n;
    // Within the last used word the new bits are already 0 by the invariant.
    if (old != 0 && ((old - 1) >> 5) == ((newCount - 1) >> 5)) {
      bitsInUse_ = newCount;
      return old;
    }
    if (newCount > bitsAllocated_) Grow(old, newCount);
    bitsInUse_ = newCount;
    bit_words::ClearAbove(Words(), newCount);
    return old;
  }

  int32 Add(bool value) {
    const int32 index = AppendUnset(1);
    const uint32 mask = uint32{1} << (index & 31);
    uint32& word = Words()[index >> 5];
    word = value ? (word | mask) : (word & ~mask);
    return index;
  }

  // Appends n clear bits. An empty array is sized exactly, without growth slack; otherwise
  // the words grow by the policy.
  void AppendZeros(int32 n) {
    if (bitsInUse_ != 0) {
      const int32 old = AppendUnset(n);
      SetRange(old, n, false);
      return;
    }
    KEEL_CHECKF(n >= 0 && n <= kMaxBits, "cannot append %d bits", n);
    const int32 words = WordsForBits(n);
    if (words * 32 > bitsAllocated_) {
      bitsAllocated_ = words * 32;
      words_.Resize(0, words);
    }
    bitsInUse_ = n;
    if (words > 0) std::memset(Words(), 0, static_cast<size_t>(words) * 4);
  }

  // Removes [index, index + n), moving the bits behind it down. The storage never shrinks.
  void RemoveAt(int32 index, int32 n) {
    CheckRange(index, n);
    const int32 behind = bitsInUse_ - index - n;
    if (behind > 0) CopyBits(Words(), index, Words(), index + n, static_cast<uint32>(behind));
    bitsInUse_ -= n;
    bit_words::ClearAbove(Words(), bitsInUse_);
    Validate();
  }

  void SetRange(int32 index, int32 n, bool value) {
    CheckRange(index, n);
    if (n == 0) return;
    bit_words::SetRange(Words(), index, n, value);
    Validate();
  }

  // The highest index whose bit equals value, or -1.
  int32 FindLast(bool value) const { return bit_words::FindLast(Words(), bitsInUse_, value); }

  // Empties the array with room for at least bits: a heap-backed array, or one too small,
  // gets exactly max(bits rounded to words, the inline bits).
  void Empty(int32 bits) {
    KEEL_CHECKF(bits >= 0 && bits <= kMaxBits, "bad bit count %d", bits);
    const int32 rounded = WordsForBits(bits) * 32;
    bitsInUse_ = 0;
    if (bitsAllocated_ < rounded || bitsAllocated_ > kInlineBits) {
      bitsAllocated_ = rounded > kInlineBits ? rounded : kInlineBits;
      ResizeStorage(0);
    }
  }

  // Adapts the storage to BitsAllocated(), keeping the words of the first oldBitsInUse bits.
  void ResizeStorage(int32 oldBitsInUse) {
    words_.Resize(WordsForBits(oldBitsInUse), WordsForBits(bitsAllocated_));
    bit_words::ClearAbove(Words(), bitsInUse_);
  }

  void Validate() const {
    KEEL_CHECKF(bitsInUse_ <= bitsAllocated_, "bits in use %d above allocated %d", bitsInUse_,
                bitsAllocated_);
    KEEL_CHECKF(bitsInUse_ >= 0 && bitsAllocated_ >= 0, "negative bit counts %d, %d",
                bitsInUse_, bitsAllocated_);
    KEEL_CHECK_MSG((bitsInUse_ & 31) == 0 ||
                       (Words()[bitsInUse_ >> 5] >> (bitsInUse_ & 31)) == 0,
                   "bits set above the bits in use");
  }

  // Walks the set bits.
  Iterator begin() const { return Iterator(*this, 0); }
  Iterator end() const { return Iterator(*this, bitsInUse_); }

 private:
  void TakeFrom(InlineBitArray& other) {
    words_.TakeFrom(other.words_, WordsForBits(other.bitsInUse_));
    bitsInUse_ = other.bitsInUse_;
    bitsAllocated_ = other.bitsAllocated_;
    other.bitsInUse_ = 0;
    other.bitsAllocated_ = 0;
  }

  [[gnu::noinline]] void Grow(int32 oldBits, int32 newBits) {
    const int64 words = array_capacity::ForGrowth(WordsForBits(newBits), bitsAllocated_ / 32,
                                                  sizeof(uint32), N, kMaxBits / 32);
    bitsAllocated_ = static_cast<int32>(words * 32);
    ResizeStorage(oldBits);
  }

  void CheckIndex(int32 index) const {
    KEEL_CHECKF(static_cast<uint32>(index) < static_cast<uint32>(bitsInUse_),
                "bit %d outside [0, %d)", index, bitsInUse_);
  }
  void CheckRange(int32 index, int32 n) const {
    KEEL_CHECKF(static_cast<uint32>(index) <= static_cast<uint32>(bitsInUse_) &&
                    static_cast<uint32>(n) <= static_cast<uint32>(bitsInUse_ - index),
                "bit range [%d, +%d) outside [0, %d)", index, n, bitsInUse_);
  }

  InlineWordStorage<uint32, N> words_;
  int32 bitsInUse_ = 0;
  int32 bitsAllocated_ = kInlineBits;
};

}  // namespace keel
