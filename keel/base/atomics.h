// Atomics: the library's one set of atomic operations on 8- to 64-bit integers and pointers.
// Every operation except the relaxed ones is sequentially consistent (a full barrier).
#pragma once

#include <atomic>
#include <type_traits>

#include "keel/base/check.h"
#include "keel/base/types.h"

namespace keel {

// The integer operands the atomic operations take: 8, 16, 32 or 64 bits, signed or not.
template <class T>
concept AtomicInteger = std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                        (sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);

// Reports an operand that is not naturally aligned. A misaligned atomic may be split across
// two cache lines, where the processor either loses atomicity or faults, so this is a checked
// error: it reports the operation and the alignment it needed and does not return.
[[noreturn]] void AtomicsAlignmentFailure(const char* operation, uint32 alignment);

class Atomics {
 public:
  Atomics() = delete;

  // The value before the addition; the variable wraps within its width.
  template <AtomicInteger T>
  static T FetchAdd(T* dest, std::type_identity_t<T> value) {
    return Ref(dest, "FetchAdd").fetch_add(value, std::memory_order_seq_cst);
  }
  // The new value (old + 1), wrapped within the width: 0x7fffffff becomes the signed minimum.
  template <AtomicInteger T>
  static T Increment(T* dest) {
    return WrapAdd(Ref(dest, "Increment").fetch_add(1, std::memory_order_seq_cst), T(1));
  }
  // The new value (old - 1), wrapped within the width.
  template <AtomicInteger T>
  static T Decrement(T* dest) {
    return WrapAdd(Ref(dest, "Decrement").fetch_sub(1, std::memory_order_seq_cst), T(-1));
  }
  template <AtomicInteger T>
  static T FetchAnd(T* dest, std::type_identity_t<T> value) {
    return Ref(dest, "FetchAnd").fetch_and(value, std::memory_order_seq_cst);
  }
  template <AtomicInteger T>
  static T FetchOr(T* dest, std::type_identity_t<T> value) {
    return Ref(dest, "FetchOr").fetch_or(value, std::memory_order_seq_cst);
  }
  template <AtomicInteger T>
  static T FetchXor(T* dest, std::type_identity_t<T> value) {
    return Ref(dest, "FetchXor").fetch_xor(value, std::memory_order_seq_cst);
  }
  // The value before the exchange.
  template <AtomicInteger T>
  static T Exchange(T* dest, std::type_identity_t<T> value) {
    return Ref(dest, "Exchange").exchange(value, std::memory_order_seq_cst);
  }
  template <class T>
  static T* ExchangePointer(T** dest, std::type_identity_t<T*> value) {
    return Ref(dest, "ExchangePointer").exchange(value, std::memory_order_seq_cst);
  }
  // Note the order: destination, new value, expected value. Returns the value found at dest;
  // dest was replaced exactly when that value equals the comparand.
  template <AtomicInteger T>
  static T CompareExchange(T* dest, std::type_identity_t<T> exchange,
                           std::type_identity_t<T> comparand) {
    Ref(dest, "CompareExchange")
        .compare_exchange_strong(comparand, exchange, std::memory_order_seq_cst);
    return comparand;
  }
  template <class T>
  static T* CompareExchangePointer(T** dest, std::type_identity_t<T*> exchange,
                                   std::type_identity_t<T*> comparand) {
    Ref(dest, "CompareExchangePointer")
        .compare_exchange_strong(comparand, exchange, std::memory_order_seq_cst);
    return comparand;
  }
  // A sequentially consistent load: never writes, so it works on read-only memory.
  template <AtomicInteger T>
  static T Load(const T* src) {
    return Ref(const_cast<T*>(src), "Load").load(std::memory_order_seq_cst);
  }
  template <AtomicInteger T>
  static void Store(T* dest, std::type_identity_t<T> value) {
    Ref(dest, "Store").store(value, std::memory_order_seq_cst);
  }
  // Atomic single accesses without any ordering.
  template <AtomicInteger T>
  static T LoadRelaxed(const T* src) {
    return Ref(const_cast<T*>(src), "LoadRelaxed").load(std::memory_order_relaxed);
  }
  template <AtomicInteger T>
  static void StoreRelaxed(T* dest, std::type_identity_t<T> value) {
    Ref(dest, "StoreRelaxed").store(value, std::memory_order_relaxed);
  }

 private:
  template <class T>
  static std::atomic_ref<T> Ref(T* dest, const char* operation) {
    static_assert(std::atomic_ref<T>::required_alignment == sizeof(T));
    if (KEEL_UNLIKELY((reinterpret_cast<std::uintptr_t>(dest) & (sizeof(T) - 1)) != 0)) {
      AtomicsAlignmentFailure(operation, sizeof(T));
    }
    return std::atomic_ref<T>(*dest);
  }
  // Addition that wraps within the width instead of overflowing a signed type.
  template <class T>
  static T WrapAdd(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
  }
};

}  // namespace keel
