// CountedRef: shared ownership of a heap object through a separate controller with a strong
// and a weak count; WeakCountedRef, WeakSelfReference, OptionalCountedRef, IntrusiveCounted,
// and the key rules that make a reference a hash key by its object's address.
#pragma once

#include <atomic>
#include <new>
#include <type_traits>
#include <utility>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/containers/key_rules.h"

namespace keel {

// Each reference type is fixed to one mode. Thread-safe references change their counts with
// sequentially consistent atomic read-modify-writes, so copies may be made and dropped on any
// thread (the object itself is not protected). Single-threaded references use plain
// arithmetic: the reference, all its copies and the object must stay on one thread.
enum class RefMode : uint8 { kThreadSafe, kSingleThreaded };

namespace internal {

template <RefMode Mode>
class RefCounter;

template <>
class RefCounter<RefMode::kThreadSafe> {
 public:
  explicit RefCounter(int32 value) : value_(value) {}
  void Increment() { value_.fetch_add(1, std::memory_order_seq_cst); }
  // Returns the count before the decrement: whoever sees 1 was the last.
  int32 Decrement() { return value_.fetch_sub(1, std::memory_order_seq_cst); }
  int32 Load() const { return value_.load(std::memory_order_seq_cst); }
  // Raises the count unless it has reached 0, which it never leaves again.
  bool IncrementIfNotZero() {
    int32 seen = value_.load(std::memory_order_seq_cst);
    while (seen != 0) {
      if (value_.compare_exchange_weak(seen, seen + 1, std::memory_order_seq_cst)) return true;
    }
    return false;
  }

 private:
  std::atomic<int32> value_;
};

template <>
class RefCounter<RefMode::kSingleThreaded> {
 public:
  explicit RefCounter(int32 value) : value_(value) {}
  void Increment() { ++value_; }
  int32 Decrement() { return value_--; }
  int32 Load() const { return value_; }
  bool IncrementIfNotZero() {
    if (value_ == 0) return false;
    ++value_;
    return true;
  }

 private:
  int32 value_;
};

}  // namespace internal

// The controller of one counted object. sharedCount is the number of strong references;
// weakCount is the number of weak references plus one unit that all strong references hold
// together, so the controller outlives the object exactly as long as weak references remain.
// A new controller starts with both counts at 1.
template <RefMode Mode>
class RefCountBlock {
 public:
  RefCountBlock(const RefCountBlock&) = delete;
  RefCountBlock& operator=(const RefCountBlock&) = delete;

  int32 SharedCount() const { return sharedCount_.Load(); }
  int32 WeakCount() const { return weakCount_.Load(); }

 protected:
  RefCountBlock() = default;
  virtual ~RefCountBlock() = default;

  // Destroys the referenced object; runs on the thread that drops the last strong reference.
  virtual void DestroyObject() = 0;
  // Frees the controller; runs on the thread that drops the last weak unit.
  virtual void DeleteThis() = 0;

 private:
  template <typename, RefMode>
  friend class CountedRef;
  template <typename, RefMode>
  friend class WeakCountedRef;
  template <typename, RefMode>
  friend class WeakSelfReference;

  void AddShared() { sharedCount_.Increment(); }
  void AddWeak() { weakCount_.Increment(); }
  bool PinShared() { return sharedCount_.IncrementIfNotZero(); }
  void ReleaseShared() {
    if (sharedCount_.Decrement() == 1) {
      DestroyObject();
      ReleaseWeak();
    }
  }
  void ReleaseWeak() {
    if (weakCount_.Decrement() == 1) DeleteThis();
  }

  internal::RefCounter<Mode> sharedCount_{1};
  internal::RefCounter<Mode> weakCount_{1};
};

template <typename T, RefMode Mode>
class WeakSelfReference;

namespace internal {

// Controller for an object allocated on its own with new: destroying it deletes the object.
template <typename T, RefMode Mode>
class SeparateRefCountBlock final : public RefCountBlock<Mode> {
 public:
  explicit SeparateRefCountBlock(T* object) : object_(object) {}

 private:
  void DestroyObject() override { delete object_; }
  void DeleteThis() override { delete this; }

  T* object_;
};

// Controller and object in one allocation: the object's fields follow the counts.
template <typename T, RefMode Mode>
class InlineRefCountBlock final : public RefCountBlock<Mode> {
 public:
  template <typename... Args>
  explicit InlineRefCountBlock(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  T* Object() { return std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  void DestroyObject() override { Object()->~T(); }
  void DeleteThis() override { delete this; }

  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace internal

// A strong reference: {object pointer, controller pointer}, both null when empty. Copying
// adds one strong count; the last release destroys the object, and the controller goes with
// the last weak unit. Two references are equal when they point to the same object.
template <typename T, RefMode Mode = RefMode::kThreadSafe>
class CountedRef {
 public:
  using Controller = RefCountBlock<Mode>;

  CountedRef() = default;
  CountedRef(std::nullptr_t) {}  // NOLINT: an empty reference reads naturally as null

  CountedRef(const CountedRef& other) : object_(other.object_), controller_(other.controller_) {
    if (controller_ != nullptr) controller_->AddShared();
  }
  CountedRef(CountedRef&& other) noexcept : object_(other.object_), controller_(other.controller_) {
    other.object_ = nullptr;
    other.controller_ = nullptr;
  }
  // A reference to a derived object converts to a reference to its base.
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  CountedRef(const CountedRef<U, Mode>& other)  // NOLINT: implicit like the pointer conversion
      : object_(other.object_), controller_(other.controller_) {
    if (controller_ != nullptr) controller_->AddShared();
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  CountedRef(CountedRef<U, Mode>&& other) noexcept  // NOLINT
      : object_(other.object_), controller_(other.controller_) {
    other.object_ = nullptr;
    other.controller_ = nullptr;
  }

  ~CountedRef() { Release(); }

  // Copies first, so assigning a reference to itself (or to another reference of the same
  // controller) leaves every count as it was.
  CountedRef& operator=(const CountedRef& other) {
    CountedRef copy(other);
    Swap(copy);
    return *this;
  }
  // Between two references of the same controller nothing changes and the source keeps its
  // reference; otherwise the destination takes the source's and releases its own.
  CountedRef& operator=(CountedRef&& other) noexcept {
    if (controller_ == other.controller_) {
      object_ = other.object_;
      return *this;
    }
    Controller* old = controller_;
    object_ = other.object_;
    controller_ = other.controller_;
    other.object_ = nullptr;
    other.controller_ = nullptr;
    if (old != nullptr) old->ReleaseShared();
    return *this;
  }
  CountedRef& operator=(std::nullptr_t) {
    Release();
    return *this;
  }

  // Drops this reference and leaves it empty; an empty reference does nothing.
  void Release() {
    Controller* controller = controller_;
    object_ = nullptr;
    controller_ = nullptr;
    if (controller != nullptr) controller->ReleaseShared();
  }

  void Swap(CountedRef& other) noexcept {
    std::swap(object_, other.object_);
    std::swap(controller_, other.controller_);
  }

  bool IsEmpty() const { return object_ == nullptr; }
  explicit operator bool() const { return object_ != nullptr; }
  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  Controller* GetController() const { return controller_; }

  // Adopts an object made with new: a separate controller is allocated for it, and the last
  // strong release deletes the object. A null object is a checked error.
  static CountedRef Own(T* object) {
    KEEL_CHECK_MSG(object != nullptr, "a counted reference needs an object");
    return Adopt(object, new internal::SeparateRefCountBlock<T, Mode>(object));
  }

  // Forms the first reference of a new controller (both counts 1) that owns the object; for
  // controllers of a caller's own kind. Binds the object's weak self-reference, if it has one.
  static CountedRef Adopt(T* object, Controller* controller) {
    KEEL_CHECK_MSG(object != nullptr && controller != nullptr,
                   "a counted reference needs an object and a controller");
    CountedRef result;
    result.object_ = object;
    result.controller_ = controller;
    if constexpr (std::is_base_of_v<WeakSelfReference<T, Mode>, T>) {
      static_cast<WeakSelfReference<T, Mode>*>(object)->BindSelf(object, controller);
    }
    return result;
  }

  friend bool operator==(const CountedRef& a, const CountedRef& b) { return a.object_ == b.object_; }

 private:
  template <typename, RefMode>
  friend class CountedRef;
  template <typename, RefMode>
  friend class WeakCountedRef;

  T* object_ = nullptr;
  Controller* controller_ = nullptr;
};

// Creates the object and its controller in one allocation and returns the first reference.
template <typename T, RefMode Mode = RefMode::kThreadSafe, typename... Args>
CountedRef<T, Mode> MakeCounted(Args&&... args) {
  auto* block = new internal::InlineRefCountBlock<T, Mode>(std::forward<Args>(args)...);
  return CountedRef<T, Mode>::Adopt(block->Object(), block);
}

// Watches an object without keeping it alive; holds one weak unit of the controller. Pin()
// gives a strong reference while the object lives and an empty one after it has gone.
template <typename T, RefMode Mode = RefMode::kThreadSafe>
class WeakCountedRef {
 public:
  using Controller = RefCountBlock<Mode>;

  WeakCountedRef() = default;
  explicit WeakCountedRef(const CountedRef<T, Mode>& strong)
      : object_(strong.object_), controller_(strong.controller_) {
    if (controller_ != nullptr) controller_->AddWeak();
  }
  WeakCountedRef(const WeakCountedRef& other) : object_(other.object_), controller_(other.controller_) {
    if (controller_ != nullptr) controller_->AddWeak();
  }
  WeakCountedRef(WeakCountedRef&& other) noexcept
      : object_(other.object_), controller_(other.controller_) {
    other.object_ = nullptr;
    other.controller_ = nullptr;
  }
  ~WeakCountedRef() { Release(); }

  WeakCountedRef& operator=(const WeakCountedRef& other) {
    WeakCountedRef copy(other);
    Swap(copy);
    return *this;
  }
  WeakCountedRef& operator=(WeakCountedRef&& other) noexcept {
    WeakCountedRef taken(std::move(other));
    Swap(taken);
    return *this;
  }

  void Release() {
    Controller* controller = controller_;
    object_ = nullptr;
    controller_ = nullptr;
    if (controller != nullptr) controller->ReleaseWeak();
  }

  void Swap(WeakCountedRef& other) noexcept {
    std::swap(object_, other.object_);
    std::swap(controller_, other.controller_);
  }

  // Never revives an object whose strong count has reached 0.
  CountedRef<T, Mode> Pin() const {
    CountedRef<T, Mode> result;
    if (controller_ != nullptr && controller_->PinShared()) {
      result.object_ = object_;
      result.controller_ = controller_;
    }
    return result;
  }

  // True when no object can be pinned any more (or the reference is empty).
  bool IsExpired() const { return controller_ == nullptr || controller_->SharedCount() < 1; }
  Controller* GetController() const { return controller_; }

 private:
  template <typename, RefMode>
  friend class WeakSelfReference;

  T* object_ = nullptr;
  Controller* controller_ = nullptr;
};

// Base of object types that hand out strong references to themselves: creating the first
// CountedRef to such an object binds this weak reference to it, and ToCountedRef() pins it.
template <typename T, RefMode Mode = RefMode::kThreadSafe>
class WeakSelfReference {
 public:
  // A strong reference to this object. Checked errors: the object is not (or no longer) held
  // through a CountedRef, or its self-reference names another object.
  CountedRef<T, Mode> ToCountedRef() {
    CountedRef<T, Mode> pinned = self_.Pin();
    KEEL_CHECK_MSG(!pinned.IsEmpty(), "the object is not held through a counted reference");
    KEEL_CHECK_MSG(pinned.Get() == static_cast<T*>(this), "the self-reference names another object");
    return pinned;
  }

 protected:
  WeakSelfReference() = default;
  // A copied object is a new object: it does not inherit the original's self-reference.
  WeakSelfReference(const WeakSelfReference&) {}
  WeakSelfReference& operator=(const WeakSelfReference&) { return *this; }
  ~WeakSelfReference() = default;

 private:
  friend class CountedRef<T, Mode>;

  // A live self-reference is left alone; an empty or expired one is pointed at the new
  // controller, which gains a weak unit.
  void BindSelf(T* object, RefCountBlock<Mode>* controller) {
    if (!self_.IsExpired() && self_.object_ != nullptr) return;
    controller->AddWeak();
    WeakCountedRef<T, Mode> fresh;
    fresh.object_ = object;
    fresh.controller_ = controller;
    self_ = std::move(fresh);  // releases the previous controller's weak unit
  }

  WeakCountedRef<T, Mode> self_;
};

// A counted value that may be absent. The value begins with a CountedRef and provides
// Release(), which Reset() calls when the value is set.
template <typename V>
class OptionalCountedRef {
 public:
  OptionalCountedRef() = default;
  explicit OptionalCountedRef(V value) : value_(std::move(value)), isSet_(1) {}

  bool IsSet() const { return isSet_ != 0; }
  const V& Value() const { return value_; }
  V& Value() { return value_; }
  void Set(V value) {
    value_ = std::move(value);
    isSet_ = 1;
  }
  void Reset() {
    if (isSet_ == 0) return;
    isSet_ = 0;
    value_.Release();
  }

 private:
  V value_{};
  uint8 isSet_ = 0;
};

// A reference used as a hash key stands for its object's address: hashed with AddressHash,
// equal when both point to the same object (two empty references are one key).
template <typename T, RefMode Mode>
struct KeyRules<CountedRef<T, Mode>> {
  static constexpr bool kMatchingKeysHashAlike = true;
  static uint32 Hash(const CountedRef<T, Mode>& key) { return AddressHash(key.Get()); }
  static bool Matches(const CountedRef<T, Mode>& a, const CountedRef<T, Mode>& b) {
    return a.Get() == b.Get();
  }
};

// Base of objects that carry their own count: a signed 32-bit use count, read plainly
// (kSingleThreaded) or atomically (kThreadSafe). Release() deletes the object when the count
// reaches 0; destroying such an object while it is still referenced is a checked error.
//
// The count belongs to the object, not to its value: a copy starts unreferenced (count 0),
// and assigning one object to another leaves the target's count alone. A copy that took the
// source's count would carry references nobody holds, so it could never be destroyed or
// released to 0.
template <RefMode Mode = RefMode::kThreadSafe>
class IntrusiveCounted {
 public:
  void AddRef() { refCount_.Increment(); }
  // Returns the new count.
  int32 Release() {
    int32 remaining = refCount_.Decrement() - 1;
    if (remaining == 0) delete this;
    return remaining;
  }
  int32 RefCount() const { return refCount_.Load(); }

 protected:
  IntrusiveCounted() = default;
  IntrusiveCounted(const IntrusiveCounted&) : IntrusiveCounted() {}
  IntrusiveCounted& operator=(const IntrusiveCounted&) { return *this; }
  virtual ~IntrusiveCounted() {
    KEEL_CHECK_MSG(refCount_.Load() == 0, "an intrusively counted object is destroyed while referenced");
  }

 private:
  internal::RefCounter<Mode> refCount_{0};
};

}  // namespace keel
