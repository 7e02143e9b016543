// The library's UTF-16 formatted printing, its own replacement for the C runtime's wide printf:
// a va_list entry point and a typed front end that checks each conversion against its argument.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <type_traits>

#include "keel/base/internal/format_check_names.h"
#include "keel/base/internal/format_spec.h"
#include "keel/base/types.h"

namespace keel {

// Format strings follow the Windows wide conventions: %s and %ls take a UTF-16 string, %hs and
// %S an 8-bit one (read as UTF-8), %c and %lc a UTF-16 unit, %hc and %C an 8-bit character;
// the conversions d i u o x X c s p e E f F g G a A and %%; the flags - + space # 0; width and
// precision as numbers or *; the length modifiers hh h l ll I32 I64 z j t, where l means
// 32 bits for integers. %p writes 16 upper-case hexadecimal digits. A null string prints
// "(null)". Width and precision count UTF-16 units. Numbers never depend on the locale.
//
// Every formatter writes at most capacity - 1 units and a terminating zero (nothing when
// capacity is 0, so a null buffer measures) and returns the length of the whole text, not
// counting the terminator, even when it did not fit: a caller that retries sizes the buffer
// once. kFormatError is returned for a bad format (an unknown or incomplete conversion, %n,
// a missing argument, a null format) or a text longer than a 32-bit count can hold.
constexpr int32 kFormatError = -1;

// The va_list entry point. args is copied, so the caller may pass the same list again.
int32 WideFormatV(char16* buffer, int32 capacity, const char16* format, va_list args);

// One argument of the typed front end, tagged with the kind of its real type.
struct FormatArg {
  using Kind = format_spec::ArgKind;  // kInt32 kUint32 kInt64 kUint64 kDouble kPointer kWideText kNarrowText
  Kind kind;
  union {
    int64 integer;  // every integer kind, sign- or zero-extended from its own width
    double real;
    const void* pointer;
    const char16* wideText;
    const char8* narrowText;
  };
};

// Packs one argument. Integers of up to 32 bits (char16, bool and enumerations included) are
// 32-bit arguments, as the C promotions make them; a WideString overload lives beside it.
template <class T>
  requires(std::is_integral_v<T> || std::is_enum_v<T>)
constexpr FormatArg MakeFormatArg(T value) {
  FormatArg arg{};
  using Integer = typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                              std::type_identity<T>>::type;
  constexpr bool kWide = sizeof(Integer) > 4;
  if constexpr (std::is_signed_v<Integer>) {
    arg.kind = kWide ? FormatArg::Kind::kInt64 : FormatArg::Kind::kInt32;
  } else {
    arg.kind = kWide ? FormatArg::Kind::kUint64 : FormatArg::Kind::kUint32;
  }
  arg.integer = static_cast<int64>(static_cast<Integer>(value));
  return arg;
}
template <class T>
  requires std::is_floating_point_v<T>
constexpr FormatArg MakeFormatArg(T value) {
  FormatArg arg{};
  arg.kind = FormatArg::Kind::kDouble;
  arg.real = static_cast<double>(value);
  return arg;
}
inline FormatArg MakeFormatArg(const char16* text) {
  FormatArg arg{};
  arg.kind = FormatArg::Kind::kWideText;
  arg.wideText = text;
  return arg;
}
inline FormatArg MakeFormatArg(const char8* text) {
  FormatArg arg{};
  arg.kind = FormatArg::Kind::kNarrowText;
  arg.narrowText = text;
  return arg;
}
template <class T>
FormatArg MakeFormatArg(const T* pointer) {
  FormatArg arg{};
  arg.kind = FormatArg::Kind::kPointer;
  arg.pointer = pointer;
  return arg;
}
inline FormatArg MakeFormatArg(std::nullptr_t) {
  return MakeFormatArg(static_cast<const void*>(nullptr));
}

// The kind MakeFormatArg gives an argument of type T, known at compile time. A class that is
// an argument of its own names its kind beside its MakeFormatArg, with a constexpr
// FormatArgKindFor(const Class*) found by argument-dependent lookup.
template <class T>
constexpr FormatArg::Kind FormatArgKindOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) {
    return MakeFormatArg(U{}).kind;
  } else if constexpr (std::is_floating_point_v<U>) {
    return FormatArg::Kind::kDouble;
  } else if constexpr (std::is_null_pointer_v<U>) {
    return FormatArg::Kind::kPointer;
  } else if constexpr (std::is_convertible_v<const U&, const char16*>) {
    return FormatArg::Kind::kWideText;
  } else if constexpr (std::is_convertible_v<const U&, const char8*>) {
    return FormatArg::Kind::kNarrowText;
  } else if constexpr (std::is_pointer_v<U> || std::is_array_v<U>) {
    return FormatArg::Kind::kPointer;
  } else {
    return FormatArgKindFor(static_cast<const U*>(nullptr));
  }
}

// A format known only at run time, handed to a CheckedFormat: it is checked as it is formatted.
struct RuntimeFormat {
  const char16* text;
};

// A format checked at compile time against the types of the arguments that follow it: a bad
// format, a conversion whose argument has another type (%d given a 64-bit integer, %s given
// an object) and a count of arguments other than the conversions take do not compile, and the
// error names the argument, its conversion and what it reads (format_check_names.h). A format
// that is not a constant goes in as RuntimeFormat{text}.
// The finding of that check for a format and the types of its arguments, and its verdict.
template <class... Args>
constexpr format_spec::Finding FormatFindingFor(const char16* format) {
  constexpr FormatArg::Kind kinds[sizeof...(Args) + 1] = {FormatArgKindOf<Args>()..., FormatArg::Kind::kInt32};
  return format_spec::CheckFormatFinding(format, kinds, static_cast<int32>(sizeof...(Args)));
}
template <class... Args>
constexpr format_spec::Verdict FormatVerdictFor(const char16* format) {
  return FormatFindingFor<Args...>(format).verdict;
}

template <class... Args>
class CheckedFormat {
 public:
  consteval CheckedFormat(const char16* format) : text_(format) {  // NOLINT: converts literals
    format_spec::ReportFinding(FormatFindingFor<Args...>(format));
  }
  constexpr CheckedFormat(RuntimeFormat format) : text_(format.text) {}  // NOLINT
  constexpr const char16* Text() const { return text_; }

 private:
  const char16* text_;
};

// The engine over packed arguments. A conversion whose argument has another type (%d given a
// 64-bit integer, %s given an 8-bit string or a number) is reported as a non-fatal check and
// the argument is formatted as its own type; too few arguments are a format error.
int32 WideFormatPacked(char16* buffer, int32 capacity, const char16* format,
                       const FormatArg* args, int32 argCount);

// The arguments of a typed front end packed for its engine, which takes Data() and Count()
// (Data() is null when there are none).
template <class... Args>
class PackedFormatArgs {
 public:
  explicit PackedFormatArgs(const Args&... args) : args_{MakeFormatArg(args)...} {}
  const FormatArg* Data() const { return sizeof...(Args) == 0 ? nullptr : args_; }
  static constexpr int32 Count() { return static_cast<int32>(sizeof...(Args)); }

 private:
  FormatArg args_[sizeof...(Args) == 0 ? 1 : sizeof...(Args)];
};

// The typed front end: WideFormat(buffer, 64, u"%d of %s", done, name).
template <class... Args>
int32 WideFormat(char16* buffer, int32 capacity, const char16* format, const Args&... args) {
  const PackedFormatArgs<Args...> packed(args...);
  return WideFormatPacked(buffer, capacity, format, packed.Data(), packed.Count());
}

}  // namespace keel
