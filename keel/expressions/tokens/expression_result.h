// ValueOrError: the three-state result of the expression code (a value, an error text, or
// empty after a move), and the error texts that users can cause.
#pragma once

#include <utility>
#include <variant>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// What a user can get wrong (a malformed text, incompatible units, a division by zero) comes
// back as an error text, never as a failed check. Internal inconsistencies are failed checks.
//
// Index 0 holds a value, 1 an error text, 2 nothing (what a move leaves behind). Reading the
// alternative the index does not name is a checked error, so test first.
template <typename T>
class ValueOrError {
 public:
  ValueOrError(T&& value) : state_(std::in_place_index<0>, std::move(value)) {}       // NOLINT
  ValueOrError(const T& value) : state_(std::in_place_index<0>, value) {}             // NOLINT
  static ValueOrError FromError(WideString error) {
    return ValueOrError(std::in_place_index<1>, std::move(error));
  }
  // A value made from args where the result keeps it, without a move into the result.
  template <typename... Args>
  static ValueOrError MakeValue(Args&&... args) {
    return ValueOrError(std::in_place_index<0>, std::forward<Args>(args)...);
  }

  ValueOrError(ValueOrError&& other) noexcept : state_(std::move(other.state_)) {
    other.state_.template emplace<2>();
  }
  ValueOrError& operator=(ValueOrError&& other) noexcept {
    if (this != &other) {
      state_ = std::move(other.state_);
      other.state_.template emplace<2>();
    }
    return *this;
  }
  ValueOrError(const ValueOrError&) = delete;
  ValueOrError& operator=(const ValueOrError&) = delete;

  uint64 Index() const { return state_.index(); }
  bool IsValue() const { return state_.index() == 0; }
  bool IsError() const { return state_.index() == 1; }

  T& Value() {
    KEEL_CHECK_MSG(IsValue(), "reading the value of a result that holds none");
    return std::get<0>(state_);
  }
  const T& Value() const {
    KEEL_CHECK_MSG(IsValue(), "reading the value of a result that holds none");
    return std::get<0>(state_);
  }
  const WideString& Error() const {
    KEEL_CHECK_MSG(IsError(), "reading the error of a result that holds none");
    return std::get<1>(state_);
  }
  WideString TakeError() {
    KEEL_CHECK_MSG(IsError(), "reading the error of a result that holds none");
    WideString error = std::move(std::get<1>(state_));
    state_.template emplace<2>();
    return error;
  }

 private:
  template <std::size_t I, typename... Args>
  explicit ValueOrError(std::in_place_index_t<I> index, Args&&... args)
      : state_(index, std::forward<Args>(args)...) {}

  std::variant<T, WideString, std::monostate> state_;
};

}  // namespace keel
