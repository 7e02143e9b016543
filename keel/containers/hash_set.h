// HashSet: elements with stable integer ids in a SlotArray, found by key through a chained
// hash index kept beside them. HashMap (hash_map.h) is a HashSet of key-value pairs.
#pragma once

#include <bit>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/inline_word_storage.h"
#include "keel/containers/key_rules.h"
#include "keel/containers/slot_array.h"

namespace keel {

namespace internal {

// The smallest power of two not below value (value >= 1), at most 2^30. Every add asks it (to
// see whether the buckets must grow), so it is one bit scan and no loop.
constexpr int32 PowerOfTwoAtLeast(uint32 value) {
  constexpr uint32 kLargest = uint32{1} << 30;
  return static_cast<int32>(value >= kLargest ? kLargest : std::bit_ceil(value));
}

}  // namespace internal

// The bucket count for n live elements: 1 below 4 elements, else the smallest power of two
// not below floor(n / 2) + 8 (4-17 elements give 16, 18-49 give 32, 50-113 give 64, ...),
// so chains hold about two elements on average.
constexpr int32 DesiredBuckets(int32 n) {
  if (n < 4) return 1;
  return internal::PowerOfTwoAtLeast(static_cast<uint32>(n / 2) + 8);
}

// Where a set keeps its storage: InlineSlots elements, InlineBitWords words of live-slot bits
// and InlineBuckets bucket heads inside the object before they spill to the heap. A form with
// more than one inline bucket never goes below them: it wants the larger of InlineBuckets and
// the smallest power of two not below floor(n / 2).
// FilterMinBuckets: from how many buckets on a set under rules whose matching keys hash alike
// keeps a bucket filter. Below 64Ki buckets the set sits in the caches, where a walk costs less
// than reading the filter would add to every hit.
template <int32 InlineSlots, int32 InlineBitWords, int32 InlineBuckets, int32 FilterMinBuckets = 65536>
struct HashStorage {
  static_assert(InlineBuckets >= 1 && (InlineBuckets & (InlineBuckets - 1)) == 0,
                "the inline bucket count is a power of two");
  static_assert(InlineBuckets < FilterMinBuckets, "the filter lives in a heap block");
  static constexpr int32 kInlineSlots = InlineSlots;
  static constexpr int32 kInlineBitWords = InlineBitWords;
  static constexpr int32 kInlineBuckets = InlineBuckets;
  static constexpr int32 kFilterMinBuckets = FilterMinBuckets;

  static constexpr int32 DesiredBuckets(int32 n) {
    if constexpr (InlineBuckets == 1) {
      return keel::DesiredBuckets(n);
    } else {
      const int32 half = n > 1 ? n / 2 : 1;
      const int32 power = internal::PowerOfTwoAtLeast(static_cast<uint32>(half));
      return power > InlineBuckets ? power : InlineBuckets;
    }
  }
};

// Elements on the heap, 128 live-slot bits and one bucket inline: every set of the library.
using DefaultHashStorage = HashStorage<0, 4, 1>;
// The first 64 elements, 64 bits and 32 buckets inline: the containers' self-test sets.
using SelfTestHashStorage = HashStorage<64, 2, 32>;
// 256 elements, 256 bits and 128 buckets inline: the thread registry, which must not allocate
// for its first threads.
using ThreadRegistryHashStorage = HashStorage<256, 8, 128>;

// A stored element with its chain links; a free slot reuses the first 8 bytes for the free list.
template <typename T>
struct HashedElement {
  T value;
  int32 nextInBucket;  // next element id in the same bucket, -1 ends the chain
  int32 bucketIndex;   // the bucket the element was linked into
};

// Selects the key of an element: for a plain set the element is the key.
struct ElementIsKey {
  template <typename T>
  static const T& Get(const T& element) {
    return element;
  }
};

namespace internal {
template <typename T, typename... Args>
void ConstructElement(void* where, Args&&... args) {
  if constexpr (std::is_aggregate_v<T>) {
    ::new (where) T{std::forward<Args>(args)...};
  } else {
    ::new (where) T(std::forward<Args>(args)...);
  }
}
}  // namespace internal

// Semantics worth knowing:
// - An element's id is its slot index. It stays valid across adds and removes of other
//   elements, until the element is removed or Compact/CompactOrdered renumbers the set; a
//   removed element's slot is reused by the next add (the most recently freed first).
// - Add of a key that matches a stored one replaces the stored element (its key takes the new
//   spelling, for keys compared without case) and keeps its id; the slot taken for the new
//   element goes back to the free list. AddNew never looks for a match (multisets).
// - Chains list the most recently linked element first, so in a multiset Remove(key) removes
//   the newest of several matching elements; RemoveAll removes them all.
// - The bucket count grows when elements are added and is recomputed by Reserve, Clear with
//   an expected count, Shrink, copying and moving; removal never changes it.
// - Under rules whose matching keys hash alike (MatchingKeysHashAlike), a set of at least
//   kFilterMinBuckets buckets keeps 32 filter bits beside each bucket head: linking a key sets
//   the bit its hash picks, so a find or add whose bit is clear knows the key is absent without
//   walking the chain. A removal clears a bucket's bits only when it empties the chain; a
//   rehash rebuilds them all.
// - Elements are relocated by raw byte copies (see slot_array.h). A set takes no locks.
// - An element passed to an add must not live inside this set: taking a slot can move the
//   storage under it (a checked error). HashMap's adds copy such a key or value out first.
//
// Rules: static uint32 Hash(const Key&) and static bool Matches(const Key&, const Key&); a hash
// handed to a ByHash operation must be Rules::Hash of the key. KeyOf::Get(element) gives an
// element's key.
template <typename T, typename Rules = KeyRules<T>, typename Storage = DefaultHashStorage,
          typename KeyOf = ElementIsKey>
class HashSet {
 public:
  using ElementType = T;
  using KeyType = std::remove_cv_t<std::remove_reference_t<decltype(KeyOf::Get(std::declval<const T&>()))>>;
  using Element = HashedElement<T>;
  using Slots = SlotArray<Element, Storage::kInlineSlots, Storage::kInlineBitWords>;

  // Whether the set may keep a bucket filter, and from how many buckets on; smaller sets keep 4
  // bytes a bucket.
  static constexpr bool kFiltered = MatchingKeysHashAlike<Rules>;
  static constexpr int32 kFilterMinBuckets = Storage::kFilterMinBuckets;

 private:
  template <typename Owner, typename Value, typename SlotIterator>
  class BasicIterator {
   public:
    explicit BasicIterator(SlotIterator it) : it_(it) {}
    Value& operator*() const { return it_->value; }
    Value* operator->() const { return &it_->value; }
    int32 Id() const { return it_.Index(); }
    BasicIterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator==(const BasicIterator& other) const { return it_ == other.it_; }

   private:
    SlotIterator it_;
  };

 public:
  // Walk the live elements in ascending id order; adding or removing during a walk is
  // reported (a non-fatal check).
  using Iterator = BasicIterator<HashSet, T, typename Slots::Iterator>;
  using ConstIterator = BasicIterator<const HashSet, const T, typename Slots::ConstIterator>;

  HashSet() = default;
  // A copy has the source's ids, holes, free list and buckets: nothing is rehashed, so the
  // next add lands in the same slot in both.
  HashSet(const HashSet& other) { CopyFrom(other); }
  HashSet& operator=(const HashSet& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }
  // The source is left empty and usable.
  HashSet(HashSet&& other) noexcept { MoveFrom(other); }
  HashSet& operator=(HashSet&& other) noexcept {
    if (this != &other) MoveFrom(other);
    return *this;
  }
  ~HashSet() = default;  // buckets go first, then the elements (declaration order)

  int32 Count() const { return elements_.LiveCount(); }
  bool IsEmpty() const { return elements_.LiveCount() == 0; }
  int32 BucketCount() const { return bucketCount_; }
  // The bytes of the bucket block: 4 a bucket, 8 while the set keeps a filter.
  int64 BucketBytes() const { return BucketWords(bucketCount_) * int64{sizeof(int32)}; }
  bool HasBucketFilter() const { return HasFilter(bucketCount_); }
  // The filter bit (0 to 31) that a key of this hash sets: the top bits of a multiplicative mix
  // of the hash, which the bucket index (the hash's low bits) does not decide.
  static uint32 FilterBitOf(uint32 keyHash) { return (keyHash * 0x9E3779B1u) >> 27; }
  const Slots& GetSlots() const { return elements_; }
  // The id of the first element in a bucket's chain (-1 for none), for checks that walk the
  // chains through the elements' nextInBucket.
  int32 FirstInBucket(int32 bucket) const {
    KEEL_CHECKF(bucket >= 0 && bucket < bucketCount_, "bucket %d of %d", bucket, bucketCount_);
    return *HeadLink(bucket);
  }

  bool IsValidId(int32 id) const {
    return static_cast<uint32>(id) < static_cast<uint32>(elements_.SlotCount()) && elements_.IsLive(id);
  }
  // The element of a live id (checked).
  T& operator[](int32 id) { return elements_[id].value; }
  const T& operator[](int32 id) const { return elements_[id].value; }

  Iterator begin() { return Iterator(elements_.begin()); }
  Iterator end() { return Iterator(elements_.end()); }
  ConstIterator begin() const { return ConstIterator(elements_.begin()); }
  ConstIterator end() const { return ConstIterator(elements_.end()); }

  // Adds the element, or replaces the stored one whose key matches; returns its id.
  template <typename Arg>
  int32 Add(Arg&& element, bool* alreadyPresent = nullptr) {
    auto [id, placed] = Place(std::forward<Arg>(element));
    return LinkOrReplace(HashOf(placed->value), placed, id, alreadyPresent);
  }
  template <typename Arg>
  int32 AddByHash(uint32 keyHash, Arg&& element, bool* alreadyPresent = nullptr) {
    auto [id, placed] = Place(std::forward<Arg>(element));
    return LinkOrReplace(keyHash, placed, id, alreadyPresent);
  }
  // Adds without looking for a matching key, so several elements may share one (multisets).
  template <typename Arg>
  int32 AddNew(Arg&& element) {
    auto [id, placed] = Place(std::forward<Arg>(element));
    return LinkNew(HashOf(placed->value), placed, id);
  }
  template <typename Arg>
  int32 AddNewByHash(uint32 keyHash, Arg&& element) {
    auto [id, placed] = Place(std::forward<Arg>(element));
    return LinkNew(keyHash, placed, id);
  }

  // The id of the first element along the key's chain whose key matches, or -1.
  int32 LookupId(const KeyType& key) const { return LookupIdByHash(Rules::Hash(key), key); }
  int32 LookupIdByHash(uint32 keyHash, const KeyType& key) const {
    // A set below the filter's size runs the plain walk, with nothing of the filter's in its
    // loop: a small set's finds are bound by their instructions.
    if (KEEL_UNLIKELY(HasFilter(bucketCount_))) return LookupFilteredId(keyHash, key);
    if (elements_.LiveCount() == 0) return -1;
    return WalkFrom(buckets_.Data()[keyHash & BucketMask()], key);
  }
  // The chain's head is compared before the filter is read: a hit is most often the head, and
  // then costs what it costs without a filter. A key the head does not match asks the filter
  // (beside the head, in its cache line) whether the rest of the chain can hold it. An empty
  // set's heads are all -1, so it needs no live-count test.
  int32 LookupFilteredId(uint32 keyHash, const KeyType& key) const {
    const int32* head = buckets_.Heap() + 2 * size_t{keyHash & BucketMask()};
    const int32 id = *head;
    if (id == -1) return -1;
    const Element* element = At(id);
    if (Rules::Matches(KeyOf::Get(element->value), key)) return id;
    return FilterAdmits(head, keyHash) ? WalkFrom(element->nextInBucket, key) : -1;
  }
  int32 WalkFrom(int32 id, const KeyType& key) const {
    while (id != -1) {
      const Element* element = At(id);
      if (Rules::Matches(KeyOf::Get(element->value), key)) return id;
      id = element->nextInBucket;
    }
    return -1;
  }
  bool Contains(const KeyType& key) const { return LookupId(key) != -1; }
  bool ContainsByHash(uint32 keyHash, const KeyType& key) const {
    return LookupIdByHash(keyHash, key) != -1;
  }

  // Removes the first matching element along the key's chain (one, also in a multiset);
  // returns 1, or 0 when none matches.
  int32 Remove(const KeyType& key) {
    if (elements_.LiveCount() == 0) return 0;
    const uint32 keyHash = Rules::Hash(key);
    const int32 bucket = BucketOf(keyHash);
    if (RuledOut(bucket, keyHash)) return 0;
    int32* link = HeadLink(bucket);
    for (int32 id = *link; id != -1; id = *link) {
      Element* element = At(id);
      if (Rules::Matches(KeyOf::Get(element->value), key)) {
        *link = element->nextInBucket;
        ForgetIfEmptied(bucket);
        DestroyAndRelease(id, element);
        return 1;
      }
      link = &element->nextInBucket;
    }
    return 0;
  }

  // Removes every matching element; returns how many. The key may be one of the elements'
  // own (map.RemoveAll(cursor.Key())): that element is unlinked with the others but destroyed
  // only after the walk, which compares against its key to the end.
  int32 RemoveAll(const KeyType& key) {
    if (elements_.LiveCount() == 0) return 0;
    const uint32 keyHash = Rules::Hash(key);
    const int32 bucket = BucketOf(keyHash);
    if (RuledOut(bucket, keyHash)) return 0;
    int32 removed = 0;
    int32 holderId = -1;
    int32* link = HeadLink(bucket);
    for (int32 id = *link; id != -1; id = *link) {
      Element* element = At(id);
      if (Rules::Matches(KeyOf::Get(element->value), key)) {
        *link = element->nextInBucket;  // the walk goes on at the same link
        if (HoldsObject(element, &key)) {
          holderId = id;
        } else {
          DestroyAndRelease(id, element);
        }
        ++removed;
      } else {
        link = &element->nextInBucket;
      }
    }
    ForgetIfEmptied(bucket);
    if (holderId != -1) DestroyAndRelease(holderId, At(holderId));
    return removed;
  }

  // Removes the element of a live id (checked).
  void RemoveById(int32 id) {
    KEEL_CHECKF(IsValidId(id), "removing element %d, which is not live", id);
    Element* element = At(id);
    const int32 bucket = element->bucketIndex & (bucketCount_ - 1);
    int32* link = HeadLink(bucket);
    while (*link != id) {
      KEEL_CHECKF(*link != -1, "element %d is missing from its chain", id);
      link = &At(*link)->nextInBucket;
    }
    *link = element->nextInBucket;
    ForgetIfEmptied(bucket);
    DestroyAndRelease(id, element);
  }

  // Makes room for count elements without further growth of slots or buckets.
  void Reserve(int32 count) {
    if (elements_.LiveCount() >= count) return;
    elements_.Reserve(count);
    const int32 desired = Storage::DesiredBuckets(count);
    if (bucketCount_ == 0 || bucketCount_ < desired) {
      bucketCount_ = desired;
      Rehash();
    }
  }

  // Sets the bucket count for expectedCount elements when it is too small (or, with
  // allowShrink, too large); returns whether the buckets were rebuilt.
  bool ReserveBuckets(int32 expectedCount, bool allowShrink) {
    if (expectedCount <= 0) return false;
    const int32 desired = Storage::DesiredBuckets(expectedCount);
    if (bucketCount_ != 0 && bucketCount_ >= desired && (desired >= bucketCount_ || !allowShrink)) {
      return false;
    }
    bucketCount_ = desired;
    Rehash();
    return true;
  }

  // Rebuilds every chain (and the filter) from the keys; afterwards each chain lists its
  // elements in descending id order.
  void Rehash() {
    buckets_.Release();
    if (bucketCount_ == 0) return;
    buckets_.Resize(0, BucketWords(bucketCount_));
    EmptyAllBuckets();
    const bool filtered = HasFilter(bucketCount_);
    const uint32 mask = static_cast<uint32>(bucketCount_ - 1);
    for (auto it = elements_.begin(); it != elements_.end(); ++it) {
      Element& element = *it;
      const uint32 hash = HashOf(element.value);
      const int32 bucket = static_cast<int32>(hash & mask);
      int32* head = HeadLink(bucket);
      element.bucketIndex = bucket;
      element.nextInBucket = *head;
      *head = it.Index();
      if (filtered) FilterOf(head) |= FilterBit(hash);
    }
  }

  // Destroys every element. expectedCount > 0 keeps room for that many and sets the bucket
  // count for them (smaller or larger); otherwise the bucket count and storage stay.
  void Clear(int32 expectedCount = 0) {
    const int32 desired = Storage::DesiredBuckets(expectedCount);
    if (expectedCount > 0 && bucketCount_ != desired) {
      elements_.Clear(expectedCount);
      bucketCount_ = desired;
      Rehash();
      return;
    }
    ClearBuckets();
    elements_.Clear(expectedCount > 0 ? expectedCount : 0);
  }

  // Destroys every element but keeps all storage and the bucket count, for refilling.
  void Reset() {
    if (elements_.LiveCount() == 0) return;
    ClearBuckets();
    elements_.Reset();
  }

  // Drops trailing free slots, trims the storage and fits the bucket count to the elements.
  void Shrink() {
    elements_.Shrink();
    const int32 live = elements_.LiveCount();
    if (live >= 1 && bucketCount_ != Storage::DesiredBuckets(live)) {
      bucketCount_ = Storage::DesiredBuckets(live);
      Rehash();
    }
  }

  // Empties out (releasing what it holds) to exactly Count() capacity and appends a copy of
  // each element's key in id order, which is not the order of adding once slots were reused.
  void CopyKeysToArray(GrowableArray<KeyType>& out) const {
    CopyOut(out, [](const T& element) -> const KeyType& { return KeyOf::Get(element); });
  }

  // Move elements into lower free slots, which changes their ids: Compact fills holes from
  // the end, CompactOrdered keeps the elements' order. Return whether any id changed.
  bool Compact() {
    if (!elements_.Compact()) return false;
    Rehash();
    return true;
  }
  bool CompactOrdered() {
    if (!elements_.CompactOrdered()) return false;
    Rehash();
    return true;
  }

  // Empties every bucket without changing the bucket count: the first step of emptying a set
  // that keeps its storage, so the caller clears the elements next (until then no lookup finds
  // them). One fill when at least a quarter of the buckets can be in use, else only the
  // buckets the live elements name.
  void ClearBuckets() {
    if (elements_.LiveCount() >= bucketCount_ / 4) {
      if (bucketCount_ > 0) EmptyAllBuckets();
      return;
    }
    const bool filtered = HasFilter(bucketCount_);
    for (const Element& element : elements_) {
      int32* head = HeadLink(element.bucketIndex);
      *head = -1;
      if (filtered) FilterOf(head) = 0;
    }
  }

 protected:
  template <typename... Args>
  std::pair<int32, Element*> Place(Args&&... args) {
    (CheckOutside(std::addressof(args)), ...);
    auto [id, placed] = elements_.AppendUnset();
    internal::ConstructElement<T>(&placed->value, std::forward<Args>(args)...);
    placed->nextInBucket = -1;
    return {id, placed};
  }

  // The step shared by every add: a stored element whose key matches takes the placed one's
  // key and value (and keeps its id and chain position); otherwise the placed one is linked.
  int32 LinkOrReplace(uint32 keyHash, Element* placed, int32 placedId, bool* alreadyPresent) {
    // The placed element is live but not linked: alone, it has nothing to match.
    if (HasFilter(bucketCount_) || (elements_.LiveCount() > 1 && bucketCount_ != 0)) {
      const KeyType& key = KeyOf::Get(placed->value);
      for (int32 id = FirstToCompare(keyHash); id != -1;) {
        Element* element = At(id);
        if (Rules::Matches(KeyOf::Get(element->value), key)) {
          element->value.~T();
          std::memcpy(static_cast<void*>(&element->value), static_cast<const void*>(&placed->value),
                      sizeof(T));
          elements_.ReleaseSlots(placedId, 1);
          if (alreadyPresent != nullptr) *alreadyPresent = true;
          return id;
        }
        id = element->nextInBucket;
      }
    }
    if (alreadyPresent != nullptr) *alreadyPresent = false;
    return LinkNew(keyHash, placed, placedId);
  }

  // Links the placed element at the head of its chain, first growing the buckets when the
  // live count wants more.
  int32 LinkNew(uint32 keyHash, Element* placed, int32 placedId) {
    const int32 live = elements_.LiveCount();
    const int32 desired = Storage::DesiredBuckets(live);
    if (live >= 1 && (bucketCount_ == 0 || bucketCount_ < desired)) {
      bucketCount_ = desired;
      Rehash();
      return placedId;
    }
    const int32 bucket = BucketOf(keyHash);
    int32* head = HeadLink(bucket);
    placed->bucketIndex = bucket;
    placed->nextInBucket = *head;
    *head = placedId;
    if (HasFilter(bucketCount_)) FilterOf(head) |= FilterBit(keyHash);
    return placedId;
  }

  // The filter beside a bucket's head has the bit of this hash (the set has a filter).
  static bool FilterAdmits(const int32* head, uint32 keyHash) {
    return (FilterOf(head) >> FilterBitOf(keyHash)) & 1u;
  }
  // The first element of the key's chain, or -1 when the set is empty or the filter rules the
  // key out: where a find starts comparing keys. A filtered set needs no live-count test (its
  // bits are clear when it is empty) and keeps its block on the heap.
  int32 FirstToCompare(uint32 keyHash) const {
    if (HasFilter(bucketCount_)) {
      const int32* head = buckets_.Heap() + 2 * size_t{keyHash & BucketMask()};
      return FilterAdmits(head, keyHash) ? *head : -1;
    }
    if (elements_.LiveCount() == 0) return -1;
    return buckets_.Data()[keyHash & BucketMask()];
  }

  // out.Clear(Count()), then a copy of part(element) for each element in id order.
  template <typename U, typename Part>
  void CopyOut(GrowableArray<U>& out, Part part) const {
    out.Clear(Count());
    for (const T& element : *this) out.Add(part(element));
  }

  Element* At(int32 id) { return elements_.ElementAtUnchecked(id); }
  const Element* At(int32 id) const { return elements_.ElementAtUnchecked(id); }
  // The start of the bucket block (bucket 0's head); a bucket's head is at HeadLink.
  int32* Heads() { return buckets_.Data(); }
  const int32* Heads() const { return buckets_.Data(); }
  static uint32 HashOf(const T& value) { return Rules::Hash(KeyOf::Get(value)); }
  uint32 BucketMask() const { return static_cast<uint32>(bucketCount_ - 1); }
  int32 BucketOf(uint32 keyHash) const { return static_cast<int32>(keyHash & BucketMask()); }

 private:
  void CheckOutside(const void* address) const {
    KEEL_CHECK_MSG(!elements_.Contains(address), "adding an element of the set to itself");
  }

  // The bucket block. Without a filter, word b is bucket b's head. With one, bucket b takes
  // words 2b (its head) and 2b + 1 (its filter bits), so a find reads both from one cache line
  // and a hit touches no more memory than without the filter.
  static constexpr bool HasFilter(int32 buckets) { return kFiltered && buckets >= kFilterMinBuckets; }
  static constexpr int64 BucketWords(int32 buckets) {
    return HasFilter(buckets) ? 2 * int64{buckets} : buckets;
  }
  int32* HeadLink(int32 bucket) {
    return buckets_.Data() + (static_cast<size_t>(bucket) << (HasFilter(bucketCount_) ? 1 : 0));
  }
  const int32* HeadLink(int32 bucket) const {
    return buckets_.Data() + (static_cast<size_t>(bucket) << (HasFilter(bucketCount_) ? 1 : 0));
  }
  // The filter word beside a head (the set has a filter).
  static uint32& FilterOf(int32* head) { return *reinterpret_cast<uint32*>(head + 1); }
  static uint32 FilterOf(const int32* head) { return static_cast<uint32>(head[1]); }
  static uint32 FilterBit(uint32 keyHash) { return 1u << FilterBitOf(keyHash); }
  // No key with this hash is linked into the bucket: its filter bit is clear.
  bool RuledOut(int32 bucket, uint32 keyHash) const {
    return HasFilter(bucketCount_) && (FilterOf(HeadLink(bucket)) & FilterBit(keyHash)) == 0;
  }
  // A bucket whose chain a removal emptied starts its filter afresh.
  void ForgetIfEmptied(int32 bucket) {
    if (!HasFilter(bucketCount_)) return;
    int32* head = HeadLink(bucket);
    if (*head == -1) FilterOf(head) = 0;
  }
  // Every head -1 and every filter bit clear.
  void EmptyAllBuckets() {
    int32* words = buckets_.Data();
    if (!HasFilter(bucketCount_)) {
      std::memset(words, 0xff, static_cast<size_t>(bucketCount_) * sizeof(int32));
      return;
    }
    for (int64 word = 0; word < BucketWords(bucketCount_); word += 2) {
      words[word] = -1;
      words[word + 1] = 0;
    }
  }

  static bool HoldsObject(const Element* element, const void* object) {
    const auto at = reinterpret_cast<uintptr_t>(object);
    const auto start = reinterpret_cast<uintptr_t>(element);
    return at - start < sizeof(Element);
  }
  void DestroyAndRelease(int32 id, Element* element) {
    element->value.~T();
    elements_.ReleaseSlots(id, 1);
  }

  void CopyFrom(const HashSet& other) {
    buckets_.Resize(0, BucketWords(other.bucketCount_));
    if (other.bucketCount_ > 0) {
      std::memcpy(buckets_.Data(), other.buckets_.Data(), static_cast<size_t>(other.BucketBytes()));
    }
    bucketCount_ = other.bucketCount_;
    elements_ = other.elements_;
  }

  void MoveFrom(HashSet& other) {
    elements_ = std::move(other.elements_);
    buckets_.Release();
    const int32 inlineWords =
        other.bucketCount_ < Storage::kInlineBuckets ? other.bucketCount_ : Storage::kInlineBuckets;
    buckets_.TakeFrom(other.buckets_, inlineWords);
    bucketCount_ = other.bucketCount_;
    other.bucketCount_ = 0;
  }

  Slots elements_;
  InlineWordStorage<int32, Storage::kInlineBuckets> buckets_;  // heads, with any filter beside them
  int32 bucketCount_ = 0;  // 0 or a power of two; 0 = no bucket in use, never read
};

}  // namespace keel
