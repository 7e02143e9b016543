#include "keel/containers/bit_words.h"

#include <cstdint>
#include <cstring>

namespace keel {
namespace {

// Mask of the bits from bit upwards.
uint32 MaskFrom(uint32 bit) { return ~uint32{0} << bit; }
// Mask of the bits below end; end 0 means the whole word (the range ends on a word boundary).
uint32 MaskBelow(uint32 end) { return end == 0 ? ~uint32{0} : ~uint32{0} >> (32 - end); }

uint32 Merge(uint32 old, uint32 value, uint32 mask) { return (old & ~mask) | (value & mask); }

}  // namespace

void CopyBitsAligned(uint32* destination, const uint32* source, uint32 startBit, uint32 n) {
  if (n == 0) return;
  destination += startBit / 32;
  source += startBit / 32;
  startBit %= 32;
  const uint64 words = (uint64{startBit} + n + 31) / 32;
  const uint32 firstMask = MaskFrom(startBit);
  const uint32 lastMask = MaskBelow(static_cast<uint32>((uint64{startBit} + n) % 32));
  if (words == 1) {
    destination[0] = Merge(destination[0], source[0], firstMask & lastMask);
    return;
  }
  // Both edge words are read before anything is written, and memmove copes with overlap, so
  // the order of the writes does not matter.
  const uint32 first = source[0];
  const uint32 last = source[words - 1];
  if (words > 2) std::memmove(destination + 1, source + 1, (words - 2) * sizeof(uint32));
  destination[0] = Merge(destination[0], first, firstMask);
  destination[words - 1] = Merge(destination[words - 1], last, lastMask);
}

void CopyBits(uint32* destination, int32 destinationBit, const uint32* source, int32 sourceBit,
              uint32 n) {
  if (n == 0) return;
  NormalizeBitReference(destination, destinationBit);
  NormalizeBitReference(source, sourceBit);
  if (destinationBit == sourceBit) {
    CopyBitsAligned(destination, source, static_cast<uint32>(sourceBit), n);
    return;
  }
  const uint64 destinationWords = (uint64(destinationBit) + n + 31) / 32;
  const int64 sourceWords = static_cast<int64>((uint64(sourceBit) + n + 31) / 32);
  // Destination word k takes the source bits from 32k + delta on: the upper part of one
  // source word and the lower part of the next.
  const int32 delta = sourceBit - destinationBit;
  const int64 firstSourceWord = delta > 0 ? 0 : -1;
  const uint32 shift = static_cast<uint32>(delta > 0 ? delta : delta + 32);
  auto load = [&](int64 i) -> uint32 { return i >= 0 && i < sourceWords ? source[i] : 0; };
  const uint32 firstMask = MaskFrom(static_cast<uint32>(destinationBit));
  const uint32 lastMask = MaskBelow(static_cast<uint32>((uint64(destinationBit) + n) % 32));
  auto store = [&](uint64 k) {
    const int64 i = static_cast<int64>(k) + firstSourceWord;
    const uint32 value = (load(i) >> shift) | (load(i + 1) << (32 - shift));
    uint32 mask = ~uint32{0};
    if (k == 0) mask &= firstMask;
    if (k == destinationWords - 1) mask &= lastMask;
    destination[k] = Merge(destination[k], value, mask);
  };
  // Every destination word reads only source bits on the side the copy comes from, so copying
  // away from that side never overwrites a bit that is still to be read.
  const uint64 sourceAddress = reinterpret_cast<uintptr_t>(source) * 8 + uint64(sourceBit);
  const uint64 destinationAddress =
      reinterpret_cast<uintptr_t>(destination) * 8 + uint64(destinationBit);
  if (sourceAddress < destinationAddress) {
    for (uint64 k = destinationWords; k-- > 0;) store(k);
  } else {
    for (uint64 k = 0; k < destinationWords; ++k) store(k);
  }
}

namespace bit_words {

void SetRange(uint32* words, int32 index, int32 n, bool value) {
  if (n <= 0) return;
  const int32 end = index + n;
  const int32 first = index >> 5;
  const int32 last = (end - 1) >> 5;
  const uint32 fill = value ? ~uint32{0} : 0;
  const uint32 firstMask = MaskFrom(static_cast<uint32>(index & 31));
  const uint32 lastMask = MaskBelow(static_cast<uint32>(end & 31));
  if (first == last) {
    words[first] = Merge(words[first], fill, firstMask & lastMask);
    return;
  }
  words[first] = Merge(words[first], fill, firstMask);
  if (last - first > 1) {
    std::memset(words + first + 1, value ? 0xff : 0, static_cast<size_t>(last - first - 1) * 4);
  }
  words[last] = Merge(words[last], fill, lastMask);
}

int32 FindLast(const uint32* words, int32 bitsInUse, bool value) {
  if (bitsInUse <= 0) return -1;
  const int32 lastWord = (bitsInUse - 1) >> 5;
  const uint32 tailMask = MaskBelow(static_cast<uint32>(bitsInUse & 31));
  for (int32 w = lastWord; w >= 0; --w) {
    uint32 bits = value ? words[w] : ~words[w];
    if (w == lastWord) bits &= tailMask;
    if (bits != 0) return w * 32 + 31 - __builtin_clz(bits);
  }
  return -1;
}

}  // namespace bit_words
}  // namespace keel
