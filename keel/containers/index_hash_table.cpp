/*
 * Threads element indices into one singly linked chain per bucket. Add masks the hash to pick a
 * head, and Next follows the links from there. ResizeIndex has to provide storage before the first
 * Add. Growing it later needs no rehash, because the bucket count is fixed.
 */
#include "keel/containers/index_hash_table.h"

#include <cstring>

#include "keel/base/check.h"

namespace keel {
namespace {

// Read through a mask of 0 while no storage exists.
int32 g_emptyHeads[1] = {-1};

}  // namespace

IndexHashTable::IndexHashTable(uint32 bucketCount) : bucketCount_(bucketCount), heads_(g_emptyHeads) {
  KEEL_CHECKF(bucketCount != 0 && bucketCount <= 65536 && (bucketCount & (bucketCount - 1)) == 0,
              "bucket count %u is not a power of two up to 65536", bucketCount);
}

IndexHashTable::~IndexHashTable() { ResizeIndex(0); }

void IndexHashTable::ResizeIndex(uint32 newIndexSize) {
  // Also keeps delete[] below away from the shared static table, since a table without storage
  // returns here on 0.
  if (newIndexSize == indexSize_) return;
  if (newIndexSize == 0) {
    hashMask_ = 0;
    indexSize_ = 0;
    delete[] heads_;
    heads_ = g_emptyHeads;
    delete[] nextIndex_;
    nextIndex_ = nullptr;
    return;
  }
  if (indexSize_ == 0) {
    // The limit of 65536 buckets makes the largest mask 65535, which just fits uint16.
    hashMask_ = static_cast<uint16>(bucketCount_ - 1);
    heads_ = new int32[bucketCount_];
    std::memset(heads_, 0xff, bucketCount_ * sizeof(int32));
  }
  int32* links = new int32[newIndexSize];
  if (nextIndex_ != nullptr) {
    const uint32 kept = newIndexSize < indexSize_ ? newIndexSize : indexSize_;
    std::memcpy(links, nextIndex_, kept * sizeof(int32));
    delete[] nextIndex_;
  }
  nextIndex_ = links;
  indexSize_ = newIndexSize;
}

int32 IndexHashTable::Next(int32 index) const {
  KEEL_CHECKF(static_cast<uint32>(index) < indexSize_, "index %d outside [0, %u)", index,
              indexSize_);
  return nextIndex_[index];
}

float IndexHashTable::AverageSearchLength() const {
  uint64 steps = 0;
  uint64 indices = 0;
  for (uint32 bucket = 0; bucket < bucketCount_; ++bucket) {
    uint64 length = 0;
    for (int32 i = heads_[hashMask_ & static_cast<uint16>(bucket)]; i != -1; i = Next(i)) ++length;
    // Twice the steps, halved after the loop: chains of 3 and 1 give 12 + 2 = 14, then 7 / 4 =
    // 1.75.
    steps += length * (length + 1);
    indices += length;
  }
  return static_cast<float>(steps >> 1) / static_cast<float>(indices);
}

void IndexHashTable::Add(uint32 hash, int32 index) {
  KEEL_CHECKF(static_cast<uint32>(index) < indexSize_, "index %d outside [0, %u)", index,
              indexSize_);
  int32& head = heads_[hash & hashMask_];
  // The index must not be linked already: adding the current head again would link it to itself,
  // and a walk would never end.
  nextIndex_[index] = head;
  head = index;
}

}  // namespace keel
