// CallableRef: a non-owning reference to a callable that lives elsewhere, with the function
// that calls it; work is handed to internal routines this way without copying it.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "keel/base/check.h"

namespace keel {

template <typename Signature>
class CallableRef;

// The callable must outlive every call through the reference. Invoking an unbound reference
// is a checked error.
template <typename R, typename... Args>
class CallableRef<R(Args...)> {
 public:
  using Invoker = R (*)(void* callable, Args&&... args);

  CallableRef() = default;
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, CallableRef> &&
                                                    std::is_invocable_r_v<R, F&, Args...>>>
  CallableRef(F& callable)  // NOLINT: refers like a reference binds
      : invoker_(&Call<F>), callable_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))) {}

  bool IsBound() const { return invoker_ != nullptr; }
  void CheckBound() const { KEEL_CHECK_MSG(invoker_ != nullptr, "invoking an unbound callable reference"); }

  R Invoke(Args... args) const {
    CheckBound();
    return invoker_(callable_, std::forward<Args>(args)...);
  }

 private:
  template <typename F>
  static R Call(void* callable, Args&&... args) {
    F& target = *static_cast<F*>(callable);
    if constexpr (std::is_void_v<R>) {
      std::invoke(target, std::forward<Args>(args)...);
    } else {
      return std::invoke(target, std::forward<Args>(args)...);
    }
  }

  Invoker invoker_ = nullptr;
  void* callable_ = nullptr;
};

}  // namespace keel
