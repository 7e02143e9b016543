// TextLinesBuilder and the small text utilities beside it.
#include "keel/text/culture/text_lines_builder.h"

#include "keel/base/check.h"
#include "keel/base/text_conversion.h"
#include "keel/memory/memory_front_end.h"
#include "keel/strings/string_format.h"

namespace keel {
namespace {

// The length of TextLinesBuilder::kIndentUnit, four spaces. The two must change together, because
// AppendUnits is given this count and does not look for a terminator.
constexpr int32 kIndentUnitLength = 4;

void AppendIndentation(WideString& out, int32 level) {
  for (int32 i = 0; i < level; ++i) out.AppendUnits(TextLinesBuilder::kIndentUnit, kIndentUnitLength);
}

}  // namespace

void TextLinesBuilder::AppendStringLine(const WideString& line) {
  // Unindent has no floor, so the level can be negative; such a line is stored like one at level
  // zero.
  if (indentLevel_ <= 0) {
    lines_.Add(LocalizedText::AsCultureInvariantCopy(line));
    return;
  }
  WideString indented;
  // The size is worked out in int64 so that a large level cannot overflow. "abc" at level 2 wants
  // 4 * 2 + 3 + 1 = 12 units. Only the reservation depends on the bound below; the appends run
  // either way.
  const int64 wanted = int64(kIndentUnitLength) * indentLevel_ + line.Len() + 1;
  if (wanted < 0x7fffffff) indented.CharArray().ReserveAtLeast(static_cast<int32>(wanted));
  AppendIndentation(indented, indentLevel_);
  indented.AppendUnits(line.Chars(), line.Len());
  LocalizedText text = LocalizedText::FromString(std::move(indented));
  text.SetFlags(text.GetFlags() | LocalizedText::kFlagCultureInvariant);
  lines_.Add(text);
}

void TextLinesBuilder::AppendStringLine(const char16* chars, int32 length) {
  AppendStringLine(WideString(chars, length));
}

void TextLinesBuilder::AppendTextLine(const LocalizedText& line) {
  if (indentLevel_ <= 0) {
    lines_.Add(line);
    return;
  }
  WideString pattern;
  const int64 wanted = int64(kIndentUnitLength) * indentLevel_ + 4;
  if (wanted < 0x7fffffff) pattern.CharArray().ReserveAtLeast(static_cast<int32>(wanted));
  AppendIndentation(pattern, indentLevel_);
  pattern.AppendUnits(u"{0}", 3);
  // The pattern holds nothing but spaces and the placeholder, and the line goes in as an argument,
  // so braces in the line's own text are not read as placeholders.
  LocalizedText patternText = LocalizedText::FromString(std::move(pattern));
  patternText.SetFlags(patternText.GetFlags() | LocalizedText::kFlagCultureInvariant);
  GrowableArray<FormatArgValue> arguments;
  arguments.Add(FormatArgValue::FromText(line));
  lines_.Add(LocalizedText::FormatOrdered(CompiledFormatPattern::MakeFromText(patternText),
                                          std::move(arguments)));
}

void TextLinesBuilder::AppendOrderedLine(const CountedRef<CompiledFormatPattern>& pattern,
                                         const FormatArgValue* arguments, int32 count) {
  KEEL_CHECKF(count >= 0, "negative argument count %d", count);
  // Formatting comes first, so the finished text is indented as one line: at level 1 it becomes
  // argument 0 of a second pattern, four spaces and "{0}".
  AppendTextLine(LocalizedText::FormatOrderedFromList(pattern, arguments, count));
}

void TextLinesBuilder::AppendNamedLine(const CountedRef<CompiledFormatPattern>& pattern,
                                       const FormatArgumentMap& arguments) {
  AppendTextLine(LocalizedText::FormatNamedFromList(pattern, arguments));
}

NarrowTextBuffer::~NarrowTextBuffer() { MemoryFree(heapChars_); }

void NarrowTextBuffer::Init(const char16* text, int32 length, int32 extra) {
  KEEL_CHECKF(length >= 0 && extra >= 0, "bad narrow text length %d + %d", length, extra);
  length_ = length;
  const int64 n = int64(length) + extra;
  KEEL_CHECKF(n < 0x7fffffff, "narrow text of %lld units is too long", static_cast<long long>(n));
  // 127 units and a terminator make 128 and stay inline; one more goes to the heap.
  if (n > int64(sizeof(inlineChars_))) {
    heapChars_ = static_cast<char8*>(MemoryRealloc(heapChars_, size_t(n)));
  } else if (heapChars_ != nullptr) {
    heapChars_ = static_cast<char8*>(MemoryRealloc(heapChars_, 0));
  }
  chars_ = heapChars_ != nullptr ? heapChars_ : inlineChars_;
  if (n == 0) return;
  // Nothing here adds a terminator: it is the source's own zero, converted as the extra unit. The
  // source must therefore have length + extra readable units.
  const char8* end = WideToNarrowCopy(chars_, static_cast<int32>(n), text, static_cast<int32>(n), '?');
  KEEL_CHECK_MSG(end != nullptr, "a narrow text conversion failed");
}

WideString FloatToText(const float& value) { return StringFormat(u"%g", static_cast<double>(value)); }

// Seventeen significant digits tell any two doubles apart, at the price of 0.1 showing as
// 0.10000000000000001.
WideString DoubleToText(const double& value) { return StringFormat(u"%.17g", value); }

WideString PointerToText(const void* pointer) { return StringFormat(u"%p", pointer); }

}  // namespace keel
