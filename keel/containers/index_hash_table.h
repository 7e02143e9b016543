// IndexHashTable: chains of element indices kept in two plain arrays, a power-of-two table of
// chain heads and one link per index, for containers that keep their elements elsewhere.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Until the index has storage, the heads read as empty from a shared static table and no
// index can be linked.
class IndexHashTable {
 public:
  // bucketCount is a power of two of at most 65536.
  explicit IndexHashTable(uint32 bucketCount);
  IndexHashTable(const IndexHashTable&) = delete;
  IndexHashTable& operator=(const IndexHashTable&) = delete;
  ~IndexHashTable();

  uint32 BucketCount() const { return bucketCount_; }
  uint16 HashMask() const { return hashMask_; }
  uint32 IndexSize() const { return indexSize_; }

  // Sets the number of links, keeping those that fit; new links are not initialised. The
  // first use fills every head with -1; 0 releases both arrays.
  void ResizeIndex(uint32 newIndexSize);

  // The first index of the chain of hash, or -1.
  int32 First(uint32 hash) const { return heads_[hash & hashMask_]; }
  // The index after index in its chain, or -1.
  int32 Next(int32 index) const;
  // Puts index at the head of the chain of hash.
  void Add(uint32 hash, int32 index);
  // The mean number of steps a lookup of a stored index takes: over every bucket's chain of
  // length c, the sum of c (c + 1) / 2 divided by the sum of c. Not a number without links.
  float AverageSearchLength() const;

 private:
  uint32 bucketCount_;
  uint16 hashMask_ = 0;
  uint32 indexSize_ = 0;
  int32* heads_;
  int32* nextIndex_ = nullptr;
};

}  // namespace keel
