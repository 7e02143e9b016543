// The console variable kinds behind ConsoleVariable: owned values with their two copies,
// references to the caller's storage, and the mask-bit variable; built by the registry only.
#pragma once

#include <atomic>
#include <cstring>
#include <type_traits>

#include "keel/base/check.h"
#include "keel/base/lock.h"
#include "keel/base/text_to_number.h"
#include "keel/base/thread_id.h"
#include "keel/diagnostics/console/console_variable.h"
#include "keel/strings/bool_text.h"
#include "keel/strings/number_text.h"
#include "keel/strings/wide_string.h"

namespace keel {

class ConsoleRegistry;

namespace console_internal {

// Relaxed atomic access to plain value fields: the layout stays that of the plain type, and a
// read on another thread never tears.
template <typename T>
T LoadRelaxed(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}
template <typename T>
void StoreRelaxed(T& field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}
// Puts kept back into field; true when that changed the field. Compared by their bytes: a NaN
// put back over itself is no change.
template <typename T>
bool PutBack(T& field, T kept) {
  const T now = LoadRelaxed(field);
  StoreRelaxed(field, kept);
  return std::memcmp(&now, &kept, sizeof(T)) != 0;
}

// A float as an int32: truncated toward zero, saturated at the ends of the range; NaN is 0.
int32 SaturatingFloatToInt32(float value);
// The text of an owned float: the shortest "%g" form (6 to 9 digits) that reads back as the
// same float, so 1.2f gives "1.2" and 0.1f "0.1".
WideString FloatToConsoleText(float value);

// The two ends of every propagation. BeginPropagation gets the registry and checks that the
// caller is the main thread; EndPropagation marks the registry's change sinks pending unless
// setterFlags carries NoSinkNotify.
ConsoleRegistry* BeginPropagation();
void EndPropagation(ConsoleRegistry* registry, uint32 setterFlags);
// Writes value to target: through the registry's propagator when variableFlags carries
// HandlerPropagated and the registry has one, otherwise at once (a relaxed atomic store).
template <typename T>
void Propagate(T* target, T value, uint32 variableFlags, uint32 setterFlags);
extern template void Propagate<bool>(bool*, bool, uint32, uint32);
extern template void Propagate<float>(float*, float, uint32, uint32);
extern template void Propagate<int32>(int32*, int32, uint32, uint32);

// The readers of the number and bool kinds. Each takes the whole text (white space around it
// aside) or nothing: a decimal integer, a number in the C locale's syntax (an int takes it
// truncated toward zero, a bool as not 0), or a bool word (true, yes, on: 1; false, no, off:
// 0). False for anything else ("abc", "12abc", "1,5", ""), for "nan" as an int or a bool, and
// for a number beyond the kind (past the int32 range for an int, past the float range for a
// float: "inf" itself is a float); *value is then left as it was.
bool ReadConsoleInt(const char16* text, int32* value);
bool ReadConsoleFloat(const char16* text, float* value);
bool ReadConsoleBool(const char16* text, bool* value);

// How each scalar type is parsed and read as the other types.
template <typename T>
struct ScalarTraits;

template <>
struct ScalarTraits<int32> {
  static bool Parse(const char16* text, int32* value) { return ReadConsoleInt(text, value); }
  static bool ToBool(int32 value) { return value != 0; }
  static int32 ToInt(int32 value) { return value; }
  static float ToFloat(int32 value) { return static_cast<float>(value); }
  static WideString ToText(int32 value) { return NumberToText(value); }
  static WideString ReferenceText(const int32*, int32 value) { return NumberToText(value); }
};

template <>
struct ScalarTraits<float> {
  static bool Parse(const char16* text, float* value) { return ReadConsoleFloat(text, value); }
  static bool ToBool(float value) { return value != 0.0f && value == value; }  // NaN: false
  static int32 ToInt(float value) { return SaturatingFloatToInt32(value); }
  static float ToFloat(float value) { return value; }
  static WideString ToText(float value) { return FloatToConsoleText(value); }
  // A float reference shows the caller's variable as it is now, trimmed, with at least one
  // fraction digit.
  static WideString ReferenceText(const float* target, float) {
    return FloatToTextTrimZeros(static_cast<double>(LoadRelaxed(*target)), 1);
  }
};

template <>
struct ScalarTraits<bool> {
  static bool Parse(const char16* text, bool* value) { return ReadConsoleBool(text, value); }
  static bool ToBool(bool value) { return value; }
  static int32 ToInt(bool value) { return value ? 1 : 0; }
  static float ToFloat(bool value) { return value ? 1.0f : 0.0f; }
  static WideString ToText(bool value) { return WideString(BoolToText(value)); }
  static WideString ReferenceText(const bool*, bool value) { return ToText(value); }
};

// The type queries shared by a scalar kind and its reference.
template <typename T>
class ScalarConsoleVariable : public ConsoleVariable {
 public:
  bool IsInt() const override { return std::is_same_v<T, int32>; }
  bool IsFloat() const override { return std::is_same_v<T, float>; }
  bool ReadsAsValue(const char16* text) const override {
    T value{};
    return ReadValue(text, &value);
  }

 protected:
  using ConsoleVariable::ConsoleVariable;

  // The kind's reader; a variable flagged NotNegative also refuses a value below 0.
  bool ReadValue(const char16* text, T* value) const {
    T read{};
    if (!ScalarTraits<T>::Parse(text, &read)) return false;
    if (this->HasFlags(ConsoleFlags::NotNegative) && read < T{}) return false;
    *value = read;
    return true;
  }
};

// An int32, float or bool that the variable owns: mainValue for the main thread, otherValue
// for every other thread.
template <typename T>
class OwnedConsoleVariable final : public ScalarConsoleVariable<T> {
  using Traits = ScalarTraits<T>;

 public:
  OwnedConsoleVariable(T defaultValue, const char16* help, uint32 flags)
      : ScalarConsoleVariable<T>(help, flags), mainValue_(defaultValue), otherValue_(defaultValue) {}

  void Set(const char16* text, uint32 setterFlags) override {
    T value{};
    if (!this->ReadValue(text, &value)) return this->RefuseUnreadableValue(text);
    if (!this->CanChangeFromSetter(setterFlags)) return;
    const uint32 flagsBefore = this->GetFlags();
    StoreRelaxed(mainValue_, value);
    Propagate(&otherValue_, value, flagsBefore, setterFlags);
    this->OnVariableChanged(setterFlags);
  }
  bool GetBool() const override { return Traits::ToBool(Read()); }
  int32 GetInt() const override { return Traits::ToInt(Read()); }
  float GetFloat() const override { return Traits::ToFloat(Read()); }
  WideString GetString() const override { return Traits::ToText(Read()); }

 protected:
  void KeepValue() override {
    keptMain_ = LoadRelaxed(mainValue_);
    keptOther_ = LoadRelaxed(otherValue_);
  }
  bool PutBackKeptValue() override {
    const bool mainChanged = PutBack(mainValue_, keptMain_);
    return PutBack(otherValue_, keptOther_) || mainChanged;
  }

 private:
  T Read() const { return LoadRelaxed(IsInMainThread() ? mainValue_ : otherValue_); }

  T mainValue_;
  T otherValue_;
  T keptMain_{};
  T keptOther_{};
};

// An int32, float or bool of the caller's: value is what every thread reads, target receives
// each accepted set. The target is never owned.
template <typename T>
class ConsoleReference final : public ScalarConsoleVariable<T> {
  using Traits = ScalarTraits<T>;

 public:
  ConsoleReference(T* target, const char16* help, uint32 flags)
      : ScalarConsoleVariable<T>(help, flags), target_(target), value_(LoadRelaxed(*target)) {}

  void Set(const char16* text, uint32 setterFlags) override {
    T value{};
    if (!this->ReadValue(text, &value)) return this->RefuseUnreadableValue(text);
    if (!this->CanChangeFromSetter(setterFlags)) return;
    StoreRelaxed(value_, value);
    Propagate(target_, value, this->GetFlags(), setterFlags);
    this->OnVariableChanged(setterFlags);
  }
  bool GetBool() const override { return Traits::ToBool(LoadRelaxed(value_)); }
  int32 GetInt() const override { return Traits::ToInt(LoadRelaxed(value_)); }
  float GetFloat() const override { return Traits::ToFloat(LoadRelaxed(value_)); }
  WideString GetString() const override { return Traits::ReferenceText(target_, LoadRelaxed(value_)); }

 protected:
  // The caller's variable too (code may have written it without the console), while the
  // registration holds: once its handle is gone, so may be the storage.
  void KeepValue() override {
    keptValue_ = LoadRelaxed(value_);
    targetKept_ = this->IsRegistrationHeld();
    if (targetKept_) keptTarget_ = LoadRelaxed(*target_);
  }
  bool PutBackKeptValue() override {
    const bool valueChanged = PutBack(value_, keptValue_);
    if (!targetKept_ || !this->IsRegistrationHeld()) return valueChanged;
    return PutBack(*target_, keptTarget_) || valueChanged;
  }

 private:
  T* target_;
  T value_;
  T keptValue_{};
  T keptTarget_{};
  bool targetKept_ = false;
};

// Text read as the other types, shared by the owned text variable and the text reference.
class TextConsoleVariable : public ConsoleVariable {
 public:
  void Set(const char16* text, uint32 setterFlags) final;
  bool IsString() const override { return true; }
  bool GetBool() const override;
  int32 GetInt() const override;
  float GetFloat() const override;
  WideString GetString() const override;

 protected:
  using ConsoleVariable::ConsoleVariable;
  // The text the calling thread reads; the caller holds lock_.
  virtual const WideString& TextForThisThread() const = 0;
  // Stores an accepted value everywhere it goes; the caller holds lock_.
  virtual void Store(const WideString& value) = 0;

  // Guards the text copies: the main thread writes them while other threads copy them.
  mutable Lock lock_;
};

// A text the variable owns, in two copies like the scalar kinds.
class StringConsoleVariable final : public TextConsoleVariable {
 public:
  StringConsoleVariable(const WideString& defaultValue, const char16* help, uint32 flags)
      : TextConsoleVariable(help, flags), mainValue_(defaultValue), otherValue_(defaultValue) {}

 private:
  const WideString& TextForThisThread() const override {
    return IsInMainThread() ? mainValue_ : otherValue_;
  }
  void Store(const WideString& value) override {
    mainValue_ = value;
    otherValue_ = value;
  }
  void KeepValue() override {
    ScopedLock hold(lock_);
    keptMain_ = mainValue_;
    keptOther_ = otherValue_;
  }
  bool PutBackKeptValue() override {
    ScopedLock hold(lock_);
    const bool changed = !WideString::Equals(mainValue_, keptMain_, false) ||
                         !WideString::Equals(otherValue_, keptOther_, false);
    mainValue_ = keptMain_;
    otherValue_ = keptOther_;
    return changed;
  }

  WideString mainValue_;
  WideString otherValue_;
  WideString keptMain_;
  WideString keptOther_;
};

// A text of the caller's: value is what every thread reads, target receives each accepted set.
class StringConsoleReference final : public TextConsoleVariable {
 public:
  StringConsoleReference(WideString* target, const char16* help, uint32 flags)
      : TextConsoleVariable(help, flags), target_(target), value_(*target) {}

 private:
  const WideString& TextForThisThread() const override { return value_; }
  void Store(const WideString& value) override {
    value_ = value;
    *target_ = value;
  }
  // As the scalar references keep theirs.
  void KeepValue() override {
    ScopedLock hold(lock_);
    keptValue_ = value_;
    targetKept_ = IsRegistrationHeld();
    if (targetKept_) keptTarget_ = *target_;
  }
  bool PutBackKeptValue() override {
    ScopedLock hold(lock_);
    bool changed = !WideString::Equals(value_, keptValue_, false);
    value_ = keptValue_;
    if (!targetKept_ || !IsRegistrationHeld()) return changed;
    changed = changed || !WideString::Equals(*target_, keptTarget_, false);
    *target_ = keptTarget_;
    return changed;
  }

  WideString* target_;
  WideString value_;
  WideString keptValue_;
  WideString keptTarget_;
  bool targetKept_ = false;
};

// One bit in two masks, three states: 0 sets the bit in offMask, 1 in onMask, any other value
// clears both. Read and set on the main thread only; no second copy, no change sinks.
class MaskBitConsoleVariable final : public ConsoleVariable {
 public:
  MaskBitConsoleVariable(uint32 bitIndex, uint8* offMask, uint8* onMask, const char16* help,
                         uint32 flags)
      : ConsoleVariable(help, flags), offMask_(offMask), onMask_(onMask), bitIndex_(bitIndex) {}

  void Set(const char16* text, uint32 setterFlags) override;
  bool ReadsAsValue(const char16* text) const override {
    int32 value = 0;
    return ReadConsoleInt(text, &value);
  }
  bool GetBool() const override { return GetInt() != 0; }
  // 1 when the onMask bit is set, else 0 when the offMask bit is set, else 2.
  int32 GetInt() const override;
  float GetFloat() const override { return static_cast<float>(GetInt()); }
  WideString GetString() const override { return NumberToText(GetInt()); }

 protected:
  void KeepValue() override;
  bool PutBackKeptValue() override;

 private:
  uint8 Bit() const { return static_cast<uint8>(1u << (bitIndex_ % 8)); }

  uint8* offMask_;
  uint8* onMask_;
  uint32 bitIndex_;
  // The bit as kept, in each mask.
  uint8 keptOff_ = 0;
  uint8 keptOn_ = 0;
};

}  // namespace console_internal
}  // namespace keel
