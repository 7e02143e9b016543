// Key rules of the hash containers: how a key becomes a 32-bit hash and when two keys match,
// for integer and address keys, with the lookup2 mix they share.
#pragma once

#include <concepts>
#include <type_traits>

#include "keel/base/types.h"

namespace keel {

// Bob Jenkins' lookup2 mix of (x + golden ratio, golden ratio, y); the result is the final c.
// Not symmetric: MixHashPair(1, 2) != MixHashPair(2, 1).
constexpr uint32 MixHashPair(uint32 x, uint32 y) {
  uint32 a = x + 0x9e3779b9u;
  uint32 b = 0x9e3779b9u;
  uint32 c = y;
  a -= b; a -= c; a ^= c >> 13;
  b -= c; b -= a; b ^= a << 8;
  c -= a; c -= b; c ^= b >> 13;
  a -= b; a -= c; a ^= c >> 12;
  b -= c; b -= a; b ^= a << 16;
  c -= a; c -= b; c ^= b >> 5;
  a -= b; a -= c; a ^= c >> 3;
  b -= c; b -= a; b ^= a << 10;
  c -= a; c -= b; c ^= b >> 15;
  return c;
}

// Addresses drop their low 4 bits (allocations are 16-byte aligned) before the mix; addresses
// that differ only there share a hash and are told apart by equality.
inline uint32 AddressHash(const void* address) {
  return MixHashPair(static_cast<uint32>(reinterpret_cast<uintptr_t>(address) >> 4), 0);
}

// A 64-bit key folds its halves: high half times 23 plus low half.
constexpr uint32 Hash64(uint64 key) {
  return static_cast<uint32>(key >> 32) * 23u + static_cast<uint32>(key);
}

// Key rules supply Hash(key) -> uint32 and Matches(a, b) -> bool; the hash passed to the
// ByHash operations of a container must be what Hash gives for that key. KeyRules<K> is the
// default for a key type; string keys have their own rules.
template <typename K, typename Enable = void>
struct KeyRules;

// Rules under which two matching keys always hash alike declare
// static constexpr bool kMatchingKeysHashAlike = true. A hash set can then rule a key out by
// its hash alone, before it walks a chain (see HashSet's bucket filter). Rules whose match
// ignores something the hash reads, or whose hash the key carries, leave it out.
template <typename Rules>
concept MatchingKeysHashAlike = requires {
  requires Rules::kMatchingKeysHashAlike;
};

// 8- to 32-bit integers and enumerations hash as their value.
template <typename K>
struct KeyRules<K, std::enable_if_t<(std::is_integral_v<K> || std::is_enum_v<K>) && sizeof(K) <= 4>> {
  static constexpr bool kMatchingKeysHashAlike = true;
  static uint32 Hash(K key) { return static_cast<uint32>(key); }
  static bool Matches(K a, K b) { return a == b; }
};

template <typename K>
struct KeyRules<K, std::enable_if_t<(std::is_integral_v<K> || std::is_enum_v<K>) && sizeof(K) == 8>> {
  static constexpr bool kMatchingKeysHashAlike = true;
  static uint32 Hash(K key) { return Hash64(static_cast<uint64>(key)); }
  static bool Matches(K a, K b) { return a == b; }
};

// Keys that carry their own hash (a name with its table hash and number, a string with the hash
// its owner stored) supply uint32 Hash() const and ==. The carried hash is used as it stands,
// never recomputed from the key's contents.
template <typename K>
concept CarriesOwnHash = requires(const K& a, const K& b) {
  { a.Hash() } -> std::same_as<uint32>;
  { a == b } -> std::convertible_to<bool>;
};

template <typename K>
struct KeyRules<K, std::enable_if_t<CarriesOwnHash<K>>> {
  static uint32 Hash(const K& key) { return key.Hash(); }
  static bool Matches(const K& a, const K& b) { return a == b; }
};

template <typename P>
struct KeyRules<P*> {
  static constexpr bool kMatchingKeysHashAlike = true;
  static uint32 Hash(const P* key) { return AddressHash(key); }
  static bool Matches(const P* a, const P* b) { return a == b; }
};

}  // namespace keel
