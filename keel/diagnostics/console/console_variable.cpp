/*
 * Reads text as an int, float or bool, decides by priority whether a set may change a variable,
 * and carries out the steps around an accepted one. The Set methods here ask CanChangeFromSetter
 * before they write, and finish with OnVariableChanged, which stores the new priority and
 * broadcasts to the change callbacks. Propagate stores a number or bool between a main-thread
 * check and the marking of the sinks. Text is read and stored under a lock, while mask bits belong
 * to the main thread.
 */
#include "keel/diagnostics/console/console_variable.h"

#include <cmath>

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/text_to_number.h"
#include "keel/base/thread_id.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/console/internal/console_variable_kinds.h"
#include "keel/strings/bool_text.h"
#include "keel/strings/string_format.h"

namespace keel {
namespace {

// Indexed by priority, 0 to 9. GetSetterPriorityLabel compares with a literal 10, so a label added
// here needs that bound raised too.
constexpr const char16* kPriorityLabels[] = {
    u"no setter",           u"group preset",     u"setter priority 2",
    u"setter priority 3",   u"main config file", u"setter priority 5",
    u"console variable file", u"command line",      u"reload carry-over",
    u"console input",
};
constexpr const char16* kUnknownPriorityLabel = u"unknown setter priority";

constexpr const char16* kRefusedSetFormat =
    u"Setting console variable %s from %s was refused: it was last set from %s, which takes "
    u"precedence; it stays %s.";
constexpr const char16* kUnnamedVariable = u"(unregistered variable)";
constexpr const char16* kUnreadableSetFormat =
    u"Setting console variable %s to \"%s\" was refused: it takes %s; it stays %s.";

WideString NameForMessage(ConsoleVariable* variable) {
  WideString name = ConsoleRegistry::Get()->FindObjectName(variable);
  if (name.Count() < 2) name = kUnnamedVariable;
  return name;
}

// True when a reader stopped at end has taken the whole text: something was read and only
// white space follows.
bool ReadWhole(const char16* text, const char16* end) {
  // A reader that took nothing leaves end at text, as for "abc". For "12abc" it stops at the a,
  // which is no white space, so the last test fails.
  if (end == text) return false;
  while (*end != 0 && IsWhiteSpace(*end)) ++end;
  return *end == 0;
}

// Whether a digit lies between text and end.
bool HasDigit(const char16* text, const char16* end) {
  for (; text != end; ++text) {
    if (*text >= u'0' && *text <= u'9') return true;
  }
  return false;
}

constexpr int64 kInt32Lowest = -2147483647 - 1;
constexpr int64 kInt32Highest = 2147483647;

// A bool word as 1 or 0.
bool ReadBoolWord(const char16* text, int32* value) {
  // The canonical texts are the words BoolToText gives (configuration hands them in already).
  const char16* canonical = CanonicalBoolText(text);
  // Compared by pointer, not by character: this needs CanonicalBoolText to hand back the very
  // pointers BoolToText returns.
  if (canonical != BoolToText(true) && canonical != BoolToText(false)) return false;
  *value = canonical == BoolToText(true) ? 1 : 0;
  return true;
}

// The level of a refused set: routine refusals of configuration layers stay quiet.
LogLevel RefusalLevel(uint32 requested, uint32 current) {
  // Called with requested below current. Current 6 with requested 4 gives Verbose, current 5 with
  // requested 1 gives Log, and current 9 with requested 6 a warning.
  if (current == 4 || current == 6 || current == 7) return kLogLevelVerbose;
  if (requested == 1 && current == 5) return kLogLevelLog;
  return kLogLevelWarning;
}

}  // namespace

const char16* GetSetterPriorityLabel(uint32 flags) {
  const uint32 priority = SetterPriorityOf(flags);
  return priority < 10 ? kPriorityLabels[priority] : kUnknownPriorityLabel;
}

void ConsoleVariable::AddChangeCallback(const ChangeCallback& callback) {
  const UniqueHandle handle = changeCallbacks_.Add(ChangeCallback(callback));
  // Callbacks added outside a run are not noted here, so EndRunOfAttachments leaves them in place.
  if (collectingRunCallbacks_) runCallbacks_.Add(handle);
}

void ConsoleVariable::EndRunOfAttachments() {
  for (UniqueHandle handle : runCallbacks_) changeCallbacks_.RemoveByHandle(handle);
  runCallbacks_.Clear();
  collectingRunCallbacks_ = false;
}

const char16* ConsoleVariable::DescribeValues() const {
  if (IsInt()) return u"a whole number";
  if (IsFloat()) return u"a number";
  if (IsString()) return u"a text";
  return u"true, false or a number";
}

WideString ConsoleVariable::DescribeValuesFor(const char16* text) const {
  if (text == nullptr || (!IsInt() && !IsFloat())) return WideString(DescribeValues());
  const char16* end = nullptr;
  // Read as a double even for an int, so that "1e10" still counts as a number and earns the range;
  // "abc" gets the plain description.
  TextToDouble(text, &end);
  if (!ReadWhole(text, end)) return WideString(DescribeValues());
  const bool notNegative = HasFlags(ConsoleFlags::NotNegative);
  if (IsInt()) {
    return StringFormat(u"%s from %lld to %lld", DescribeValues(),
                        static_cast<long long>(notNegative ? 0 : kInt32Lowest),
                        static_cast<long long>(kInt32Highest));
  }
  return StringFormat(u"%s from %s to %s", DescribeValues(), notNegative ? u"0" : u"-3.40282e+38",
                      u"3.40282e+38");
}

void ConsoleVariable::RefuseUnreadableValue(const char16* text) {
  if (!ConsoleVariableLog.Passes(kLogLevelWarning)) return;
  const WideString message = StringFormat(kUnreadableSetFormat, NameForMessage(this),
                                          text != nullptr ? text : u"", DescribeValuesFor(text),
                                          GetString());
  // The finished message is passed as an argument of "%s", because a percent sign in the refused
  // text would otherwise be taken as a format.
  LogFormatted(nullptr, 0, &ConsoleVariableLog.name, kLogLevelWarning, u"%s", message.Chars());
}

bool ConsoleVariable::CanChangeFromSetter(uint32 setterFlags) {
  const uint32 current = SetterPriorityOf(GetFlags());
  const uint32 requested = SetterPriorityOf(setterFlags);
  // Equal priorities pass, so the later of two sets from the same setter wins. With 6 stored, 4 is
  // refused and 9 accepted.
  if (requested >= current) return true;
  const WideString name = NameForMessage(this);
  const WideString message =
      StringFormat(kRefusedSetFormat, name, GetSetterPriorityLabel(setterFlags),
                   GetSetterPriorityLabel(GetFlags()), GetString());
  const LogLevel level = RefusalLevel(requested, current);
  if (ConsoleVariableLog.Passes(level)) {
    LogFormatted(nullptr, 0, &ConsoleVariableLog.name, level, u"%s", message.Chars());
  }
  return false;
}

// PutBackKeptValue stands first in the condition so that the value returns even when the
// registration is gone; the broadcast alone depends on both.
void ConsoleVariable::RestoreKeptValue() {
  // The callbacks' owners may have gone with the handle, as a reference's storage may.
  if (PutBackKeptValue() && IsRegistrationHeld()) changeCallbacks_.Broadcast(this);
}

// Called after the value is written, so callbacks read the new one. Object flags in setterFlags
// are added to those already there, and the priority is replaced. A set with flags 0 passes the
// first check through stored == 0.
void ConsoleVariable::OnVariableChanged(uint32 setterFlags) {
  const uint32 stored = setterFlags & ~ConsoleFlags::PerCallMask;
  KEEL_CHECK_MSG((stored & ConsoleFlags::PriorityMask) != 0 || stored == 0,
                 "console variable flags set without a setter priority");
  KEEL_CHECK_MSG(CanChangeFromSetter(stored), "a refused set reached the change step");
  SetFlags((GetFlags() & ConsoleFlags::ObjectMask) | stored);
  changeCallbacks_.Broadcast(this);
}

namespace console_internal {

// Tries a decimal whole number, then a floating-point number, then a bool word. "1.9" stops the
// first reader at the point and the second yields 1. The output is written only on success.
bool ReadConsoleInt(const char16* text, int32* value) {
  if (text == nullptr) return false;
  const char16* end = nullptr;
  // Read as 64 bits, so that a whole number past the int32 range is seen and refused rather
  // than saturated.
  const int64 whole = TextToInt64(text, &end, 10);
  if (ReadWhole(text, end)) {
    if (whole < kInt32Lowest || whole > kInt32Highest) return false;
    *value = static_cast<int32>(whole);
    return true;
  }
  // A number that is not a number ("nan") has no whole value to stand for.
  const double number = TextToDouble(text, &end);
  if (ReadWhole(text, end) && number == number) {
    // The bounds lie one past the range and are excluded, since the cast drops the fraction:
    // 2147483647.9 becomes 2147483647. Beyond them, infinity included, the cast would be
    // undefined.
    if (!(number > kInt32Lowest - 1.0 && number < kInt32Highest + 1.0)) return false;
    *value = static_cast<int32>(number);
    return true;
  }
  return ReadBoolWord(text, value);
}

bool ReadConsoleFloat(const char16* text, float* value) {
  if (text == nullptr) return false;
  const char16* end = nullptr;
  const float number = TextToFloat(text, &end);
  if (ReadWhole(text, end)) {
    // An infinity read from digits is a number past the float range; "inf" is infinity itself.
    if (std::isinf(number) && HasDigit(text, end)) return false;
    *value = number;
    return true;
  }
  int32 word = 0;
  if (!ReadBoolWord(text, &word)) return false;
  *value = static_cast<float>(word);
  return true;
}

bool ReadConsoleBool(const char16* text, bool* value) {
  int32 number = 0;
  if (ReadConsoleInt(text, &number)) {
    *value = number != 0;
    return true;
  }
  // A number past the int32 range is still not 0.
  if (text == nullptr) return false;
  const char16* end = nullptr;
  // What reads whole here was too large for the int reader, such as "1e10", so it cannot be 0.
  // NaN, unequal to itself, stays refused.
  const double wide = TextToDouble(text, &end);
  if (!ReadWhole(text, end) || wide != wide) return false;
  *value = true;
  return true;
}

int32 SaturatingFloatToInt32(float value) {
  // NaN goes first because it fails both comparisons below and would reach the cast. 2147483648.0f
  // is exactly 2 to the 31st, so a float below it fits.
  if (value != value) return 0;
  if (value >= 2147483648.0f) return 2147483647;
  if (value <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int32>(value);
}

WideString FloatToConsoleText(float value) {
  WideString text;
  // Takes the fewest digits that read back as the same float; nine are enough for any finite one.
  // 123456.7 gives 123457 with six, which differs, and 123456.7 with seven. NaN equals nothing, so
  // it runs through all four passes.
  for (int32 digits = 6; digits <= 9; ++digits) {
    text = StringFormat(u"%.*g", digits, static_cast<double>(value));
    if (TextToFloat(text.Chars()) == value) break;
  }
  return text;
}

ConsoleRegistry* BeginPropagation() {
  ConsoleRegistry* registry = ConsoleRegistry::Get();
  KEEL_CHECK_MSG(IsInMainThread(), "console variables are set on the main thread only");
  return registry;
}

void EndPropagation(ConsoleRegistry* registry, uint32 setterFlags) {
  if ((setterFlags & ConsoleFlags::NoSinkNotify) == 0) registry->MarkSinksPending();
}

template <typename T>
void Propagate(T* target, T value, uint32 variableFlags, uint32 setterFlags) {
  ConsoleRegistry* registry = BeginPropagation();
  ConsoleValuePropagator* propagator = registry->GetPropagator();
  // Without a propagator a flagged variable is written directly. With one the write may come
  // later, so another thread can still read the old value after this returns.
  if ((variableFlags & ConsoleFlags::HandlerPropagated) != 0 && propagator != nullptr) {
    propagator->Write(target, value);
  } else {
    StoreRelaxed(*target, value);
  }
  EndPropagation(registry, setterFlags);
}

template void Propagate<bool>(bool*, bool, uint32, uint32);
template void Propagate<float>(float*, float, uint32, uint32);
template void Propagate<int32>(int32*, int32, uint32, uint32);

bool TextConsoleVariable::GetBool() const {
  ScopedLock hold(lock_);
  return TextToBool(TextForThisThread().Chars());
}

int32 TextConsoleVariable::GetInt() const {
  ScopedLock hold(lock_);
  return TextToInt32(TextForThisThread().Chars());
}

float TextConsoleVariable::GetFloat() const {
  ScopedLock hold(lock_);
  return TextToFloat(TextForThisThread().Chars());
}

WideString TextConsoleVariable::GetString() const {
  ScopedLock hold(lock_);
  return TextForThisThread();
}

void TextConsoleVariable::Set(const char16* text, uint32 setterFlags) {
  if (!CanChangeFromSetter(setterFlags)) return;
  const WideString value(text != nullptr ? text : u"");
  ConsoleRegistry* registry = BeginPropagation();
  {
    ScopedLock hold(lock_);
    Store(value);
  }
  // The lock has ended by here, before the change callbacks run: one that calls GetString takes
  // the same lock.
  EndPropagation(registry, setterFlags);
  OnVariableChanged(setterFlags);
}

void MaskBitConsoleVariable::Set(const char16* text, uint32 setterFlags) {
  int32 value = 0;
  if (!ReadConsoleInt(text, &value)) return RefuseUnreadableValue(text);
  if (!CanChangeFromSetter(setterFlags)) return;
  KEEL_CHECK_MSG(IsInMainThread(), "mask-bit console variables are set on the main thread only");
  const uint32 byte = bitIndex_ / 8;
  const uint8 mask = static_cast<uint8>(1u << (bitIndex_ % 8));
  // For bit 9 this is mask 0x02 of byte 1. 0 sets it in the off mask and 1 in the on mask, each
  // clearing the other; a different value clears both, which GetInt reports as 2.
  offMask_[byte] = value == 0 ? (offMask_[byte] | mask) : (offMask_[byte] & ~mask);
  onMask_[byte] = value == 1 ? (onMask_[byte] | mask) : (onMask_[byte] & ~mask);
  OnVariableChanged(setterFlags);
}

void MaskBitConsoleVariable::KeepValue() {
  const uint32 byte = bitIndex_ / 8;
  keptOff_ = offMask_[byte] & Bit();
  keptOn_ = onMask_[byte] & Bit();
}

bool MaskBitConsoleVariable::PutBackKeptValue() {
  const uint32 byte = bitIndex_ / 8;
  // Worked out before the writes below, which would hide the difference. They take the rest of
  // each byte from its present content, so neighbouring bits changed since KeepValue are not
  // rolled back.
  const bool changed = (offMask_[byte] & Bit()) != keptOff_ || (onMask_[byte] & Bit()) != keptOn_;
  offMask_[byte] = static_cast<uint8>((offMask_[byte] & ~Bit()) | keptOff_);
  onMask_[byte] = static_cast<uint8>((onMask_[byte] & ~Bit()) | keptOn_);
  return changed;
}

int32 MaskBitConsoleVariable::GetInt() const {
  KEEL_CHECK_MSG(IsInMainThread(), "mask-bit console variables are read on the main thread only");
  const uint32 byte = bitIndex_ / 8;
  const uint8 mask = static_cast<uint8>(1u << (bitIndex_ % 8));
  if ((onMask_[byte] & mask) != 0) return 1;
  if ((offMask_[byte] & mask) != 0) return 0;
  return 2;
}

}  // namespace console_internal
}  // namespace keel
