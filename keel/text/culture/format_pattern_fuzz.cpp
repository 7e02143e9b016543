// Fuzz target of the format-pattern tokenizer and formatting, and of the number parser: any
// pattern text or number text must tokenize, format, validate and parse without a crash, and
// the tokens must cover the pattern exactly.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "keel/base/check.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/number_parsing.h"

// The first byte steers the run: an even one sends the rest through the pattern path, an odd one
// through the number path, where its bits 1 to 3 also become the parse settings. Every failure is
// reported by a trap, as the return value is 0 throughout.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace keel;
  static CultureManager* const manager = CultureManager::Get();
  (void)manager;
  if (size < 1) return 0;
  // Bytes below 0xC0 come from the grammar's alphabet so that constructs are common; the rest
  // give other units, Hangul syllables among them.
  static const char16 kAlphabet[] =
      u"{}{}||`()\"\\,=0123456789abcdefghijklmnopqrstuvwxyzpluralordinalchoicehsfoneother -.+%";
  std::vector<char16> text;
  for (size_t i = 1; i < size; ++i) {
    const uint8_t byte = data[i];
    // The divisor leaves out the literal's terminating zero, so no zero unit gets inside the text.
    // A byte of 0xC5 gives 0xAC00 + 5 * 7 = 0xAC23; the largest, 0xFF, gives 0xADB9, still a
    // Hangul syllable.
    text.push_back(byte < 0xC0 ? kAlphabet[byte % (sizeof(kAlphabet) / 2 - 1)]
                               : static_cast<char16>(0xAC00 + (byte & 0x3F) * 7));
  }
  // The terminator is not counted in length. It also keeps the buffer non-empty when the input is
  // one byte and length is 0.
  text.push_back(0);
  const int32 length = static_cast<int32>(text.size() - 1);

  if ((data[0] & 1) == 0) {
    TokenizerResult tokens = GetDefaultFormatPatternDefinition()->Tokenize(text.data(), length);
    if (!tokens.IsValue()) __builtin_trap();
    int32 covered = 0;
    for (const ExpressionToken& token : tokens.Value()) {
      // Each token must begin where the one before it ended and must not be empty, which rules out
      // gaps and overlaps. The check after the loop rules out an uncovered tail.
      if (token.range.tag[1] != covered || token.range.Length() <= 0) __builtin_trap();
      covered += token.range.Length();
    }
    if (covered != length) __builtin_trap();

    const CountedRef<CompiledFormatPattern> pattern =
        CompiledFormatPattern::MakeFromString(WideString(text.data(), length));
    GrowableArray<FormatArgValue> ordered;
    ordered.Add(FormatArgValue::FromInt64(int64(data[0]) - 100));
    ordered.Add(FormatArgValue::FromText(LocalizedText::FromStringCopy(WideString(u"\uAE38"))));
    ordered.Add(FormatArgValue::FromEnum(data[0] % 3));
    ordered.Add(FormatArgValue::FromDouble(data[0] / 7.0));
    FormatPatternWithOrderedArgs(pattern, ordered);
    FormatArgumentMap named;
    named.Add(WideString(u"a"), FormatArgValue::FromUInt64(data[0]));
    named.Add(WideString(u"0"), FormatArgValue::FromEnum(1));
    FormatPatternWithNamedArgs(pattern, named);
    GrowableArray<WideString> names;
    CompiledFormatPattern::GetArgumentNames(pattern, names);
    GrowableArray<WideString> messages;
    CompiledFormatPattern::Validate(pattern, nullptr, messages);
  } else {
    const NumberFormattingRules& rules = *GetInvariantNumberFormattingRules();
    NumberParseSettings settings;
    settings.useGrouping = data[0] & 2 ? 1 : 0;
    settings.insideRangeOnly = data[0] & 4 ? 1 : 0;
    settings.clampToRange = data[0] & 8 ? 1 : 0;
    double value = 0;
    int32 consumed = -1;
    ParseCultureNumber(text.data(), length, rules, settings, DoubleRange{-1.0e10, 1.0e10}, &value,
                       &consumed);
    if (consumed > length) __builtin_trap();
    bool negative = false;
    uint64 magnitude = 0;
    // Reset so that the count left by the floating-point parse cannot be taken for one of this
    // call.
    consumed = -1;
    ParseCultureInteger(text.data(), length, rules, settings, IntegerRange{-128, 127, 1}, &negative,
                        &magnitude, &consumed);
    if (consumed > length) __builtin_trap();
    // A magnitude over 128 fits no value of -128 to 127, but it is a failure only if the parse
    // also reports success. The first call dropped its result, so the same parse is run again to
    // get it.
    if (settings.clampToRange != 0 && settings.insideRangeOnly == 0 && consumed > 0 &&
        magnitude > 128) {
      // Clamped results never leave the range, whatever the digits.
      bool ok = ParseCultureInteger(text.data(), length, rules, settings, IntegerRange{-128, 127, 1},
                                    &negative, &magnitude, &consumed);
      if (ok) __builtin_trap();
    }
  }
  return 0;
}
