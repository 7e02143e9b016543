// Compiled format patterns: a pattern text cut into tokens once, kept for repeated formatting
// with ordered, named or record arguments.
#pragma once

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"
#include "keel/text/culture/format_argument.h"
#include "keel/text/culture/format_pattern_definition.h"
#include "keel/text/values/localized_text.h"
#include "keel/text/values/text_snapshot.h"

namespace keel {

class Culture;

class CompiledFormatPattern {
 public:
  enum CompileState : int32 { kFailed = 0, kNoArguments = 1, kWithArguments = 2 };

  static CountedRef<CompiledFormatPattern> MakeFromString(
      WideString pattern, CountedRef<FormatPatternDefinition> definition);
  static CountedRef<CompiledFormatPattern> MakeFromString(WideString pattern);
  static CountedRef<CompiledFormatPattern> MakeFromText(const LocalizedText& text);
  static CountedRef<CompiledFormatPattern> MakeFromTextWithDefinition(
      const LocalizedText& text, CountedRef<FormatPatternDefinition> definition);
  // The pattern of the empty text.
  static CountedRef<CompiledFormatPattern> MakeEmpty();
  // The pattern of a join of count items (at least 1) in the default grammar, made from its
  // culture-invariant text "{0}{Separator}{1}...{count - 1}" and cut into its tokens directly.
  static CountedRef<CompiledFormatPattern> MakeJoin(int32 count);
  // The text of that pattern.
  static WideString JoinPatternText(int32 count);
  // Whether the pattern is that of a join of count items: one MakeJoin made, or one of the
  // default grammar from a plain string or a culture-invariant text of that text.
  static bool IsJoinPattern(const CountedRef<CompiledFormatPattern>& pattern, int32 count);

  // Appends the argument names of the pattern and its modifiers, each once.
  static void GetArgumentNames(const CountedRef<CompiledFormatPattern>& pattern,
                               GrowableArray<WideString>& names);
  // Both made from texts: identical source texts; both from plain strings: equal pattern
  // strings, and only with kTextCompareDisplayStrings; one pattern object is identical to itself.
  static bool IsIdentical(const CountedRef<CompiledFormatPattern>& a,
                          const CountedRef<CompiledFormatPattern>& b, uint8 compareFlags);
  // Whether the last compile succeeded (under the lock, or without it).
  static bool IsCompiled(const CountedRef<CompiledFormatPattern>& pattern);
  // The compile state read under the pattern's lock; a null pattern is a checked error.
  static int32 GetCompileState(const CountedRef<CompiledFormatPattern>& pattern);
  bool IsCompiledUnlocked() const { return compileState_ != kFailed; }

  // Whether the pattern fits the culture (the text culture when null); one message per problem.
  static bool Validate(const CountedRef<CompiledFormatPattern>& pattern,
                       const CountedRef<Culture>& culture, GrowableArray<WideString>& messages);

  CompiledFormatPattern(const CompiledFormatPattern&) = delete;
  CompiledFormatPattern& operator=(const CompiledFormatPattern&) = delete;
  // The source text goes without recursion (ReleaseNestedText).
  ~CompiledFormatPattern();

  // The pattern's source as a text.
  LocalizedText GetSourceText() const;
  // The source text the pattern keeps: null for a pattern made from a plain string.
  const LocalizedText* GetKeptSourceText() const { return fromPlainString_ != 0 ? nullptr : &sourceText_; }
  // How many texts deep the source text nests (1 for a plain string).
  int32 GetNestingDepth() const { return fromPlainString_ != 0 ? 1 : sourceText_.GetNestingDepth(); }
  // The string compiled from a plain string; otherwise the source text brought up to date and
  // its display string.
  static const WideString& GetSourceDisplayString(const CountedRef<CompiledFormatPattern>& pattern);
  bool IsFromPlainString() const { return fromPlainString_ != 0; }
  // Whether the pattern never compiles again (MakeJoin's): it is formatted without its lock.
  bool IsFixed() const { return joinItems_ >= 0; }
  const CountedRef<FormatPatternDefinition>& GetDefinition() const { return definition_; }
  // Read under the pattern's lock, or while no other thread uses the pattern.
  int32 GetCompileState() const { return compileState_; }
  const WideString& GetCompileError() const { return compileError_; }
  const WideString& GetSourceString() const { return sourceString_; }
  const ExpressionTokenArray& GetSegments() const { return segments_; }
  int32 GetLiteralLength() const { return literalLength_; }
  int32 GetArgumentFactor() const { return argumentFactor_; }
  Lock& GetLock() const { return lock_; }
  // How often the pattern was compiled (for diagnostics).
  int32 GetCompileCount() const { return compileCount_; }

  // With the lock held: compiles again when the source text's display string changed; a text
  // that changed only its revisions renews the snapshot.
  void RecompileIfStale();

 private:
  CompiledFormatPattern(uint8 fromPlainString, CountedRef<FormatPatternDefinition> definition,
                        LocalizedText sourceText, WideString sourceString);
  // A join pattern of count items, its tokens made directly.
  explicit CompiledFormatPattern(int32 joinItems);
  void Compile();
  bool ValidateLocked(const CountedRef<Culture>& culture, GrowableArray<WideString>& messages);

  uint8 fromPlainString_;
  CountedRef<FormatPatternDefinition> definition_;
  LocalizedText sourceText_;
  mutable Lock lock_;
  WideString sourceString_;
  ExpressionTokenArray segments_;
  TextSnapshot sourceSnapshot_;  // sourceText as it was at the last compile or check
  int32 compileState_ = kFailed;
  WideString compileError_;
  int32 literalLength_ = 0;
  int32 argumentFactor_ = 1;
  int32 compileCount_ = 0;
  int32 joinItems_ = -1;  // for MakeJoin's patterns, the item count
};

// The decimal text of 0, 1, 2, ... in turn, each made from the one before: the names of a
// join's items, without a division per digit.
class DecimalCounter {
 public:
  const char16* Digits() const { return digits_ + kUnits - length_; }
  int32 Length() const { return length_; }
  void Increment() {
    int32 at = kUnits - 1;
    while (at >= kUnits - length_ && digits_[at] == u'9') digits_[at--] = u'0';
    if (at < kUnits - length_) {
      ++length_;
      digits_[at] = u'1';
    } else {
      ++digits_[at];
    }
  }

 private:
  static constexpr int32 kUnits = 10;  // enough for every non-negative int32
  char16 digits_[kUnits] = {0, 0, 0, 0, 0, 0, 0, 0, 0, u'0'};
  int32 length_ = 1;
};

using FormatArgumentGetter = const FormatArgValue* (*)(const void* state,
                                                       const FormatArgumentTokenPayload& token,
                                                       int32 ordinal);

// How one formatting call finds its arguments and what it writes.
struct FormatContext {
  FormatArgumentGetter argumentGetter = nullptr;
  const void* getterState = nullptr;
  int32 estimatedLength = 0;
  uint8 rebuildTexts = 0;
  uint8 useSourceStrings = 0;
};

// AppendFormatArgumentText with the context's two options.
void AppendFormatArgumentTextWithOptions(const FormatArgValue& value, const FormatContext& options,
                                         WideString& out);

// The pattern with the context's arguments. A reference without an argument is written back
// as it stands (with its modifier); a pattern that failed to compile gives its source string.
// rebuildTexts brings argument texts (and the pattern's source text) up to date first;
// useSourceStrings formats in the source language: the pattern from its source text's source
// string (compiled anew for the call) and text arguments by their source strings.
WideString FormatWithCompiledPattern(const CountedRef<CompiledFormatPattern>& pattern,
                                     const FormatContext& context);
// Ordered: {0}, {1}, ...; a named reference takes the argument at its own position among the
// references, with a warning.
WideString FormatPatternWithOrderedArgs(const CountedRef<CompiledFormatPattern>& pattern,
                                        const GrowableArray<FormatArgValue>& arguments,
                                        uint8 rebuildTexts = 0, uint8 useSourceStrings = 0);
// Named: references find the entry of their exact name (an ordered one by its digits).
WideString FormatPatternWithNamedArgs(const CountedRef<CompiledFormatPattern>& pattern,
                                      const FormatArgumentMap& arguments, uint8 rebuildTexts = 0,
                                      uint8 useSourceStrings = 0);
// Records: the first record of the reference's name.
WideString FormatPatternWithArgRecords(const CountedRef<CompiledFormatPattern>& pattern,
                                       const GrowableArray<FormatArgRecord>& arguments,
                                       uint8 rebuildTexts = 0, uint8 useSourceStrings = 0);
// The arguments the getter finds in state, for a kind of arguments of its own, with the checks
// and the options of the three above; estimatedLength is what the arguments' texts take.
WideString FormatPatternWithGetter(const CountedRef<CompiledFormatPattern>& pattern, FormatArgumentGetter getter,
                                   const void* state, int32 estimatedLength, uint8 rebuildTexts,
                                   uint8 useSourceStrings);
// total + length, saturating: the estimates of formatting.
int32 AddFormatEstimate(int32 total, int32 length);

}  // namespace keel
