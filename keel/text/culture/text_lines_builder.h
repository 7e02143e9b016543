// TextLinesBuilder: the lines of a multi-line text, each indented by the current level; and
// small text utilities around it (a UTF-16 to 8-bit buffer with inline storage, and the
// printf-style texts of floats, doubles and pointers).
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/format_argument.h"
#include "keel/text/values/localized_text.h"

namespace keel {

class TextLinesBuilder {
 public:
  // The text of one indentation level.
  static constexpr const char16* kIndentUnit = u"    ";

  // A string line becomes a culture-invariant text after the indentation.
  void AppendStringLine(const WideString& line);
  void AppendStringLine(const char16* chars, int32 length);
  // The name's text as a string line.
  void AppendStringLine(const NameValue& name) { AppendStringLine(name.ToString()); }
  // A text line is kept as it is without indentation; indented, it is the text formatted into
  // the indentation followed by a reference to it.
  void AppendTextLine(const LocalizedText& line);
  void AppendEmptyLine() { AppendTextLine(LocalizedText()); }
  void AppendOrderedLine(const CountedRef<CompiledFormatPattern>& pattern,
                         const FormatArgValue* arguments, int32 count);
  void AppendNamedLine(const CountedRef<CompiledFormatPattern>& pattern,
                       const FormatArgumentMap& arguments);

  void Indent() { ++indentLevel_; }
  void Unindent() { --indentLevel_; }
  int32 GetIndentLevel() const { return indentLevel_; }
  const GrowableArray<LocalizedText>& GetLines() const { return lines_; }

 private:
  GrowableArray<LocalizedText> lines_;
  int32 indentLevel_ = 0;
};

// 8-bit text converted from UTF-16 (units beyond 7 bits become '?'), held inline up to 128
// bytes and in a heap block above.
class NarrowTextBuffer {
 public:
  NarrowTextBuffer() = default;
  ~NarrowTextBuffer();
  NarrowTextBuffer(const NarrowTextBuffer&) = delete;
  NarrowTextBuffer& operator=(const NarrowTextBuffer&) = delete;

  // Converts length + extra units of text (callers count the terminator as the extra unit).
  void Init(const char16* text, int32 length, int32 extra);
  const char8* Chars() const { return chars_; }
  int32 Length() const { return length_; }
  bool UsesHeap() const { return heapChars_ != nullptr; }

 private:
  char8 inlineChars_[128] = {};
  char8* heapChars_ = nullptr;
  char8* chars_ = inlineChars_;
  int32 length_ = 0;
};

WideString FloatToText(const float& value);
WideString DoubleToText(const double& value);
WideString PointerToText(const void* pointer);

}  // namespace keel
