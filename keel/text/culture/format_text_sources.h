// The source records of formatted texts: the shared compiled pattern with ordered, named or
// record arguments, formatted again when the text is rebuilt; and what GetFormatData reports.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/format_argument.h"
#include "keel/text/values/localized_text.h"
#include "keel/text/values/text_source_record.h"

namespace keel {

// One entry of LocalizedText::GetFormatData: a formatted text, its pattern and its arguments
// by name (ordered arguments under their decimal index).
struct TextFormatData {
  LocalizedText text;
  CountedRef<CompiledFormatPattern> pattern;
  FormatArgumentMap arguments;
};

// Argument texts as deep as texts go are kept as their display strings (BoundedNestingText).
void BoundArgumentNesting(GrowableArray<FormatArgValue>& arguments);
void BoundArgumentNesting(FormatArgumentMap& arguments);
void BoundArgumentNesting(GrowableArray<FormatArgRecord>& arguments);

// The part the three kinds share: the pattern, and the rebuild that formats it again with
// argument texts brought up to date (and, for the source string, in the source language).
template <uint8 Kind, typename Arguments>
class FormatTextSource final : public TextSourceRecord {
 public:
  FormatTextSource() : pattern_(CompiledFormatPattern::MakeEmpty()) {}
  FormatTextSource(CountedRef<CompiledFormatPattern> pattern, Arguments&& arguments)
      : pattern_(std::move(pattern)), arguments_(std::move(arguments)) {
    BoundArgumentNesting(arguments_);
  }

  uint8 GetKind() const override { return Kind; }
  bool IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const override;
  WideString BuildDisplayString() const override { return Format(1, 0); }
  WideString BuildSourceString() const override { return Format(1, 1); }
  void GetFormatData(const LocalizedText& text, GrowableArray<TextFormatData>& out) const override;
  // The ordered form, or the named form (argument records too).
  bool WriteLiteral(WideString& out, const CountedRef<DisplayString>& displayString) const override;
  // One more than the deepest of the pattern's source text and the argument texts.
  int32 GetNestingDepth() const override;

  const CountedRef<CompiledFormatPattern>& GetPattern() const { return pattern_; }
  const Arguments& GetArguments() const { return arguments_; }
  WideString Format(uint8 rebuildTexts, uint8 useSourceStrings) const;

 private:
  CountedRef<CompiledFormatPattern> pattern_;
  Arguments arguments_;
};

using OrderedFormatTextSource = FormatTextSource<kTextSourceOrderedFormat, GrowableArray<FormatArgValue>>;
using NamedFormatTextSource = FormatTextSource<kTextSourceNamedFormat, FormatArgumentMap>;
using ArgRecordFormatTextSource = FormatTextSource<kTextSourceArgRecordFormat, GrowableArray<FormatArgRecord>>;

}  // namespace keel
