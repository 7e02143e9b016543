// KeyedCallable: the typed value of an expression token (a type id and a holder of the type's
// payload in 48 bytes of storage), with the token-type templates that make and read values.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"
#include "keel/expressions/tokens/token_type_id.h"
#include "keel/memory/memory_front_end.h"

namespace keel {

class KeyedCallable;

// Selects the KeyedCallable constructor that builds a value of token type T in place
// (MakeTokenValue's, for a value that is to be built where it is kept).
template <typename T>
struct TokenValueOf {};

// The holder of one token type's payload, built in place in a KeyedCallable's storage. Each
// token type has its own holder class, so a holder always knows its type's id.
class TokenValueHolder {
 public:
  // Ends the holder and its payload in place (a payload kept on the heap is deleted).
  virtual void Destroy() = 0;
  // Builds a holder of the same type in the raw storage, taking the payload.
  virtual void MoveConstructInto(void* storage) = 0;
  // Hands the payload to an existing holder of the same type, releasing the payload it had.
  virtual void MoveAssignInto(TokenValueHolder& destination) = 0;
  // Writes a complete copy (the id, a holder and a copy of the payload) into an empty value.
  virtual void CopyToValue(KeyedCallable& destination) const = 0;
  // The hash of the type's id (ExprTokenTypeId::Hash), computed once for each type.
  virtual uint32 TypeHash() const = 0;

 protected:
  ~TokenValueHolder() = default;
};

// A value is empty (all-zero type, no holder) or holds exactly one payload of the type its id
// names. Moving leaves the source empty. Values are moved by their bytes inside arrays, so
// every payload kept inline must survive that (IsBitwiseRelocatable); the others go to the heap.
class alignas(16) KeyedCallable {
 public:
  static constexpr uint64 kStorageSize = 48;

  KeyedCallable() = default;
  // A value of token type T made from args, as MakeTokenValue<T>(args) makes it.
  template <typename T, typename... Args>
  explicit KeyedCallable(TokenValueOf<T>, Args&&... args);
  KeyedCallable(KeyedCallable&& other) noexcept { MoveAssign(other); }
  KeyedCallable& operator=(KeyedCallable&& other) noexcept {
    if (this != &other) MoveAssign(other);
    return *this;
  }
  KeyedCallable(const KeyedCallable&) = delete;
  KeyedCallable& operator=(const KeyedCallable&) = delete;
  ~KeyedCallable() { Destroy(); }

  const ExprTokenTypeId& Type() const { return type_; }
  bool IsEmpty() const { return type_.IsEmpty(); }
  // The token-type test every typed access goes through.
  bool HasType(const ExprTokenTypeId* id) const { return type_ == *id; }
  // Type().Hash(), without hashing: each type's holder keeps its id's hash.
  uint32 TypeHash() const { return IsEmpty() ? EmptyTokenTypeIdHash() : Holder().TypeHash(); }

  // A copy of the value with its own payload; an empty value copies as empty.
  KeyedCallable Copy() const {
    KeyedCallable copy;
    if (!IsEmpty()) Holder().CopyToValue(copy);
    return copy;
  }

  // Destroys the payload; the value is empty afterwards.
  void Reset() {
    Destroy();
    type_ = kEmptyTokenTypeId;
  }

  // For the holder classes: builds holder H in the storage of this empty value.
  template <typename H, typename... Args>
  H* EmplaceHolder(const ExprTokenTypeId& type, Args&&... args) {
    static_assert(std::is_base_of_v<TokenValueHolder, H> && sizeof(H) <= kStorageSize &&
                  alignof(H) <= 16);
    KEEL_CHECK_MSG(IsEmpty(), "building a token value over one that holds a payload");
    H* holder = ::new (static_cast<void*>(storage_)) H(std::forward<Args>(args)...);
    type_ = type;
    return holder;
  }
  // The holder of a non-empty value, as the holder class its type uses.
  template <typename H>
  H& HolderAs() {
    return static_cast<H&>(Holder());
  }
  template <typename H>
  const H& HolderAs() const {
    return static_cast<const H&>(Holder());
  }

 private:
  TokenValueHolder& Holder() { return *std::launder(reinterpret_cast<TokenValueHolder*>(storage_)); }
  const TokenValueHolder& Holder() const {
    return *std::launder(reinterpret_cast<const TokenValueHolder*>(storage_));
  }

  // Destroys the payload when there is one; the type is left as it was.
  void Destroy() {
    if (!IsEmpty()) Holder().Destroy();
  }

  // Same type on both sides: the payload is handed over holder to holder. Otherwise the old
  // payload goes and the source's holder is rebuilt here. Either way the source ends empty.
  void MoveAssign(KeyedCallable& source) {
    if (!IsEmpty() && type_ == source.type_) {
      source.Holder().MoveAssignInto(Holder());
    } else {
      Destroy();
      type_ = source.type_;
      if (source.IsEmpty()) return;
      source.Holder().MoveConstructInto(storage_);
    }
    source.Holder().Destroy();
    source.type_ = kEmptyTokenTypeId;
  }

  ExprTokenTypeId type_ = kEmptyTokenTypeId;
  alignas(16) unsigned char storage_[kStorageSize];
};

static_assert(sizeof(KeyedCallable) == 64);

namespace internal {

template <typename Token>
class EmptyTokenHolder final : public TokenValueHolder {
 public:
  void Destroy() override { this->~EmptyTokenHolder(); }
  void MoveConstructInto(void* storage) override { ::new (storage) EmptyTokenHolder(); }
  void MoveAssignInto(TokenValueHolder&) override {}
  void CopyToValue(KeyedCallable& destination) const override {
    destination.EmplaceHolder<EmptyTokenHolder>(*Token::Id());
  }
  uint32 TypeHash() const override { return Token::IdHash(); }
};

template <typename Token, typename P>
class InlineTokenHolder final : public TokenValueHolder {
 public:
  template <typename... Args>
  explicit InlineTokenHolder(Args&&... args) : payload(std::forward<Args>(args)...) {}

  void Destroy() override { this->~InlineTokenHolder(); }
  void MoveConstructInto(void* storage) override {
    ::new (storage) InlineTokenHolder(std::move(payload));
  }
  void MoveAssignInto(TokenValueHolder& destination) override {
    static_cast<InlineTokenHolder&>(destination).payload = std::move(payload);
  }
  void CopyToValue(KeyedCallable& destination) const override {
    if constexpr (std::is_copy_constructible_v<P>) {
      destination.EmplaceHolder<InlineTokenHolder>(*Token::Id(), payload);
    } else {
      KEEL_CHECK_MSG(false, "this token payload cannot be copied");
    }
  }
  uint32 TypeHash() const override { return Token::IdHash(); }

  P payload;
};

// A payload too large for the storage, or unsafe to move by its bytes, lives in a block of the
// global allocator; moves hand the block over and never touch the payload.
template <typename Token, typename P>
class HeapTokenHolder final : public TokenValueHolder {
 public:
  explicit HeapTokenHolder(P* block) : payload(block) {}
  template <typename... Args>
  static P* NewPayload(Args&&... args) {
    constexpr uint32 alignment = alignof(P) > 16 ? alignof(P) : 0;
    void* block = MemoryAlloc(sizeof(P), alignment);
    return ::new (block) P(std::forward<Args>(args)...);
  }

  void Destroy() override {
    DeletePayload();
    this->~HeapTokenHolder();
  }
  void MoveConstructInto(void* storage) override {
    ::new (storage) HeapTokenHolder(payload);
    payload = nullptr;
  }
  void MoveAssignInto(TokenValueHolder& destination) override {
    auto& target = static_cast<HeapTokenHolder&>(destination);
    target.DeletePayload();
    target.payload = payload;
    payload = nullptr;
  }
  void CopyToValue(KeyedCallable& destination) const override {
    if constexpr (std::is_copy_constructible_v<P>) {
      destination.EmplaceHolder<HeapTokenHolder>(*Token::Id(), payload != nullptr ? NewPayload(*payload)
                                                                               : nullptr);
    } else {
      KEEL_CHECK_MSG(false, "this token payload cannot be copied");
    }
  }
  uint32 TypeHash() const override { return Token::IdHash(); }

  P* payload;

 private:
  void DeletePayload() {
    if (payload == nullptr) return;
    payload->~P();
    MemoryFree(payload);
    payload = nullptr;
  }
};

template <typename Token, typename P>
constexpr bool kTokenPayloadInline = sizeof(InlineTokenHolder<Token, P>) <= KeyedCallable::kStorageSize &&
                                     alignof(P) <= 16 && IsBitwiseRelocatable<P>::value;

template <typename Token, typename P>
struct TokenHolderSelect {
  using Type = std::conditional_t<kTokenPayloadInline<Token, P>, InlineTokenHolder<Token, P>,
                                  HeapTokenHolder<Token, P>>;
};
template <typename Token>
struct TokenHolderSelect<Token, void> {
  using Type = EmptyTokenHolder<Token>;
};

}  // namespace internal

// A token type: its id accessor and its payload type (void for operators and brackets).
// MakeTokenValue<T>(args) builds a value of the type; GetIf<T>(value) gives the payload when
// the value's id is the type's, else null.
template <const ExprTokenTypeId* (*IdOf)(), typename Payload = void>
struct TokenType {
  using PayloadType = Payload;
  using Holder = typename internal::TokenHolderSelect<TokenType, Payload>::Type;
  static const ExprTokenTypeId* Id() { return IdOf(); }
  // The id's hash, made on the first call.
  static uint32 IdHash() {
    static const uint32 hash = IdOf()->Hash();
    return hash;
  }
  static constexpr bool kPayloadInline =
      std::is_void_v<Payload> || std::is_same_v<Holder, internal::InlineTokenHolder<TokenType, Payload>>;
};

template <typename T, typename... Args>
KeyedCallable::KeyedCallable(TokenValueOf<T>, Args&&... args) {
  using Holder = typename T::Holder;
  if constexpr (std::is_void_v<typename T::PayloadType>) {
    static_assert(sizeof...(Args) == 0, "this token type carries no payload");
    EmplaceHolder<Holder>(*T::Id());
  } else if constexpr (T::kPayloadInline) {
    EmplaceHolder<Holder>(*T::Id(), std::forward<Args>(args)...);
  } else {
    EmplaceHolder<Holder>(*T::Id(), Holder::NewPayload(std::forward<Args>(args)...));
  }
}

template <typename T, typename... Args>
KeyedCallable MakeTokenValue(Args&&... args) {
  return KeyedCallable(TokenValueOf<T>{}, std::forward<Args>(args)...);
}

template <typename T>
const typename T::PayloadType* GetIf(const KeyedCallable& value) {
  static_assert(!std::is_void_v<typename T::PayloadType>, "test the type with HasType instead");
  if (!value.HasType(T::Id())) return nullptr;
  if constexpr (T::kPayloadInline) {
    return &value.HolderAs<typename T::Holder>().payload;
  } else {
    return value.HolderAs<typename T::Holder>().payload;
  }
}
template <typename T>
typename T::PayloadType* GetIf(KeyedCallable& value) {
  return const_cast<typename T::PayloadType*>(GetIf<T>(static_cast<const KeyedCallable&>(value)));
}

}  // namespace keel
