// HashMap: a HashSet of key-value pairs, hashed and compared on the key alone; filled with
// AddNew it is a multimap.
#pragma once

#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

#include "keel/base/check.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_set.h"

namespace keel {

template <typename K, typename V>
struct KeyValuePair {
  K key;
  V value;
};

struct PairKeyOf {
  template <typename K, typename V>
  static const K& Get(const KeyValuePair<K, V>& pair) {
    return pair.key;
  }
};

// Every HashSet operation works on a map too (ids, LookupId, Remove, RemoveAll, RemoveById,
// Reserve, Clear, iteration over the pairs). Semantics users trip over:
// - Add(key, value) REPLACES the value (and the key's spelling) of a key that is present;
//   FindOrInsert(key, value) does NOT: it returns the existing value and ignores the given one.
// - Element ids are slot indices, stable across adds and removes of other keys.
// - Operations that hand out a value return its address inside the stored pair, valid until
//   the next add (which may move the storage) or the removal of that key.
// - A key or value handed to an add may be one the map holds (map.Add(pair.key, v) while
//   walking it, for any value type): the add copies it out (moves it, for a move-only value
//   handed over as an rvalue) before it takes a slot.
template <typename K, typename V, typename Rules = KeyRules<K>, typename Storage = DefaultHashStorage>
class HashMap : public HashSet<KeyValuePair<K, V>, Rules, Storage, PairKeyOf> {
  using Base = HashSet<KeyValuePair<K, V>, Rules, Storage, PairKeyOf>;

 public:
  using KeyType = K;
  using ValueType = V;
  using Pair = KeyValuePair<K, V>;

  HashMap() = default;
  // Adds the pairs in order (a repeated key keeps its last value); with distinct keys they
  // land in ids 0, 1, 2, ...
  HashMap(std::initializer_list<Pair> pairs) { AddPairs(pairs); }
  HashMap& operator=(std::initializer_list<Pair> pairs) {
    this->Clear(static_cast<int32>(pairs.size()));
    for (const Pair& pair : pairs) Add(pair.key, pair.value);
    return *this;
  }

  // Adds the pair or replaces the value of a present key; returns the stored value.
  template <typename KArg, typename VArg>
  V* Add(KArg&& key, VArg&& value) {
    return ValueOf(AddPair(nullptr, std::forward<KArg>(key), std::forward<VArg>(value)));
  }
  // The same with a default-constructed value.
  template <typename KArg>
  V* Add(KArg&& key) {
    return ValueOf(AddPair(nullptr, std::forward<KArg>(key), V()));
  }
  // The same, returning the element id and whether the key was present.
  template <typename KArg, typename VArg>
  int32 Add(KArg&& key, VArg&& value, bool* alreadyPresent) {
    return AddPair(alreadyPresent, std::forward<KArg>(key), std::forward<VArg>(value));
  }
  template <typename KArg, typename VArg>
  V* AddByHash(uint32 keyHash, KArg&& key, VArg&& value) {
    auto [id, placed] = PlacePair(std::forward<KArg>(key), std::forward<VArg>(value));
    return ValueOf(this->LinkOrReplace(keyHash, placed, id, nullptr));
  }
  template <typename KArg>
  V* AddByHash(uint32 keyHash, KArg&& key) {
    auto [id, placed] = PlacePair(std::forward<KArg>(key), V());
    return ValueOf(this->LinkOrReplace(keyHash, placed, id, nullptr));
  }
  // Adds without looking for the key (multimaps); several pairs may then share a key.
  template <typename KArg, typename VArg>
  V* AddNew(KArg&& key, VArg&& value) {
    auto [id, placed] = PlacePair(std::forward<KArg>(key), std::forward<VArg>(value));
    return ValueOf(this->LinkNew(Base::HashOf(placed->value), placed, id));
  }

  V* Find(const K& key) { return ValueOf(this->LookupId(key)); }
  const V* Find(const K& key) const { return ValueOf(this->LookupId(key)); }
  V* FindByHash(uint32 keyHash, const K& key) { return ValueOf(this->LookupIdByHash(keyHash, key)); }
  const V* FindByHash(uint32 keyHash, const K& key) const {
    return ValueOf(this->LookupIdByHash(keyHash, key));
  }

  // The value of the key, added (default-constructed, or the given value) when absent. A
  // present key keeps its value: the given one is then not used.
  template <typename KArg>
  V* FindOrInsert(KArg&& key) {
    return FindOrInsertByHash(Rules::Hash(key), std::forward<KArg>(key));
  }
  template <typename KArg, typename VArg>
  V* FindOrInsert(KArg&& key, VArg&& value) {
    return FindOrInsertByHash(Rules::Hash(key), std::forward<KArg>(key), std::forward<VArg>(value));
  }
  template <typename KArg>
  V* FindOrInsertByHash(uint32 keyHash, KArg&& key) {
    if (V* found = ValueOf(this->LookupIdByHash(keyHash, key))) return found;
    auto [id, placed] = PlacePair(std::forward<KArg>(key), V());
    return ValueOf(this->LinkNew(keyHash, placed, id));
  }
  template <typename KArg, typename VArg>
  V* FindOrInsertByHash(uint32 keyHash, KArg&& key, VArg&& value) {
    if (V* found = ValueOf(this->LookupIdByHash(keyHash, key))) return found;
    auto [id, placed] = PlacePair(std::forward<KArg>(key), std::forward<VArg>(value));
    return ValueOf(this->LinkNew(keyHash, placed, id));
  }

  // An absent key is a checked error.
  V& FindValueOrFail(const K& key) {
    V* value = Find(key);
    KEEL_CHECK_MSG(value != nullptr, "the key is not in the map");
    return *value;
  }
  const V& FindValueOrFail(const K& key) const {
    const V* value = Find(key);
    KEEL_CHECK_MSG(value != nullptr, "the key is not in the map");
    return *value;
  }
  // A copy of the value, or a default-constructed one.
  V FindValueOrDefault(const K& key) const {
    const V* value = Find(key);
    return value != nullptr ? *value : V();
  }
  // The key of the first pair in id order whose value equals value, or null.
  const K* FindKeyOfValue(const V& value) const {
    for (const Pair& pair : *this) {
      if (pair.value == value) return &pair.key;
    }
    return nullptr;
  }

  // Copies the value out and removes the pair; false (out unchanged) when absent.
  bool RemoveAndCopyOut(const K& key, V& out) {
    const int32 id = this->LookupId(key);
    if (id == -1) return false;
    out = (*this)[id].value;
    this->RemoveById(id);
    return true;
  }
  // Removes the pair and returns its value; an absent key is a checked error.
  V TakeValueOrFail(const K& key) {
    const int32 id = this->LookupId(key);
    KEEL_CHECK_MSG(id != -1, "the key is not in the map");
    V value((*this)[id].value);
    this->RemoveById(id);
    return value;
  }

  // Equal live counts, and every key of this map present in other with an equal value; the
  // order of the elements plays no part.
  bool Equals(const HashMap& other) const {
    if (this->Count() != other.Count()) return false;
    for (const Pair& pair : *this) {
      const V* value = other.Find(pair.key);
      if (value == nullptr || !(*value == pair.value)) return false;
    }
    return true;
  }

  // Empties out (releasing what it holds) to exactly Count() capacity and appends a copy of
  // each value in id order; for maps whose values are counted references.
  void CopyCountedRefsToArray(GrowableArray<V>& out) const {
    this->CopyOut(out, [](const Pair& pair) -> const V& { return pair.value; });
  }

  // Appends a copy of every value whose key matches, in chain order (newest first), or oldest
  // first with keepOrder; values already in out stay in front. Returns how many were added.
  int32 FindAllValues(const K& key, GrowableArray<V>& out, bool keepOrder) const {
    if (this->Count() == 0) return 0;
    const int32 first = out.Count();
    for (int32 id = this->FirstToCompare(Rules::Hash(key)); id != -1;) {
      const auto* element = this->At(id);
      if (Rules::Matches(element->value.key, key)) out.Add(element->value.value);
      id = element->nextInBucket;
    }
    const int32 added = out.Count() - first;
    if (keepOrder) {
      for (int32 i = 0; i < added / 2; ++i) std::swap(out[first + i], out[out.Count() - 1 - i]);
    }
    return added;
  }

  // The first value along the key's chain (the newest of a multimap's) that accept(const V&)
  // takes, or null.
  template <typename Accept>
  const V* FindValueWhere(const K& key, Accept&& accept) const {
    if (this->Count() == 0) return nullptr;
    for (int32 id = this->FirstToCompare(Rules::Hash(key)); id != -1;) {
      const auto* element = this->At(id);
      if (Rules::Matches(element->value.key, key) && accept(static_cast<const V&>(element->value.value))) {
        return &element->value.value;
      }
      id = element->nextInBucket;
    }
    return nullptr;
  }

  // Empties out and appends each distinct key once (as the map's rules tell keys apart), spelled
  // as at its first occurrence in id order; returns how many. For multimaps, whose keys repeat.
  int32 GetUniqueKeys(GrowableArray<K>& out) const {
    out.Reset(this->Count());
    HashSet<K, Rules> seen;
    seen.Reserve(this->Count());
    for (const Pair& pair : *this) {
      bool present = false;
      seen.Add(pair.key, &present);
      if (!present) out.Add(pair.key);
    }
    return out.Count();
  }

  // Removes every pair of a multimap with this key and value; returns how many went. Key and
  // value may be the map's own (RemoveAllPairs(7, *Find(7))): the cursor keeps a copy of the
  // key and the walk compares with a copy of the value, since removing a pair destroys both.
  int32 RemoveAllPairs(const K& key, const V& value) {
    int32 removed = 0;
    const V wanted(value);
    for (KeyCursor cursor(*this, key); cursor.IsValid(); cursor.Advance()) {
      if (cursor.Value() == wanted) {
        this->RemoveById(cursor.Id());
        ++removed;
      }
    }
    return removed;
  }

  // Walks the pairs of a multimap whose key matches, newest first (highest id first after a
  // rehash). The current pair may be removed before Advance(). The cursor keeps a copy of key.
  class KeyCursor {
   public:
    KeyCursor(HashMap& map, const K& key) : map_(&map), key_(key) {
      const int32 live = map.Count();
      if (live > 0 && (map.BucketCount() == 0 || map.BucketCount() < Storage::DesiredBuckets(live))) {
        map.ReserveBuckets(live, false);
      }
      if (map.BucketCount() != 0) Seek(map.FirstToCompare(Rules::Hash(key)));
    }
    bool IsValid() const { return id_ != -1; }
    int32 Id() const { return id_; }
    K& Key() const { return (*map_)[id_].key; }
    V& Value() const { return (*map_)[id_].value; }
    void Advance() { Seek(next_); }

   private:
    void Seek(int32 id) {
      while (id != -1 && !Rules::Matches(map_->At(id)->value.key, key_)) id = map_->At(id)->nextInBucket;
      id_ = id;
      next_ = id != -1 ? map_->At(id)->nextInBucket : -1;
    }

    HashMap* map_;
    K key_;
    int32 id_ = -1;
    int32 next_ = -1;
  };

 private:
  V* ValueOf(int32 id) { return id != -1 ? &this->At(id)->value.value : nullptr; }
  const V* ValueOf(int32 id) const { return id != -1 ? &this->At(id)->value.value : nullptr; }

  template <typename KArg, typename VArg>
  int32 AddPair(bool* alreadyPresent, KArg&& key, VArg&& value) {
    auto [id, placed] = PlacePair(std::forward<KArg>(key), std::forward<VArg>(value));
    return this->LinkOrReplace(Base::HashOf(placed->value), placed, id, alreadyPresent);
  }

  // Taking a slot may move the storage, so a key or value that lives in this map is read into
  // a local first (copied when it can be, else moved out: a move-only value handed over as an
  // rvalue); the add then finds the pair that holds the key and replaces its value.
  template <typename KArg, typename VArg>
  std::pair<int32, typename Base::Element*> PlacePair(KArg&& key, VArg&& value) {
    if (KEEL_UNLIKELY(this->GetSlots().Contains(std::addressof(key)) ||
                      this->GetSlots().Contains(std::addressof(value)))) {
      return PlaceOutside(std::forward<KArg>(key), std::forward<VArg>(value));
    }
    return this->Place(std::forward<KArg>(key), std::forward<VArg>(value));
  }
  template <typename KArg, typename VArg>
  [[gnu::noinline]] std::pair<int32, typename Base::Element*> PlaceOutside(KArg&& key, VArg&& value) {
    Local<KArg> keyCopy(ReadOut<KArg>(key));
    Local<VArg> valueCopy(ReadOut<VArg>(value));
    return this->Place(static_cast<Local<KArg>&&>(keyCopy), static_cast<Local<VArg>&&>(valueCopy));
  }
  // The local an argument is read into: its own type, or for one that cannot be moved (a
  // literal's array, which no pair holds) the argument itself.
  template <typename Arg>
  using Local = std::conditional_t<std::is_move_constructible_v<std::remove_cvref_t<Arg>>,
                                   std::remove_cvref_t<Arg>, Arg&&>;
  // A copy where the argument can be copied, so the pair it lives in keeps it; otherwise the
  // argument as handed over (an rvalue of a move-only type is moved out).
  template <typename Arg>
  static decltype(auto) ReadOut(std::remove_reference_t<Arg>& argument) {
    if constexpr (std::is_copy_constructible_v<std::remove_cvref_t<Arg>>) {
      return static_cast<const std::remove_reference_t<Arg>&>(argument);
    } else {
      return std::forward<Arg>(argument);
    }
  }

  void AddPairs(std::initializer_list<Pair> pairs) {
    const int32 n = static_cast<int32>(pairs.size());
    if (n >= 1) this->Reserve(n);
    for (const Pair& pair : pairs) Add(pair.key, pair.value);
  }
};

}  // namespace keel
