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

// What a named-format text holds when it is a join (LocalizedText::Join): a join pattern of
// its item count in the default grammar, its separator and every item. items is -1 for any
// other text; a leading or trailing join is a first or last item that is itself a join of a
// separator that shows the same.
struct JoinShape {
  int32 items = -1;
  bool leadingJoin = false;
  bool trailingJoin = false;
};

// The part the three kinds share: the pattern, and the rebuild that formats it again with
// argument texts brought up to date (and, for the source string, in the source language).
template <uint8 Kind, typename Arguments>
class FormatTextSource final : public TextSourceRecord {
 public:
  FormatTextSource() : pattern_(CompiledFormatPattern::MakeEmpty()) {}
  FormatTextSource(CountedRef<CompiledFormatPattern> pattern, Arguments&& arguments);
  // A join whose maker knows its shape.
  FormatTextSource(CountedRef<CompiledFormatPattern> pattern, Arguments&& arguments, const JoinShape& shape)
      : pattern_(std::move(pattern)), arguments_(std::move(arguments)), joinShape_(shape) {}
  FormatTextSource(FormatTextSource&&) = default;
  FormatTextSource& operator=(FormatTextSource&&) = default;
  // The argument texts go without recursion (ReleaseNestedText).
  ~FormatTextSource() override;

  uint8 GetKind() const override { return Kind; }
  bool IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const override;
  WideString BuildDisplayString() const override { return Format(1, 0); }
  WideString BuildSourceString() const override { return Format(1, 1); }
  void GetFormatData(const LocalizedText& text, GrowableArray<TextFormatData>& out) const override;
  // The ordered form, or the named form (argument records too).
  bool WriteLiteral(WideString& out, const CountedRef<DisplayString>& displayString) const override;
  // One more than the deepest of the pattern's source text and the argument texts.
  int32 GetNestingDepth() const override;
  // The pattern's source text (unless a plain string), then the argument texts in order.
  void AppendNestedTexts(GrowableArray<const LocalizedText*>& out) const override;
  // A join that holds joins of its separator: the one join of all their items.
  LocalizedText MakeShallowerText() const override;

  const CountedRef<CompiledFormatPattern>& GetPattern() const { return pattern_; }
  const Arguments& GetArguments() const { return arguments_; }
  WideString Format(uint8 rebuildTexts, uint8 useSourceStrings) const;
  // Found when the record is made (named formats only; the others are no joins).
  const JoinShape& GetJoinShape() const { return joinShape_; }

 private:
  CountedRef<CompiledFormatPattern> pattern_;
  Arguments arguments_;
  JoinShape joinShape_;
};

using OrderedFormatTextSource = FormatTextSource<kTextSourceOrderedFormat, GrowableArray<FormatArgValue>>;
using NamedFormatTextSource = FormatTextSource<kTextSourceNamedFormat, FormatArgumentMap>;
using ArgRecordFormatTextSource = FormatTextSource<kTextSourceArgRecordFormat, GrowableArray<FormatArgRecord>>;

}  // namespace keel
