#include "keel/base/wide_format.h"

#include <emmintrin.h>
#include <locale.h>

#include <cstdarg>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "keel/base/check.h"
#include "keel/base/internal/c_locale.h"
#include "keel/base/internal/format_spec.h"
#include "keel/base/performance_counter.h"
#include "keel/base/standard_error.h"
#include "keel/base/text_conversion.h"
#include "keel/base/text_functions.h"
#include "keel/base/utf8_decoding.h"

namespace keel {
namespace {

using format_spec::Class;
using format_spec::ClassOf;
using format_spec::Fits;
using format_spec::Is64;
using format_spec::IsInteger;
using format_spec::IsNarrow;
using format_spec::IsWideInteger;
using format_spec::ParseSpec;
using format_spec::Size;
using format_spec::Spec;


// The scan below reads units around the ones it is asked about; the sanitizers must not take
// those reads for overflows.
#if defined(__clang__) || defined(__GNUC__)
#define KEEL_WIDE_FORMAT_UNCHECKED_READS __attribute__((no_sanitize("address", "thread")))
#else
#define KEEL_WIDE_FORMAT_UNCHECKED_READS
#endif

// The first unit at or after text that is zero or equal to unit, eight units at a time. Only
// whole aligned 16-byte blocks are read: such a block never crosses a page, so the units read
// before text and past the zero are mapped memory, though outside the text. Literal runs and
// %s texts are found this way; a text with an odd address is walked unit by unit.
KEEL_WIDE_FORMAT_UNCHECKED_READS const char16* FindUnitOrEnd(const char16* text, char16 unit) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(text);
  if ((address & 1) != 0) {
    while (*text != 0 && *text != unit) ++text;
    return text;
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i wanted = _mm_set1_epi16(static_cast<int16>(unit));
  const __m128i* block = reinterpret_cast<const __m128i*>(address & ~uintptr_t{15});
  uint32 keep = ~uint32{0} << (address & 15);  // the first block starts before text
  for (;; ++block, keep = ~uint32{0}) {
    const __m128i units = _mm_load_si128(block);
    const __m128i found = _mm_or_si128(_mm_cmpeq_epi16(units, zero), _mm_cmpeq_epi16(units, wanted));
    const uint32 mask = static_cast<uint32>(_mm_movemask_epi8(found)) & keep;
    if (mask != 0) {
      return reinterpret_cast<const char16*>(reinterpret_cast<const char*>(block) +
                                             __builtin_ctz(mask));
    }
  }
}

// Writes what fits and counts everything, so the caller learns the length it needs.
class Out {
 public:
  Out(char16* buffer, int32 capacity)
      : buffer_(buffer), room_(buffer != nullptr && capacity > 0 ? capacity - 1 : 0),
        terminate_(buffer != nullptr && capacity > 0) {}

  void Put(char16 unit) {
    if (length_ < room_) buffer_[length_] = unit;
    ++length_;
  }
  void PutUnits(const char16* units, int64 n) {
    const int64 fit = Fit(n);
    if (fit > 0) std::memcpy(buffer_ + length_, units, static_cast<size_t>(fit) * sizeof(char16));
    length_ += n;
  }
  void PutAscii(const char* text, int64 n) {
    for (int64 i = 0, fit = Fit(n); i < fit; ++i) {
      buffer_[length_ + i] = static_cast<char16>(static_cast<uint8>(text[i]));
    }
    length_ += n;
  }
  void Fill(char16 unit, int64 n) {
    if (n <= 0) return;
    for (int64 i = 0, fit = Fit(n); i < fit; ++i) buffer_[length_ + i] = unit;
    length_ += n;
  }
  int64 Length() const { return length_; }
  void Terminate() {
    if (terminate_) buffer_[length_ < room_ ? length_ : room_] = 0;
  }

 private:
  int64 Fit(int64 n) const {
    const int64 free = room_ - length_;
    return free <= 0 ? 0 : (n < free ? n : free);
  }

  char16* buffer_;
  int64 room_;
  bool terminate_;
  int64 length_ = 0;
};

int32 IntegerBits(Size size) {
  switch (size) {
    case Size::kChar:
      return 8;
    case Size::kShort:
      return 16;
    default:
      return Is64(size) ? 64 : 32;
  }
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of value (not zero) so that they end at end, two at a time;
// returns where they start. 32-bit values take the cheaper 32-bit divisions.
template <class Unsigned>
char16* DecimalDigits(Unsigned value, char16* end) {
  while (value >= 100) {
    const uint32 pair = static_cast<uint32>(value % 100) * 2;
    value /= 100;
    *--end = static_cast<char16>(kDigitPairs[pair + 1]);
    *--end = static_cast<char16>(kDigitPairs[pair]);
  }
  if (value >= 10) {
    const uint32 pair = static_cast<uint32>(value) * 2;
    *--end = static_cast<char16>(kDigitPairs[pair + 1]);
    *--end = static_cast<char16>(kDigitPairs[pair]);
  } else {
    *--end = static_cast<char16>(u'0' + value);
  }
  return end;
}

void EmitInteger(Out& out, const Spec& spec, int64 raw) {
  const char16 conversion = spec.conversion;
  const bool isSigned = conversion == u'd' || conversion == u'i';
  uint64 magnitude = 0;
  bool negative = false;
  // Reduce to the width the modifier names, then read as signed or unsigned.
  switch (IntegerBits(spec.size)) {
    case 8:
      raw = isSigned ? int64{static_cast<int8>(raw)} : int64{static_cast<uint8>(raw)};
      break;
    case 16:
      raw = isSigned ? int64{static_cast<int16>(raw)} : int64{static_cast<uint16>(raw)};
      break;
    case 32:
      raw = isSigned ? int64{static_cast<int32>(raw)} : int64{static_cast<uint32>(raw)};
      break;
    default:
      break;
  }
  if (isSigned && raw < 0) {
    negative = true;
    magnitude = 0 - static_cast<uint64>(raw);
  } else {
    magnitude = static_cast<uint64>(raw);
  }

  char16 digits[24];
  char16* const end = digits + 24;
  char16* start = end;
  if (magnitude == 0) {
    // Zero has the digit 0, except with a precision of 0, which writes no digits for it.
    if (spec.precision != 0) *--start = u'0';
  } else if (conversion == u'o') {
    for (uint64 v = magnitude; v != 0; v >>= 3) *--start = static_cast<char16>(u'0' + (v & 7));
  } else if (conversion == u'x' || conversion == u'X') {
    const char* hex = conversion == u'x' ? "0123456789abcdef" : "0123456789ABCDEF";
    for (uint64 v = magnitude; v != 0; v >>= 4) *--start = static_cast<char16>(hex[v & 15]);
  } else if (magnitude <= UINT32_MAX) {
    start = DecimalDigits(static_cast<uint32>(magnitude), end);
  } else {
    start = DecimalDigits(magnitude, end);
  }
  if (spec.plain) {
    if (negative) *--start = u'-';
    out.PutUnits(start, end - start);
    return;
  }
  const int32 digitCount = static_cast<int32>(end - start);

  char prefix[2];
  int32 prefixLength = 0;
  if (isSigned) {
    if (negative) {
      prefix[prefixLength++] = '-';
    } else if (spec.plus) {
      prefix[prefixLength++] = '+';
    } else if (spec.space) {
      prefix[prefixLength++] = ' ';
    }
  } else if (spec.alt && magnitude != 0 && (conversion == u'x' || conversion == u'X')) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = conversion == u'x' ? 'x' : 'X';
  }

  int64 zeros = spec.precision > digitCount ? spec.precision - digitCount : 0;
  if (spec.alt && conversion == u'o' && zeros == 0 && (digitCount == 0 || *start != u'0')) {
    zeros = 1;
  }
  int64 total = prefixLength + zeros + digitCount;
  if (spec.zero && !spec.left && spec.precision < 0 && spec.width > total) {
    zeros += spec.width - total;
    total = spec.width;
  }
  if (!spec.left) out.Fill(u' ', spec.width - total);
  out.PutAscii(prefix, prefixLength);
  out.Fill(u'0', zeros);
  out.PutUnits(start, digitCount);
  if (spec.left) out.Fill(u' ', spec.width - total);
}

void EmitPointer(Out& out, const Spec& spec, const void* pointer) {
  char digits[16];
  uint64 value = reinterpret_cast<uintptr_t>(pointer);
  for (int32 i = 15; i >= 0; --i, value >>= 4) digits[i] = "0123456789ABCDEF"[value & 15];
  if (!spec.left) out.Fill(u' ', spec.width - 16);
  out.PutAscii(digits, 16);
  if (spec.left) out.Fill(u' ', spec.width - 16);
}

char16 NarrowUnit(uint8 byte) { return byte < 0x80 ? byte : u'?'; }

void EmitUnit(Out& out, const Spec& spec, int64 value) {
  const char16 unit = IsNarrow(spec) ? NarrowUnit(static_cast<uint8>(value))
                                     : static_cast<char16>(value);
  if (!spec.left) out.Fill(u' ', spec.width - 1);
  out.Put(unit);
  if (spec.left) out.Fill(u' ', spec.width - 1);
}

constexpr char16 kNullText[] = u"(null)";

void EmitWideText(Out& out, const Spec& spec, const char16* text) {
  if (text == nullptr) text = kNullText;
  if (spec.plain) {
    out.PutUnits(text, FindUnitOrEnd(text, 0) - text);
    return;
  }
  // With a precision the text need not be terminated: never read past it.
  const int64 length =
      spec.precision >= 0
          ? static_cast<int64>(TextLengthBounded(text, static_cast<uint64>(spec.precision)))
          : FindUnitOrEnd(text, 0) - text;
  if (!spec.left) out.Fill(u' ', spec.width - length);
  out.PutUnits(text, length);
  if (spec.left) out.Fill(u' ', spec.width - length);
}

// Walks the UTF-8 text up to its terminator or the precision (in units; a pair that would
// cross it is left out), handing each unit to emit; returns the units walked. Each form is
// decoded as the string conversions decode it, with the form's bytes up to the terminator as
// the input, so no read goes past the terminator and a form cut short by it is one "?". Once
// the precision is reached no further byte is read: the text need not be terminated there.
template <class Emit>
int64 WalkNarrow(const uint8* text, int32 precision, Emit emit) {
  int64 units = 0;
  while ((precision < 0 || units < precision) && *text != 0) {
    const uint8* end =
        text + strnlen(reinterpret_cast<const char*>(text), size_t(Utf8FormBytes(*text)));
    char16 decoded[2];
    char16* out = decoded;
    int32 budget = 2;
    const uint8* next = text;
    Utf8Step<true, true>(out, budget, next, end);
    const int32 count = static_cast<int32>(out - decoded);
    if (precision >= 0 && units + count > precision) break;
    for (int32 i = 0; i < count; ++i) emit(decoded[i]);
    units += count;
    text = next;
  }
  return units;
}

void EmitNarrowText(Out& out, const Spec& spec, const char8* text) {
  if (text == nullptr) {
    EmitWideText(out, spec, kNullText);
    return;
  }
  const uint8* bytes = reinterpret_cast<const uint8*>(text);
  // Only padding on the left needs the length before the text: walk twice just for that.
  if (!spec.left && spec.width > 0) {
    out.Fill(u' ', spec.width - WalkNarrow(bytes, spec.precision, [](char16) {}));
  }
  const int64 length = WalkNarrow(bytes, spec.precision, [&out](char16 unit) { out.Put(unit); });
  if (spec.left) out.Fill(u' ', spec.width - length);
}

// Digits past this precision are all zeros for every double (its exact decimal expansion has
// fewer), so they are added here instead of being asked of the C runtime.
constexpr int32 kMaxRealPrecision = 1100;

// The text printf writes for value in the C locale, without width and padding; its length, or
// -1 when it does not fit. std::to_chars with a precision is defined as that text for finite
// values in f, e and g form, and is many times faster than the C runtime's multi-precision
// conversion; the # flag, %a, infinities and NaNs are left to snprintf.
int32 RealText(const Spec& spec, int32 precision, double value, char* text, int32 capacity) {
  const char16 conversion = spec.conversion;
  if (std::isfinite(value) && !spec.alt && conversion != u'a' && conversion != u'A') {
    char* start = text;
    if (!std::signbit(value)) {
      if (spec.plus) {
        *start++ = '+';
      } else if (spec.space) {
        *start++ = ' ';
      }
    }
    const std::chars_format form =
        conversion == u'f' || conversion == u'F'   ? std::chars_format::fixed
        : conversion == u'e' || conversion == u'E' ? std::chars_format::scientific
                                                   : std::chars_format::general;
    const std::to_chars_result result =
        std::to_chars(start, text + capacity - 1, value, form, precision < 0 ? 6 : precision);
    if (result.ec != std::errc()) return -1;
    if (conversion == u'E' || conversion == u'G') {
      for (char* c = start; c < result.ptr; ++c) {
        if (*c == 'e') *c = 'E';
      }
    }
    return static_cast<int32>(result.ptr - text);
  }

  char format[12];
  int32 f = 0;
  format[f++] = '%';
  if (spec.plus) format[f++] = '+';
  if (spec.space) format[f++] = ' ';
  if (spec.alt) format[f++] = '#';
  if (precision >= 0) {
    format[f++] = '.';
    format[f++] = '*';
  }
  format[f++] = static_cast<char>(conversion);
  format[f] = 0;

  // snprintf under the C locale, so the decimal point is '.' whatever the process set.
  const locale_t cLocale = CLocale();
  const locale_t previous = cLocale != nullptr ? uselocale(cLocale) : nullptr;
  const int length = precision >= 0 ? std::snprintf(text, capacity, format, precision, value)
                                    : std::snprintf(text, capacity, format, value);
  if (previous != nullptr) uselocale(previous);
  return length >= 0 && length < capacity ? length : -1;
}

bool EmitReal(Out& out, const Spec& spec, double value) {
  const char16 conversion = spec.conversion;
  const bool finite = std::isfinite(value);
  int32 precision = spec.precision;
  int64 extraZeros = 0;
  if (precision > kMaxRealPrecision) {
    // %g drops trailing zeros unless # keeps them.
    const bool general = conversion == u'g' || conversion == u'G';
    if (finite && (!general || spec.alt)) extraZeros = precision - kMaxRealPrecision;
    precision = kMaxRealPrecision;
  }

  char text[kMaxRealPrecision + 400];
  const int32 length = RealText(spec, precision, value, text, static_cast<int32>(sizeof(text)));
  if (length < 0) return false;

  int32 signLength = (text[0] == '-' || text[0] == '+' || text[0] == ' ') ? 1 : 0;
  if (finite && (conversion == u'a' || conversion == u'A')) signLength += 2;  // "0x"
  int32 split = length;  // where the extra zeros go: before the exponent
  if (extraZeros > 0) {
    for (int32 i = signLength; i < length; ++i) {
      const char c = text[i];
      if (c == 'e' || c == 'E' || c == 'p' || c == 'P') {
        split = i;
        break;
      }
    }
  }
  const int64 total = length + extraZeros;
  const int64 padding = spec.width > total ? spec.width - total : 0;
  if (spec.zero && !spec.left && finite) {
    out.PutAscii(text, signLength);
    out.Fill(u'0', padding);
    out.PutAscii(text + signLength, split - signLength);
  } else {
    if (!spec.left) out.Fill(u' ', padding);
    out.PutAscii(text, split);
  }
  out.Fill(u'0', extraZeros);
  out.PutAscii(text + split, length - split);
  if (spec.left) out.Fill(u' ', padding);
  return true;
}

bool Emit(Out& out, const Spec& spec, const FormatArg& arg) {
  switch (spec.cls) {
    case Class::kInteger:
      EmitInteger(out, spec, arg.integer);
      return true;
    case Class::kUnit:
      EmitUnit(out, spec, arg.integer);
      return true;
    case Class::kText:
      if (arg.kind == FormatArg::Kind::kNarrowText) {
        EmitNarrowText(out, spec, arg.narrowText);
      } else {
        EmitWideText(out, spec, arg.wideText);
      }
      return true;
    case Class::kPointer:
      EmitPointer(out, spec, arg.pointer);
      return true;
    case Class::kReal:
      return EmitReal(out, spec, arg.real);
    case Class::kPercent:
    case Class::kInvalid:
      break;
  }
  return false;
}

bool IsUnsignedConversion(char16 conversion) {
  return conversion != u'd' && conversion != u'i';
}

// Arguments read from a va_list by the type each conversion names (unchecked, as in C).
class VaSource {
 public:
  explicit VaSource(va_list args) { va_copy(args_, args); }
  ~VaSource() { va_end(args_); }
  VaSource(const VaSource&) = delete;
  VaSource& operator=(const VaSource&) = delete;

  // A va_list does not tell how many arguments it holds.
  void Finish() {}

  bool TakeStar(int32* value, int32 /*fallback*/) {
    *value = va_arg(args_, int);
    return true;
  }

  bool Take(Spec& spec, FormatArg* arg) {
    switch (spec.cls) {
      case Class::kInteger: {
        const bool isUnsigned = IsUnsignedConversion(spec.conversion);
        if (Is64(spec.size)) {
          arg->kind = isUnsigned ? FormatArg::Kind::kUint64 : FormatArg::Kind::kInt64;
          arg->integer = va_arg(args_, int64);
        } else if (isUnsigned) {
          arg->kind = FormatArg::Kind::kUint32;
          arg->integer = va_arg(args_, uint32);
        } else {
          arg->kind = FormatArg::Kind::kInt32;
          arg->integer = va_arg(args_, int32);
        }
        return true;
      }
      case Class::kUnit:
        arg->kind = FormatArg::Kind::kInt32;
        arg->integer = va_arg(args_, int32);
        return true;
      case Class::kText:
        if (IsNarrow(spec)) {
          arg->kind = FormatArg::Kind::kNarrowText;
          arg->narrowText = va_arg(args_, const char8*);
        } else {
          arg->kind = FormatArg::Kind::kWideText;
          arg->wideText = va_arg(args_, const char16*);
        }
        return true;
      case Class::kPointer:
        arg->kind = FormatArg::Kind::kPointer;
        arg->pointer = va_arg(args_, const void*);
        return true;
      case Class::kReal:
        arg->kind = FormatArg::Kind::kDouble;
        arg->real = va_arg(args_, double);
        return true;
      case Class::kPercent:
      case Class::kInvalid:
        break;
    }
    return false;
  }

 private:
  va_list args_;
};

// Rewrites the conversion so that it formats the argument as its own type. Integers keep an
// integer conversion (%x stays hexadecimal) and strings keep a string one; width and flags stay.
void AdaptToArgument(Spec& spec, FormatArg::Kind kind) {
  const Class cls = spec.cls;
  if (cls == Class::kInteger && IsInteger(kind)) {
    spec.size = IsWideInteger(kind) ? Size::kLongLong : Size::kNone;
    return;
  }
  const bool text = kind == FormatArg::Kind::kWideText || kind == FormatArg::Kind::kNarrowText;
  if (!(cls == Class::kText && text)) spec.precision = -1;
  spec.alt = false;
  switch (kind) {
    case FormatArg::Kind::kInt32:
      spec.conversion = u'd';
      spec.size = Size::kNone;
      break;
    case FormatArg::Kind::kUint32:
      spec.conversion = u'u';
      spec.size = Size::kNone;
      break;
    case FormatArg::Kind::kInt64:
      spec.conversion = u'd';
      spec.size = Size::kLongLong;
      break;
    case FormatArg::Kind::kUint64:
      spec.conversion = u'u';
      spec.size = Size::kLongLong;
      break;
    case FormatArg::Kind::kDouble:
      spec.conversion = u'g';
      spec.size = Size::kNone;
      break;
    case FormatArg::Kind::kPointer:
      spec.conversion = u'p';
      spec.size = Size::kNone;
      break;
    case FormatArg::Kind::kWideText:
      spec.conversion = u's';
      spec.size = Size::kNone;
      break;
    case FormatArg::Kind::kNarrowText:
      spec.conversion = u's';
      spec.size = Size::kShort;
      break;
  }
  spec.cls = ClassOf(spec.conversion);
}

// Reports arguments that do not fit their format as a failed non-fatal check, with the
// format's text. The library's reporter drops the reports made before the timing is
// initialised, before the log exists: a mismatch there is written to standard error too.
__attribute__((format(printf, 2, 3))) void ReportArgumentMismatch(const char16* format,
                                                                   const char* what, ...) {
  char message[512];
  va_list args;
  va_start(args, what);
  int32 length = std::vsnprintf(message, sizeof(message), what, args);
  va_end(args);
  length = length < 0 ? 0 : (length < int32(sizeof(message)) ? length : int32(sizeof(message)) - 1);
  constexpr char kFormatIntro[] = " in the format \"";
  constexpr int32 kShownFormatBytes = 160;
  if (length + int32(sizeof(kFormatIntro)) + kShownFormatBytes + 2 < int32(sizeof(message))) {
    std::memcpy(message + length, kFormatIntro, sizeof(kFormatIntro) - 1);
    char8* cursor = message + length + sizeof(kFormatIntro) - 1;
    Utf16ToUtf8(&cursor, kShownFormatBytes, format,
                static_cast<int32>(TextLengthBounded(format, kShownFormatBytes)));
    *cursor++ = '"';
    *cursor = 0;
    length = static_cast<int32>(cursor - message);
  }
  if (SecondsPerCycleValue() == 0.0) {
    constexpr char kIntro[] = "Format arguments do not fit: ";
    WriteStandardError(kIntro, sizeof(kIntro) - 1);
    message[length] = '\n';
    WriteStandardError(message, static_cast<uint64>(length) + 1);
    message[length] = 0;
  }
  EnsureFailed(__FILE__, __LINE__, "the arguments fit their format", message);
}

// Arguments packed by the typed front end, each checked against its conversion; arguments
// left over when the format ends are reported too.
class PackedSource {
 public:
  PackedSource(const char16* format, const FormatArg* args, int32 count)
      : format_(format), args_(args), count_(args != nullptr ? count : 0) {}

  bool TakeStar(int32* value, int32 fallback) {
    if (next_ >= count_) return false;
    const int32 index = next_++;
    const FormatArg& arg = args_[index];
    if (arg.kind == FormatArg::Kind::kInt32 || arg.kind == FormatArg::Kind::kUint32) {
      *value = static_cast<int32>(arg.integer);
      return true;
    }
    ReportArgumentMismatch(format_, "format argument %d for '*' is not a 32-bit integer", index + 1);
    if (IsInteger(arg.kind)) {
      const int64 v = arg.integer;
      *value = v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32>(v));
    } else {
      *value = fallback;
    }
    return true;
  }

  bool Take(Spec& spec, FormatArg* arg) {
    if (next_ >= count_) return false;
    const int32 index = next_++;
    *arg = args_[index];
    if (!Fits(spec, arg->kind)) {
      ReportArgumentMismatch(format_, "format argument %d does not have the type its conversion %%%c reads",
                             index + 1, static_cast<char>(spec.conversion));
      AdaptToArgument(spec, arg->kind);
    }
    return true;
  }

  // After the whole format: the arguments no conversion took.
  void Finish() {
    if (next_ < count_) {
      ReportArgumentMismatch(format_, "the format takes %d of the %d format arguments", next_, count_);
    }
  }

 private:
  const char16* format_;
  const FormatArg* args_;
  int32 count_;
  int32 next_ = 0;
};

template <class Source>
int32 Run(char16* buffer, int32 capacity, const char16* format, Source& source) {
  Out out(buffer, capacity);
  if (format == nullptr) {
    out.Terminate();
    return kFormatError;
  }
  const char16* p = format;
  for (;;) {
    const char16* run = p;
    p = FindUnitOrEnd(p, u'%');
    out.PutUnits(run, p - run);
    if (*p == 0) break;
    ++p;
    Spec spec;
    if (!ParseSpec(p, spec, source)) {
      out.Terminate();
      return kFormatError;
    }
    if (spec.cls == Class::kPercent) {
      out.Put(u'%');
      continue;
    }
    FormatArg arg{};
    if (!source.Take(spec, &arg) || !Emit(out, spec, arg)) {
      out.Terminate();
      return kFormatError;
    }
  }
  out.Terminate();
  source.Finish();
  // The length and its terminator must fit a 32-bit count.
  return out.Length() < INT32_MAX ? static_cast<int32>(out.Length()) : kFormatError;
}

}  // namespace

int32 WideFormatV(char16* buffer, int32 capacity, const char16* format, va_list args) {
  VaSource source(args);
  return Run(buffer, capacity, format, source);
}

int32 WideFormatPacked(char16* buffer, int32 capacity, const char16* format,
                       const FormatArg* args, int32 argCount) {
  PackedSource source(format, args, argCount);
  return Run(buffer, capacity, format, source);
}

}  // namespace keel
