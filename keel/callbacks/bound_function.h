// BoundFunction: the owning, type-erased callable of one call signature, kept inside the value
// when it is small and safe to move by its bytes, else in a block of the global allocator.
#pragma once

#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/memory/memory_front_end.h"

namespace keel {

// Types whose objects may be moved by copying their bytes to a new place and forgetting the
// old ones. Trivially copyable types may; so may a type that keeps no pointer into itself (a
// functor holding a CountedRef, say), which its author marks by specialising this trait. A
// libstdc++ std::string or std::list points into itself and must never be marked.
template <typename T>
struct IsBitwiseRelocatable : std::is_trivially_copyable<T> {};

struct CallableStorage;

// A stored callable with its operations. The wrapper of a callable type is kept inline when it
// fits the inline bytes and the callable may be moved bytewise; every other wrapper gets a heap
// block of its own, so moving the BoundFunction moves only the block pointer.
class CallableWrapper {
 public:
  // Builds a copy of this wrapper (copying the callable) in destination: inline when it fits,
  // else in a new heap block recorded there. Returns the address of the copied callable.
  virtual void* CloneInto(CallableStorage& destination) const = 0;
  // The address of the callable inside this wrapper.
  virtual void* GetCallable() = 0;
  // Ends the callable's life; a heap wrapper also gives its block back.
  virtual void Destroy() = 0;

 protected:
  virtual ~CallableWrapper() = default;
};

// Where a BoundFunction's stored object lives: the heap block when heapBlock is set, else the
// start of inlineBytes. The storage sits behind the invoker in a 16-byte aligned BoundFunction,
// which puts inlineBytes on a 16-byte boundary without padding.
struct CallableStorage {
  static constexpr uint64 kInlineSize = 32;
  static constexpr uint64 kInlineAlignment = 16;

  CallableWrapper* Stored() {
    return heapBlock != nullptr ? heapBlock
                                : std::launder(reinterpret_cast<CallableWrapper*>(inlineBytes));
  }

  CallableWrapper* heapBlock = nullptr;
  unsigned char inlineBytes[kInlineSize];
};

namespace internal {

template <typename F>
class CallableWrapperOf final : public CallableWrapper {
 public:
  template <typename G>
  explicit CallableWrapperOf(G&& callable) : callable_(std::forward<G>(callable)) {}

  static constexpr bool StoredInline() {
    return sizeof(CallableWrapperOf) <= CallableStorage::kInlineSize &&
           alignof(CallableWrapperOf) <= CallableStorage::kInlineAlignment &&
           IsBitwiseRelocatable<F>::value;
  }

  // Constructs a wrapper of the callable in storage, inline or in a new heap block.
  template <typename G>
  static CallableWrapperOf* Emplace(CallableStorage& storage, G&& callable) {
    void* place;
    if constexpr (StoredInline()) {
      place = storage.inlineBytes;
    } else {
      constexpr uint32 alignment = alignof(CallableWrapperOf) > CallableStorage::kInlineAlignment
                                       ? alignof(CallableWrapperOf)
                                       : 0;
      place = MemoryAlloc(sizeof(CallableWrapperOf), alignment);
    }
    auto* wrapper = ::new (place) CallableWrapperOf(std::forward<G>(callable));
    if constexpr (!StoredInline()) storage.heapBlock = wrapper;
    return wrapper;
  }

  void* CloneInto(CallableStorage& destination) const override {
    return &Emplace(destination, callable_)->callable_;
  }
  void* GetCallable() override { return &callable_; }
  void Destroy() override {
    this->~CallableWrapperOf();
    if constexpr (!StoredInline()) MemoryFree(this);
  }

  F& Callable() { return callable_; }

 private:
  F callable_;
};

// Calls a stored callable: given the stored wrapper, it reaches the callable at the offset its
// type fixes, so an invocation is one indirect call.
template <typename F, typename R, typename... Args>
R InvokeStoredCallable(void* stored, Args&&... args) {
  F& callable = static_cast<CallableWrapperOf<F>*>(static_cast<CallableWrapper*>(stored))->Callable();
  if constexpr (std::is_void_v<R>) {
    std::invoke(callable, std::forward<Args>(args)...);
  } else {
    return std::invoke(callable, std::forward<Args>(args)...);
  }
}

}  // namespace internal

template <typename Signature>
class BoundFunction;

// Owns one callable exclusively. Copies clone the callable; moves hand it over and leave the
// source unbound. Invoking an unbound function is a checked error, so callers that may hold
// one test IsBound first. Used by one thread at a time.
//
// A BoundFunction taken by value belongs to the callee, which destroys it on returning whether
// or not it used it. Every BoundFunction may itself be moved by its bytes, as containers do.
template <typename R, typename... Args>
class alignas(CallableStorage::kInlineAlignment) BoundFunction<R(Args...)> {
 public:
  // Called with the stored wrapper and the arguments by reference.
  using Invoker = R (*)(void* stored, Args&&... args);

  BoundFunction() = default;

  // A null function pointer gives an unbound function.
  template <typename F, typename Callable = std::decay_t<F>,
            typename = std::enable_if_t<!std::is_same_v<Callable, BoundFunction> &&
                                        std::is_invocable_r_v<R, Callable&, Args...>>>
  BoundFunction(F&& callable) {  // NOLINT: converts like a function pointer does
    static_assert(std::is_copy_constructible_v<Callable>, "a bound callable must be copyable");
    if constexpr (std::is_pointer_v<Callable> || std::is_member_pointer_v<Callable>) {
      if (callable == nullptr) return;
    }
    internal::CallableWrapperOf<Callable>::Emplace(storage_, std::forward<F>(callable));
    invoker_ = &internal::InvokeStoredCallable<Callable, R, Args...>;
  }

  BoundFunction(const BoundFunction& other) : invoker_(other.invoker_) {
    if (other.invoker_ != nullptr) other.StoredOf().CloneInto(storage_);
  }
  BoundFunction(BoundFunction&& other) noexcept { TakeFrom(other); }

  BoundFunction& operator=(const BoundFunction& other) {
    if (this != &other) {
      BoundFunction copy(other);
      Reset();
      TakeFrom(copy);
    }
    return *this;
  }
  BoundFunction& operator=(BoundFunction&& other) noexcept {
    if (this != &other) {
      Reset();
      TakeFrom(other);
    }
    return *this;
  }

  ~BoundFunction() {
    static_assert(offsetof(BoundFunction, storage_) + offsetof(CallableStorage, inlineBytes) ==
                      CallableStorage::kInlineAlignment,
                  "the inline bytes must start on a 16-byte boundary");
    Reset();
  }

  bool IsBound() const { return invoker_ != nullptr; }

  void CheckBound() const { KEEL_CHECK_MSG(invoker_ != nullptr, "invoking an unbound function"); }

  R Invoke(Args... args) const {
    CheckBound();
    return invoker_(storage_.Stored(), std::forward<Args>(args)...);
  }

  // The stored callable with the function that calls it, for a caller that calls it many
  // times in a row (the indices of a parallel loop's block): the test that it is bound and the
  // look-up of where the callable lives are made once for the run instead of once a call.
  class DirectCall {
   public:
    R operator()(Args... args) const { return invoker_(stored_, std::forward<Args>(args)...); }

   private:
    friend class BoundFunction;
    DirectCall(Invoker invoker, void* stored) : invoker_(invoker), stored_(stored) {}
    Invoker invoker_;
    void* stored_;
  };
  // Valid while the function is neither changed nor destroyed; unbound is a checked error.
  DirectCall Direct() const {
    CheckBound();
    return DirectCall(invoker_, storage_.Stored());
  }

  // Destroys the callable; the function is unbound afterwards.
  void Reset() {
    if (invoker_ == nullptr) return;
    invoker_ = nullptr;
    storage_.Stored()->Destroy();
    storage_.heapBlock = nullptr;
  }

 private:
  CallableWrapper& StoredOf() const { return *storage_.Stored(); }

  // An inline callable moves as a copy of the whole inline area, which it allows.
  void TakeFrom(BoundFunction& other) {
    invoker_ = other.invoker_;
    storage_.heapBlock = other.storage_.heapBlock;
    if (invoker_ != nullptr && storage_.heapBlock == nullptr) {
      __builtin_memcpy(storage_.inlineBytes, other.storage_.inlineBytes, CallableStorage::kInlineSize);
    }
    other.invoker_ = nullptr;
    other.storage_.heapBlock = nullptr;
  }

  Invoker invoker_ = nullptr;
  // Mutable because invoking a const function may still change its callable's state, as a
  // call through a const function pointer may.
  mutable CallableStorage storage_;
};

// Two callables released together, first then second, as their owner is torn down.
struct BoundFunctionPair {
  // Both are unbound afterwards; false so a teardown that reports whether it kept anything
  // can return it directly.
  template <typename SignatureA, typename SignatureB>
  static bool Destroy(BoundFunction<SignatureA>& first, BoundFunction<SignatureB>& second) {
    first.Reset();
    second.Reset();
    return false;
  }
};

}  // namespace keel
