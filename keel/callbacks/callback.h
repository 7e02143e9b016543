// Callback: one bound callback of a call signature (a free function, an object's method, an
// object reached through a weak reference, or a BoundFunction) in a heap block of its own.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"
#include "keel/callbacks/unique_handle.h"
#include "keel/containers/counted_ref.h"
#include "keel/memory/memory_front_end.h"

namespace keel {

template <typename Signature>
class Callback;
template <typename Signature>
class CallbackInstance;

// The interface of every bound target. Each instance carries the handle it was given when it
// was first made; its copies keep it, so one handle names a binding and all its copies.
template <typename R, typename... Args>
class CallbackInstance<R(Args...)> {
 public:
  CallbackInstance& operator=(const CallbackInstance&) = delete;

  UniqueHandle GetHandle() const { return handle_; }

  // True when the instance calls a method of exactly this object.
  virtual bool IsBoundToObject(const void* object) const = 0;
  // The object whose method the instance calls: null for functions and lambdas, and for a weak
  // binding whose object has gone.
  virtual const void* GetBoundObject() const { return nullptr; }
  // True when the instance can never run again (its target has gone).
  virtual bool IsCompactable() const = 0;
  // True when the target can be called now.
  virtual bool IsSafeToExecute() const = 0;
  // Binds destination to a copy of this instance, with the same handle.
  virtual void CopyInto(Callback<R(Args...)>& destination) const = 0;
  // Calls the target and returns its result.
  virtual R Execute(Args... args) = 0;
  // Calls the target when that is safe and tells whether it ran; the target's result is dropped.
  virtual bool ExecuteIfSafe(Args... args) = 0;
  // Calls the target when that is safe, storing its result in *result (nothing for a void
  // signature), and tells whether it ran. The test and the call are one step: a weak binding
  // whose object goes on another thread in between does not run, where IsSafeToExecute
  // followed by Execute would fail its check.
  virtual bool ExecuteIfSafeWithResult(R* result, Args... args) {
    if (!IsSafeToExecute()) return false;
    if constexpr (std::is_void_v<R>) {
      (void)result;
      Execute(std::forward<Args>(args)...);
    } else {
      *result = Execute(std::forward<Args>(args)...);
    }
    return true;
  }

 protected:
  CallbackInstance() : handle_(NewUniqueHandle()) {}
  CallbackInstance(const CallbackInstance&) = default;
  // The owning Callback destroys its instance in place and manages the block itself.
  virtual ~CallbackInstance() = default;

 private:
  friend class Callback<R(Args...)>;

  UniqueHandle handle_;
};

namespace internal {

// The copy operation every instance kind shares: a copy-construction into the destination.
template <typename Derived, typename Signature>
class CopyableCallbackInstance : public CallbackInstance<Signature> {
 public:
  void CopyInto(Callback<Signature>& destination) const override {
    destination.template Emplace<Derived>(static_cast<const Derived&>(*this));
  }
};

template <typename U, RefMode Mode>
WeakSelfReference<U, Mode>& WeakSelfBaseOf(WeakSelfReference<U, Mode>& self) {
  return self;
}

}  // namespace internal

template <typename Signature>
class FunctionCallbackInstance;
template <typename R, typename... Args>
class FunctionCallbackInstance<R(Args...)> final
    : public internal::CopyableCallbackInstance<FunctionCallbackInstance<R(Args...)>, R(Args...)> {
 public:
  explicit FunctionCallbackInstance(R (*function)(Args...)) : function_(function) {}

  bool IsBoundToObject(const void*) const override { return false; }
  bool IsCompactable() const override { return false; }
  bool IsSafeToExecute() const override { return true; }
  R Execute(Args... args) override { return function_(std::forward<Args>(args)...); }
  bool ExecuteIfSafe(Args... args) override {
    function_(std::forward<Args>(args)...);
    return true;
  }

 private:
  R (*function_)(Args...);
};

// The method is fixed by the instance's class; only the object is stored.
template <typename T, auto Method, typename Signature>
class FixedMethodCallbackInstance;
template <typename T, auto Method, typename R, typename... Args>
class FixedMethodCallbackInstance<T, Method, R(Args...)> final
    : public internal::CopyableCallbackInstance<FixedMethodCallbackInstance<T, Method, R(Args...)>,
                                                R(Args...)> {
 public:
  explicit FixedMethodCallbackInstance(T* object) : object_(object) {}

  bool IsBoundToObject(const void* object) const override { return object_ == object; }
  const void* GetBoundObject() const override { return object_; }
  bool IsCompactable() const override { return false; }
  bool IsSafeToExecute() const override { return true; }
  R Execute(Args... args) override { return (object_->*Method)(std::forward<Args>(args)...); }
  bool ExecuteIfSafe(Args... args) override {
    (object_->*Method)(std::forward<Args>(args)...);
    return true;
  }

 private:
  T* object_;
};

// An object and a method pointer; the object must outlive the binding.
template <typename T, typename Signature>
class RawMethodCallbackInstance;
template <typename T, typename R, typename... Args>
class RawMethodCallbackInstance<T, R(Args...)> final
    : public internal::CopyableCallbackInstance<RawMethodCallbackInstance<T, R(Args...)>, R(Args...)> {
 public:
  using Method = R (T::*)(Args...);
  RawMethodCallbackInstance(T* object, Method method) : object_(object), method_(method) {}

  bool IsBoundToObject(const void* object) const override { return object_ == object; }
  const void* GetBoundObject() const override { return object_; }
  bool IsCompactable() const override { return false; }
  bool IsSafeToExecute() const override { return true; }
  R Execute(Args... args) override { return (object_->*method_)(std::forward<Args>(args)...); }
  bool ExecuteIfSafe(Args... args) override {
    (object_->*method_)(std::forward<Args>(args)...);
    return true;
  }

 private:
  T* object_;
  Method method_;
};

// A method of an object held through counted references, watched through a weak reference:
// it runs only while the object lives, pinned for the length of the call, and the instance
// becomes compactable once the object has gone. The reference's counting mode is the one of
// the object's controller; U is the class that carries the weak self-reference.
template <typename T, typename U, RefMode Mode, typename Signature>
class WeakMethodCallbackInstance;
template <typename T, typename U, RefMode Mode, typename R, typename... Args>
class WeakMethodCallbackInstance<T, U, Mode, R(Args...)> final
    : public internal::CopyableCallbackInstance<WeakMethodCallbackInstance<T, U, Mode, R(Args...)>,
                                                R(Args...)> {
 public:
  using Method = R (T::*)(Args...);
  WeakMethodCallbackInstance(T* object, WeakCountedRef<U, Mode> reference, Method method)
      : object_(object), reference_(std::move(reference)), method_(method) {}

  // Once the object has gone, only null matches.
  bool IsBoundToObject(const void* object) const override {
    CountedRef<U, Mode> pinned = reference_.Pin();
    if (pinned.IsEmpty()) return object == nullptr;
    return object_ == object;
  }
  const void* GetBoundObject() const override {
    CountedRef<U, Mode> pinned = reference_.Pin();
    return pinned.IsEmpty() ? nullptr : object_;
  }
  bool IsCompactable() const override { return reference_.IsExpired(); }
  bool IsSafeToExecute() const override { return object_ != nullptr && !reference_.IsExpired(); }
  // Calling a target that has gone is a checked error; callers test IsSafeToExecute first.
  R Execute(Args... args) override {
    CountedRef<U, Mode> pinned = reference_.Pin();
    KEEL_CHECK_MSG(!pinned.IsEmpty(), "calling a method of an object that has gone");
    return (object_->*method_)(std::forward<Args>(args)...);
  }
  bool ExecuteIfSafe(Args... args) override {
    CountedRef<U, Mode> pinned = reference_.Pin();
    if (pinned.IsEmpty() || object_ == nullptr) return false;
    (object_->*method_)(std::forward<Args>(args)...);
    return true;
  }
  bool ExecuteIfSafeWithResult(R* result, Args... args) override {
    CountedRef<U, Mode> pinned = reference_.Pin();
    if (pinned.IsEmpty() || object_ == nullptr) return false;
    if constexpr (std::is_void_v<R>) {
      (void)result;
      (object_->*method_)(std::forward<Args>(args)...);
    } else {
      *result = (object_->*method_)(std::forward<Args>(args)...);
    }
    return true;
  }

 private:
  T* object_;
  WeakCountedRef<U, Mode> reference_;
  Method method_;
};

template <typename Signature>
class LambdaCallbackInstance;
template <typename R, typename... Args>
class LambdaCallbackInstance<R(Args...)> final
    : public internal::CopyableCallbackInstance<LambdaCallbackInstance<R(Args...)>, R(Args...)> {
 public:
  explicit LambdaCallbackInstance(BoundFunction<R(Args...)> function) : function_(std::move(function)) {}

  bool IsBoundToObject(const void*) const override { return false; }
  bool IsCompactable() const override { return false; }
  bool IsSafeToExecute() const override { return true; }
  R Execute(Args... args) override { return function_.Invoke(std::forward<Args>(args)...); }
  bool ExecuteIfSafe(Args... args) override {
    function_.Invoke(std::forward<Args>(args)...);
    return true;
  }

 private:
  BoundFunction<R(Args...)> function_;
};

// {instance block, block size in 16-byte units}; bound only when both are set. Copies copy the
// instance (same handle); moves hand the block over and leave the source unbound. A callback
// belongs to one thread at a time.
template <typename R, typename... Args>
class Callback<R(Args...)> {
 public:
  using Instance = CallbackInstance<R(Args...)>;
  static constexpr uint64 kUnitBytes = 16;

  Callback() = default;
  Callback(const Callback& other) {
    if (other.IsBound()) other.block_->CopyInto(*this);
  }
  Callback(Callback&& other) noexcept : block_(other.block_), blockUnits_(other.blockUnits_) {
    other.block_ = nullptr;
    other.blockUnits_ = 0;
  }
  Callback& operator=(const Callback& other) {
    if (this == &other) return *this;
    if (other.IsBound()) {
      other.block_->CopyInto(*this);
    } else {
      Unbind();
    }
    return *this;
  }
  Callback& operator=(Callback&& other) noexcept {
    if (this != &other) {
      Unbind();
      MemoryFree(block_);
      block_ = other.block_;
      blockUnits_ = other.blockUnits_;
      other.block_ = nullptr;
      other.blockUnits_ = 0;
    }
    return *this;
  }
  ~Callback() {
    Unbind();
    MemoryFree(block_);
  }

  // The binding forms. A null function or object, or an unbound BoundFunction, gives an
  // unbound callback.
  static Callback BindFunction(R (*function)(Args...)) {
    Callback callback;
    if (function != nullptr) callback.template Emplace<FunctionCallbackInstance<R(Args...)>>(function);
    return callback;
  }
  template <auto Method, typename T>
  static Callback BindFixedMethod(T* object) {
    Callback callback;
    if (object != nullptr) {
      callback.template Emplace<FixedMethodCallbackInstance<T, Method, R(Args...)>>(object);
    }
    return callback;
  }
  template <typename T>
  static Callback BindRawMethod(T* object, R (T::*method)(Args...)) {
    Callback callback;
    if (object != nullptr && method != nullptr) {
      callback.template Emplace<RawMethodCallbackInstance<T, R(Args...)>>(object, method);
    }
    return callback;
  }
  // The object derives from WeakSelfReference and must be held through a CountedRef now: an
  // object that is not, or whose self-reference names another object, is a checked error.
  template <typename T>
  static Callback BindWeakObjectMethod(T* object, R (T::*method)(Args...)) {
    KEEL_CHECK_MSG(object != nullptr && method != nullptr, "binding a null object or method");
    auto& self = internal::WeakSelfBaseOf(*object);
    return BindPinned(object, self.ToCountedRef(), method);
  }
  static Callback BindLambda(BoundFunction<R(Args...)> function) {
    Callback callback;
    if (function.IsBound()) {
      callback.template Emplace<LambdaCallbackInstance<R(Args...)>>(std::move(function));
    }
    return callback;
  }

  bool IsBound() const { return blockUnits_ != 0 && block_ != nullptr; }
  // The bound instance, or null.
  Instance* GetInstance() const { return IsBound() ? block_ : nullptr; }
  // The binding's handle; 0 when unbound.
  UniqueHandle GetHandle() const { return IsBound() ? block_->handle_ : 0; }

  // Destroys the instance and frees its block.
  void Unbind() {
    if (!IsBound()) return;
    block_->~Instance();
    block_ = static_cast<Instance*>(MemoryRealloc(block_, 0));
    blockUnits_ = 0;
  }

  // The target's result when the callback is bound and safe to run; otherwise a zero value.
  R ExecuteIfBound(Args... args) const {
    if (IsBound() && block_->IsSafeToExecute()) return block_->Execute(std::forward<Args>(args)...);
    if constexpr (!std::is_void_v<R>) return R{};
  }

  // Binds this callback to a new instance of kind K built from the arguments (a copy of an
  // instance keeps its handle, any other construction takes a new one). The block is reused
  // when its size in units stays the same, else it is reallocated.
  template <typename K, typename... KindArgs>
  void Emplace(KindArgs&&... kindArgs) {
    static_assert(std::is_base_of_v<Instance, K>, "not a callback instance of this signature");
    static_assert(alignof(K) <= kUnitBytes, "callback instances are 16-byte aligned at most");
    constexpr int32 units = static_cast<int32>((sizeof(K) + kUnitBytes - 1) / kUnitBytes);
    if (IsBound()) block_->~Instance();
    if (block_ == nullptr || blockUnits_ != units) {
      block_ = static_cast<Instance*>(MemoryRealloc(block_, units * kUnitBytes, kUnitBytes));
    }
    blockUnits_ = 0;  // unbound until the instance is built
    block_ = ::new (static_cast<void*>(block_)) K(std::forward<KindArgs>(kindArgs)...);
    blockUnits_ = units;
  }

 private:
  template <typename T, typename U, RefMode Mode>
  static Callback BindPinned(T* object, CountedRef<U, Mode> pinned, R (T::*method)(Args...)) {
    Callback callback;
    callback.template Emplace<WeakMethodCallbackInstance<T, U, Mode, R(Args...)>>(
        object, WeakCountedRef<U, Mode>(pinned), method);
    return callback;  // the pin is dropped by the usual rules
  }

  Instance* block_ = nullptr;
  int32 blockUnits_ = 0;
};

// Hands a callback bound to an object's method to a function for the length of one call: the
// function may keep copies (they share the handle), the temporary itself is unbound and freed
// when the call returns. A null object or method is a checked error.
struct CallbackCallHelper {
  template <typename T, typename R, typename... Args>
  static void CallWithBoundCallback(const BoundFunction<void(const Callback<R(Args...)>&)>& function,
                                    T* object, R (T::*method)(Args...)) {
    KEEL_CHECK_MSG(object != nullptr && method != nullptr, "binding a null object or method");
    const Callback<R(Args...)> temporary = Callback<R(Args...)>::BindRawMethod(object, method);
    function.Invoke(temporary);
  }
};

// Destroys the callback's instance and storage; the handle of what is left, always 0.
template <typename Signature>
UniqueHandle DiscardCallback(Callback<Signature>& callback) {
  callback.Unbind();
  return 0;
}

}  // namespace keel
