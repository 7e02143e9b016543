// The conversion specifications of the library's UTF-16 printf dialect (wide_format.h): one
// reader of a %-spec shared by the formatter and the compile-time check of log formats.
#pragma once

#include <cstdint>

#include "keel/base/types.h"

namespace keel::format_spec {

// Length modifiers. l and I32 are 32 bits, as on Windows; the 64-bit ones differ only in name.
enum class Size : uint8 { kNone, kChar, kShort, kLong, kInt32, kLongLong, kInt64, kSize, kMax,
                          kPtrDiff };

constexpr bool Is64(Size size) {
  return size == Size::kLongLong || size == Size::kInt64 || size == Size::kSize ||
         size == Size::kMax || size == Size::kPtrDiff;
}

enum class Class : uint8 { kInteger, kUnit, kText, kPointer, kReal, kPercent, kInvalid };

struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  int32 width = 0;
  int32 precision = -1;  // -1: none given
  Size size = Size::kNone;
  char16 conversion = 0;
  Class cls = Class::kInvalid;  // ClassOf(conversion), looked up once
  bool plain = false;  // no flags, width, precision or modifier: the value as it is
};

constexpr Class ClassOf(char16 conversion) {
  switch (conversion) {
    case u'd': case u'i': case u'u': case u'o': case u'x': case u'X':
      return Class::kInteger;
    case u'c': case u'C':
      return Class::kUnit;
    case u's': case u'S':
      return Class::kText;
    case u'p':
      return Class::kPointer;
    case u'e': case u'E': case u'f': case u'F': case u'g': case u'G': case u'a': case u'A':
      return Class::kReal;
    case u'%':
      return Class::kPercent;
    default:  // %n is refused with every unknown conversion
      return Class::kInvalid;
  }
}

constexpr bool SizeAllowed(Class cls, Size size) {
  switch (cls) {
    case Class::kInteger:
      return true;
    case Class::kUnit:
    case Class::kText:
      return size == Size::kNone || size == Size::kShort || size == Size::kLong;
    case Class::kReal:
      return size == Size::kNone || size == Size::kLong;  // %lf is a double, as in C
    case Class::kPointer:
    case Class::kPercent:
      return size == Size::kNone;
    case Class::kInvalid:
      break;
  }
  return false;
}

// %hs, %hc, %S and %C are 8-bit; l makes %S and %C wide again, as on Windows.
constexpr bool IsNarrow(const Spec& spec) {
  return spec.size == Size::kShort ||
         ((spec.conversion == u'S' || spec.conversion == u'C') && spec.size != Size::kLong);
}

// The kinds a FormatArg tags its value with (FormatArg::Kind has the same order).
enum class ArgKind : uint8 { kInt32, kUint32, kInt64, kUint64, kDouble, kPointer, kWideText,
                             kNarrowText };

constexpr bool IsInteger(ArgKind kind) { return kind <= ArgKind::kUint64; }
constexpr bool IsWideInteger(ArgKind kind) { return kind == ArgKind::kInt64 || kind == ArgKind::kUint64; }

// Whether an argument of the kind is what the conversion reads.
constexpr bool Fits(const Spec& spec, ArgKind kind) {
  switch (spec.cls) {
    case Class::kInteger:
      return IsInteger(kind) && IsWideInteger(kind) == Is64(spec.size);
    case Class::kUnit:
      return kind == ArgKind::kInt32 || kind == ArgKind::kUint32;
    case Class::kText:
      return kind == (IsNarrow(spec) ? ArgKind::kNarrowText : ArgKind::kWideText);
    case Class::kPointer:
      return kind == ArgKind::kPointer || kind == ArgKind::kWideText || kind == ArgKind::kNarrowText;
    case Class::kReal:
      return kind == ArgKind::kDouble;
    case Class::kPercent:
    case Class::kInvalid:
      break;
  }
  return false;
}

// Reads a run of decimal digits; false when the number does not fit an int32.
constexpr bool ParseNumber(const char16*& p, int32* value) {
  int64 n = 0;
  while (*p >= u'0' && *p <= u'9') {
    n = n * 10 + (*p - u'0');
    if (n > INT32_MAX) return false;
    ++p;
  }
  *value = static_cast<int32>(n);
  return true;
}

// Reads the conversion after a '%' and advances p past it; false for a bad one. The source gives
// the values of '*' widths and precisions: bool TakeStar(int32* value, int32 fallback).
template <class Source>
constexpr bool ParseSpec(const char16*& p, Spec& spec, Source& source) {
  // Most conversions have no flags, width, precision or modifier: the unit after % is the
  // conversion itself (none of the others is a conversion letter).
  spec.cls = ClassOf(*p);
  if (spec.cls != Class::kInvalid) {
    spec.conversion = *p++;
    spec.plain = true;
    return true;
  }
  for (;; ++p) {
    switch (*p) {
      case u'-': spec.left = true; continue;
      case u'+': spec.plus = true; continue;
      case u' ': spec.space = true; continue;
      case u'#': spec.alt = true; continue;
      case u'0': spec.zero = true; continue;
      default: break;
    }
    break;
  }
  if (*p == u'*') {
    ++p;
    int32 width = 0;
    if (!source.TakeStar(&width, 0)) return false;
    if (width < 0) {  // a negative width from * means left-justified
      spec.left = true;
      width = width == INT32_MIN ? INT32_MAX : -width;
    }
    spec.width = width;
  } else if (!ParseNumber(p, &spec.width)) {
    return false;
  }
  if (*p == u'.') {
    ++p;
    if (*p == u'*') {
      ++p;
      int32 precision = 0;
      if (!source.TakeStar(&precision, -1)) return false;
      spec.precision = precision < 0 ? -1 : precision;  // negative: as if none was given
    } else if (!ParseNumber(p, &spec.precision)) {
      return false;
    }
  }
  switch (*p) {
    case u'h':
      ++p;
      spec.size = Size::kShort;
      if (*p == u'h') {
        ++p;
        spec.size = Size::kChar;
      }
      break;
    case u'l':
      ++p;
      spec.size = Size::kLong;
      if (*p == u'l') {
        ++p;
        spec.size = Size::kLongLong;
      }
      break;
    case u'I':
      if (p[1] == u'3' && p[2] == u'2') {
        spec.size = Size::kInt32;
      } else if (p[1] == u'6' && p[2] == u'4') {
        spec.size = Size::kInt64;
      } else {
        return false;
      }
      p += 3;
      break;
    case u'z': ++p; spec.size = Size::kSize; break;
    case u'j': ++p; spec.size = Size::kMax; break;
    case u't': ++p; spec.size = Size::kPtrDiff; break;
    default: break;
  }
  spec.conversion = *p;
  spec.cls = ClassOf(spec.conversion);
  if (spec.cls == Class::kInvalid || !SizeAllowed(spec.cls, spec.size)) return false;
  ++p;
  return true;
}

// What a check of a format against its arguments' kinds finds.
enum class Verdict : uint8 { kFits, kBadFormat, kTooFewArguments, kTooManyArguments, kArgumentDoesNotFit,
                             kStarIsNotAnInt32 };

// What a conversion reads, as a failed compile-time check names it.
enum class Reads : uint8 { k32BitInteger, k64BitInteger, kUtf16Unit, k8BitCharacter, kUtf16Text,
                           k8BitText, kFloatingPointNumber, kPointerOrText };

constexpr Reads ReadsOf(const Spec& spec) {
  switch (spec.cls) {
    case Class::kInteger: return Is64(spec.size) ? Reads::k64BitInteger : Reads::k32BitInteger;
    case Class::kUnit: return IsNarrow(spec) ? Reads::k8BitCharacter : Reads::kUtf16Unit;
    case Class::kText: return IsNarrow(spec) ? Reads::k8BitText : Reads::kUtf16Text;
    case Class::kReal: return Reads::kFloatingPointNumber;
    default: return Reads::kPointerOrText;
  }
}

// The verdict with where it was found: the number of the argument it is about (1 for the first
// after the format; for kTooFewArguments the one that is missing, for kTooManyArguments the
// first one left over), the conversion letter there ('*' for a star width or precision, 0
// after the last conversion) with what it reads, and the kind of the argument given.
struct Finding {
  Verdict verdict = Verdict::kFits;
  int32 argument = 0;
  char16 conversion = 0;
  Reads reads = Reads::k32BitInteger;
  ArgKind given = ArgKind::kInt32;
};

constexpr Finding Found(Verdict verdict, int32 argument = 0, char16 conversion = 0,
                        Reads reads = Reads::k32BitInteger, ArgKind given = ArgKind::kInt32) {
  return Finding{verdict, argument, conversion, reads, given};
}

// The compile-time check: walks the format as the formatter does, with the kinds of the
// arguments in place of their values.
constexpr Finding CheckFormatFinding(const char16* format, const ArgKind* kinds, int32 count) {
  struct KindSource {
    const ArgKind* kinds;
    int32 count;
    int32 next = 0;
    Finding finding;
    constexpr bool TakeStar(int32* value, int32) {
      *value = 0;
      if (next >= count) {
        finding = Found(Verdict::kTooFewArguments, next + 1, u'*');
        return false;
      }
      const ArgKind kind = kinds[next++];
      if (kind != ArgKind::kInt32 && kind != ArgKind::kUint32 &&
          finding.verdict == Verdict::kFits) {
        finding = Found(Verdict::kStarIsNotAnInt32, next, u'*', Reads::k32BitInteger, kind);
      }
      return true;
    }
  };
  if (format == nullptr) return Found(Verdict::kBadFormat);
  KindSource source{kinds, count, 0, Finding{}};
  for (const char16* p = format; *p != 0;) {
    if (*p++ != u'%') continue;
    Spec spec;
    if (!ParseSpec(p, spec, source)) {
      if (source.finding.verdict != Verdict::kFits) return source.finding;
      return Found(Verdict::kBadFormat);
    }
    if (source.finding.verdict != Verdict::kFits) return source.finding;
    if (spec.cls == Class::kPercent) continue;
    if (source.next >= count) {
      return Found(Verdict::kTooFewArguments, source.next + 1, spec.conversion, ReadsOf(spec));
    }
    const ArgKind kind = kinds[source.next++];
    if (!Fits(spec, kind)) {
      return Found(Verdict::kArgumentDoesNotFit, source.next, spec.conversion, ReadsOf(spec), kind);
    }
  }
  if (source.next < count) {
    return Found(Verdict::kTooManyArguments, source.next + 1, 0, Reads::k32BitInteger,
                 kinds[source.next]);
  }
  return Found(Verdict::kFits);
}

constexpr Verdict CheckFormat(const char16* format, const ArgKind* kinds, int32 count) {
  return CheckFormatFinding(format, kinds, count).verdict;
}

}  // namespace keel::format_spec
