/*
 * Keeps a tree of 64-bit words in one array, root first, so that parent and child words are found
 * by arithmetic alone. A search goes down from the root, or from a given leaf up and then down,
 * reading at most one word a level each way. Setting a leaf climbs while words become full and
 * clearing one climbs while words had been full, which keeps the inner bits exact. Init must come
 * first: the other methods check their word indexes against the size it sets.
 */
#include "keel/memory/pools/level_bitmap.h"

#include <cstring>

#include "keel/base/check.h"

namespace keel {
namespace {

constexpr uint64 kAllOnes = ~uint64{0};

// Word index at which level k starts: (64^k - 1) / 63.
uint64 LevelStart(uint32 level) {
  uint64 start = 0;
  // Sums 1 + 64 + 64^2 and so on: levels 0 to 3 start at words 0, 1, 65 and 4161.
  for (uint32 k = 0; k < level; ++k) start = start * 64 + 1;
  return start;
}

struct Shape {
  uint32 levels;
  uint64 capacity;
  uint64 leafStart;
  uint64 bytes;
};

// Levels are added while the capacity is below bitCount; the leaf level is then cut to the
// words in use. Sizes are figured in 64 bits and checked against 32 at the end.
Shape ShapeFor(uint32 bitCount) {
  Shape shape{1, 64, 0, 8};
  uint64 leafWords = 1;
  // For 4097 leaves the loop runs twice: the capacity goes from 64 to 4096 to 262,144, the leaves
  // start at word 65 and a full tree takes 33,288 bytes. The cut below drops 4031 unused leaf
  // words, which leaves 1040 bytes. A 32-bit count stops at six levels, as 64^6 is above 2^32.
  while (shape.capacity < bitCount) {
    KEEL_CHECK_MSG(shape.levels < LevelBitmap::kMaxLevels, "a level bitmap has ten levels at most");
    shape.leafStart = shape.bytes / 8;
    leafWords *= 64;
    shape.bytes += leafWords * 8;
    shape.capacity *= 64;
    ++shape.levels;
  }
  const uint64 leafBits = leafWords * 64;
  // The division rounds down, so a partly used last leaf word stays. Inner levels keep their full
  // width, because the child arithmetic counts on it.
  shape.bytes -= ((leafBits - bitCount) / 64) * 8;
  return shape;
}

}  // namespace

uint32 LevelBitmap::StorageBytesFor(uint32 bitCount) {
  const uint64 bytes = ShapeFor(bitCount).bytes;
  KEEL_CHECK(bytes <= 0xFFFFFFFFull);
  return static_cast<uint32>(bytes);
}

uint64 LevelBitmap::Word(uint32 index) const {
  KEEL_CHECK_MSG(index < storageBytes_ / 8, "a level bitmap word outside its storage");
  return words_[index];
}

uint64& LevelBitmap::WordRef(uint32 index) {
  KEEL_CHECK_MSG(index < storageBytes_ / 8, "a level bitmap word outside its storage");
  return words_[index];
}

void LevelBitmap::Init(uint32 bitCount, uint64* words, uint32 storageBytes, bool fillUnavailable) {
  const Shape shape = ShapeFor(bitCount);
  KEEL_CHECK_MSG(words != nullptr, "a level bitmap needs storage");
  KEEL_CHECK_MSG(shape.bytes <= storageBytes, "a level bitmap's storage is too small");
  words_ = words;
  bitCount_ = bitCount;
  levels_ = shape.levels;
  // Above 2^30 entries the capacity is 64^6, which 32 bits cannot hold, so the largest 32-bit
  // value stands in.
  capacityBits_ = static_cast<uint32>(shape.capacity > 0xFFFFFFFFull ? 0xFFFFFFFFull : shape.capacity);
  leafStartWord_ = static_cast<uint32>(shape.leafStart);
  storageBytes_ = static_cast<uint32>(shape.bytes);
  if (fillUnavailable) {
    // All ones is already a consistent tree: with the leaves taken, the inner bits that stand for
    // full words must be set too.
    std::memset(words_, 0xFF, storageBytes_);
    return;
  }
  std::memset(words_, 0, storageBytes_);
  // Mark what does not exist, from the level above the leaves up to the root: at a level whose
  // bits each cover `cover` leaves, bits at and beyond ceil(bitCount / cover) are set.
  uint64 cover = 64;
  for (int32 level = static_cast<int32>(levels_) - 2; level >= 0; --level, cover *= 64) {
    const uint64 start = LevelStart(static_cast<uint32>(level));
    const uint64 wordsAtLevel = LevelStart(static_cast<uint32>(level) + 1) - start;
    const uint64 usedBits = (uint64{bitCount} + cover - 1) / cover;
    // For 65 leaves each root bit covers 64 of them, so usedBits is 2 and the root gets all but
    // its two lowest bits. Without these marks a search could step down to a child word beyond the
    // storage.
    for (uint64 w = usedBits / 64; w < wordsAtLevel; ++w) {
      const uint64 first = w * 64;
      uint64 mask = kAllOnes;
      if (first < usedBits) mask = kAllOnes << (usedBits - first);
      words_[start + w] |= mask;
    }
  }
  // With a multiple of 64 the last leaf word is wholly used and the next one lies outside the
  // storage, so nothing may be written.
  if (bitCount % 64 != 0) {
    words_[leafStartWord_ + bitCount / 64] |= kAllOnes << (bitCount % 64);
  }
}

uint32 LevelBitmap::FindFirstClear() const {
  if (Word(0) == kAllOnes) return kNone;
  uint64 index = 0;
  uint32 word = 0;
  for (uint32 level = 0;; ++level) {
    const uint64 bits = Word(word);
    KEEL_CHECK_MSG(bits != kAllOnes, "a full word below a clear bit of a level bitmap");
    const uint32 bit = static_cast<uint32>(__builtin_ctzll(~bits));
    index = index * 64 + bit;
    if (level + 1 == levels_) break;
    // The children of word w are words w * 64 + 1 to w * 64 + 64. In a three-level tree leaf 300
    // is reached through words 0, 1 and 69, and is bit 44 of the last.
    word = word * 64 + 1 + bit;
  }
  return static_cast<uint32>(index);
}

uint32 LevelBitmap::FindFirstClearFrom(uint32 start) const {
  if (Word(0) == kAllOnes) return kNone;
  KEEL_CHECK_MSG(start < bitCount_, "a level bitmap search from beyond its entries");
  uint32 word = leafStartWord_ + start / 64;
  uint32 bit = start % 64;
  uint64 bits = Word(word);
  if ((bits >> bit & 1) == 0) return start;
  // Climb while everything at and before the bit that leads here is taken.
  uint32 level = levels_ - 1;
  uint64 index = start / 64;  // index of `word` within its level
  for (;;) {
    // Clear bits at or before `bit` are masked out as well: in the leaf word they lie before
    // start, and higher up they lead to subtrees before start or to the one just searched.
    const uint64 masked = bit == 63 ? kAllOnes : bits | (kAllOnes >> (63 - bit));
    if (masked != kAllOnes) {
      const uint32 found = static_cast<uint32>(__builtin_ctzll(~masked));
      index = index * 64 + found;
      word = word * 64 + 1 + found;
      break;
    }
    if (level == 0) return kNone;
    bit = static_cast<uint32>((word - 1) % 64);
    word = (word - 1) / 64;
    index /= 64;
    --level;
    bits = Word(word);
  }
  // Descend from the clear bit found, taking the lowest clear bit of each word.
  for (++level; level < levels_; ++level) {
    const uint64 down = Word(word);
    KEEL_CHECK_MSG(down != kAllOnes, "a full word below a clear bit of a level bitmap");
    const uint32 found = static_cast<uint32>(__builtin_ctzll(~down));
    index = index * 64 + found;
    word = word * 64 + 1 + found;
  }
  KEEL_CHECK(index < bitCount_);
  return static_cast<uint32>(index);
}

void LevelBitmap::PropagateFull(uint32 word) {
  // The parent changes only when its child becomes full, so the climb ends at the first word that
  // still has a clear bit.
  while (word > 0 && Word(word) == kAllOnes) {
    const uint32 parent = (word - 1) / 64;
    const uint64 bit = uint64{1} << ((word - 1) % 64);
    uint64& bits = WordRef(parent);
    KEEL_CHECK_MSG((bits & bit) == 0, "a level bitmap parent bit already set");
    bits |= bit;
    word = parent;
  }
}

uint32 LevelBitmap::TakeFirstClear() {
  const uint32 index = FindFirstClear();
  if (index == kNone) return kNone;
  SetBit(index);
  return index;
}

void LevelBitmap::SetBit(uint32 index) {
  KEEL_CHECK_MSG(index < bitCount_, "a level bitmap entry beyond its count");
  const uint32 word = leafStartWord_ + index / 64;
  const uint64 bit = uint64{1} << (index % 64);
  uint64& bits = WordRef(word);
  KEEL_CHECK_MSG((bits & bit) == 0, "setting a level bitmap entry that is set");
  bits |= bit;
  PropagateFull(word);
}

void LevelBitmap::ClearBit(uint32 index) {
  KEEL_CHECK_MSG(index < bitCount_, "a level bitmap entry beyond its count");
  uint32 word = leafStartWord_ + index / 64;
  uint64 bit = uint64{1} << (index % 64);
  uint64* bits = &WordRef(word);
  KEEL_CHECK_MSG((*bits & bit) != 0, "clearing a level bitmap entry that is clear");
  for (;;) {
    // Read before the bit goes: only a full word has its bit set in the parent, so only then must
    // the climb go on.
    const bool wasFull = *bits == kAllOnes;
    *bits &= ~bit;
    if (!wasFull || word == 0) return;
    bit = uint64{1} << ((word - 1) % 64);
    word = (word - 1) / 64;
    bits = &WordRef(word);
  }
}

bool LevelBitmap::IsBitSet(uint32 index) const {
  KEEL_CHECK_MSG(index < bitCount_, "a level bitmap entry beyond its count");
  return (Word(leafStartWord_ + index / 64) >> (index % 64) & 1) != 0;
}

uint32 LevelBitmap::CountSetBits(uint32 n) const {
  KEEL_CHECK(n <= bitCount_);
  uint32 total = 0;
  const uint32 whole = n / 64;
  for (uint32 w = 0; w < whole; ++w) total += static_cast<uint32>(__builtin_popcountll(Word(leafStartWord_ + w)));
  // A multiple of 64 has no partial word, and at n == bitCount_ reading one could fall outside the
  // storage and fail the check in Word.
  if (n % 64 != 0) {
    const uint64 mask = (uint64{1} << (n % 64)) - 1;
    total += static_cast<uint32>(__builtin_popcountll(Word(leafStartWord_ + whole) & mask));
  }
  return total;
}

}  // namespace keel
