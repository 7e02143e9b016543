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

// What the records of formatted texts share: the pattern, and the rebuild that formats it
// again with argument texts brought up to date (and, for the source string, in the source
// language).
class FormattedTextSource : public TextSourceRecord {
 public:
  WideString BuildDisplayString() const final { return Format(1, 0); }
  WideString BuildSourceString() const final { return Format(1, 1); }
  const CountedRef<CompiledFormatPattern>& GetPattern() const { return pattern_; }
  virtual WideString Format(uint8 rebuildTexts, uint8 useSourceStrings) const = 0;

 protected:
  explicit FormattedTextSource(CountedRef<CompiledFormatPattern> pattern) : pattern_(std::move(pattern)) {}

  CountedRef<CompiledFormatPattern> pattern_;
};

// The three kinds of format: ordered arguments, named ones and argument records.
template <uint8 Kind, typename Arguments>
class FormatTextSource final : public FormattedTextSource {
 public:
  FormatTextSource() : FormattedTextSource(CompiledFormatPattern::MakeEmpty()) {}
  FormatTextSource(CountedRef<CompiledFormatPattern> pattern, Arguments&& arguments)
      : FormattedTextSource(std::move(pattern)), arguments_(std::move(arguments)) {}
  FormatTextSource(FormatTextSource&&) = default;
  FormatTextSource& operator=(FormatTextSource&&) = default;
  // The argument texts go without recursion (ReleaseNestedText).
  ~FormatTextSource() override;

  uint8 GetKind() const override { return Kind; }
  bool IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const override;
  void GetFormatData(const LocalizedText& text, GrowableArray<TextFormatData>& out) const override;
  // The ordered form, or the named form (argument records too).
  bool WriteLiteral(WideString& out, const CountedRef<DisplayString>& displayString) const override;
  // One more than the deepest of the pattern's source text and the argument texts.
  int32 GetNestingDepth() const override;
  // The pattern's source text (unless a plain string), then the argument texts in order.
  void AppendNestedTexts(GrowableArray<const LocalizedText*>& out) const override;

  const Arguments& GetArguments() const { return arguments_; }
  WideString Format(uint8 rebuildTexts, uint8 useSourceStrings) const override;

 private:
  Arguments arguments_;
};

using OrderedFormatTextSource = FormatTextSource<kTextSourceOrderedFormat, GrowableArray<FormatArgValue>>;
using NamedFormatTextSource = FormatTextSource<kTextSourceNamedFormat, FormatArgumentMap>;
using ArgRecordFormatTextSource = FormatTextSource<kTextSourceArgRecordFormat, GrowableArray<FormatArgRecord>>;

// A join (LocalizedText::Join): a named format of a join pattern of its item count in the
// default grammar whose arguments are the separator (JoinSeparatorArgumentName) and the items
// (named by their decimal indices). To every reader it is that named format, its arguments
// given as such (GetArguments); it keeps them as a list, by index, so that a join of n items
// makes no name and no map entry for each. Every named format of that shape is made one.
class JoinTextSource final : public FormattedTextSource {
 public:
  JoinTextSource(CountedRef<CompiledFormatPattern> pattern, LocalizedText separator,
                 GrowableArray<FormatArgValue>&& items);
  JoinTextSource(JoinTextSource&&) = default;
  JoinTextSource& operator=(JoinTextSource&&) = default;
  // The separator and the item texts go without recursion (ReleaseNestedText).
  ~JoinTextSource() override;

  uint8 GetKind() const override { return kTextSourceNamedFormat; }
  bool IsIdentical(const TextSourceRecord& other, uint8 compareFlags) const override;
  void GetFormatData(const LocalizedText& text, GrowableArray<TextFormatData>& out) const override;
  // The named form: the separator, then the items by name.
  bool WriteLiteral(WideString& out, const CountedRef<DisplayString>& displayString) const override;
  int32 GetNestingDepth() const override;
  // The pattern's source text, the separator, then the items.
  void AppendNestedTexts(GrowableArray<const LocalizedText*>& out) const override;
  // A join that holds joins of its separator: the one join of all their items.
  LocalizedText MakeShallowerText() const override;

  const LocalizedText& GetSeparator() const { return separator_; }
  const GrowableArray<FormatArgValue>& GetItems() const { return items_; }
  // Whether the first or the last item (of two or more) is a join of a separator that shows
  // what this one's shows.
  bool HasLeadingJoin() const { return leadingJoin_; }
  bool HasTrailingJoin() const { return trailingJoin_; }
  // How many joins of that separator deep the join is (1 for one that holds none), and how
  // many items other than such joins they hold together.
  int32 GetJoinLevels() const { return joinLevels_; }
  int64 GetAllItems() const { return allItems_; }
  // The arguments as the named format holds them: the separator first, then the items.
  FormatArgumentMap GetArguments() const;
  WideString Format(uint8 rebuildTexts, uint8 useSourceStrings) const override;

 private:
  LocalizedText separator_;
  GrowableArray<FormatArgValue> items_;
  bool leadingJoin_ = false;
  bool trailingJoin_ = false;
  int32 joinLevels_ = 1;
  int64 allItems_ = 0;
};

}  // namespace keel
