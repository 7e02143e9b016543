/*
 * Checks format patterns from the tokenizer up to finished text, then the list splitter and the
 * argument types beneath them. Most cases are tables or one-line expectations: a pattern is
 * compiled from a string, formatted with ordered, named or record arguments, and compared with the
 * exact output. The expectations also fix what happens to bad input: references without an
 * argument stay as written, malformed modifiers become literal text, and a pattern that fails to
 * compile formats as its own source. The formatting tests share a fixture that fetches the culture
 * manager first, while the tokenizer, list and argument tests run without it.
 */
#include "keel/text/culture/compiled_format_pattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "keel/base/check_testing.h"
#include "keel/strings/text_testing.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/format_modifiers.h"

namespace keel {
namespace {

// The tokens of a pattern, one word each: A<name>:<index>, M<modifier text>, E<char>, L<text>.
std::u16string Tokens(const char16* pattern) {
  const WideString text(pattern);
  TokenizerResult result = GetDefaultFormatPatternDefinition()->Tokenize(text.Chars(), text.Len());
  EXPECT_TRUE(result.IsValue()) << "the pattern readers take every text";
  std::u16string out;
  int32 covered = 0;
  for (const ExpressionToken& t : result.Value()) {
    // Adding up the lengths gives the place where the next token must start, so a gap or an
    // overlap shows at the token that causes it.
    EXPECT_EQ(t.range.tag[1], covered);
    covered += t.range.Length();
    if (const auto* argument = GetIf<FormatArgumentToken>(t.value)) {
      const std::string index = std::to_string(argument->index);
      out += u"A" + std::u16string(argument->name, size_t(argument->nameLength)) + u":" +
             std::u16string(index.begin(), index.end()) + u" ";
    } else if (const auto* modifier = GetIf<FormatArgumentModifierToken>(t.value)) {
      out += u"M" + std::u16string(modifier->text, size_t(modifier->textLength)) + u" ";
    } else if (const auto* escaped = GetIf<FormatEscapedCharToken>(t.value)) {
      out += u"E" + std::u16string(1, escaped->character) + u" ";
    } else if (const auto* literal = GetIf<FormatLiteralTextToken>(t.value)) {
      out += u"L" + std::u16string(literal->chars, size_t(literal->length)) + u" ";
    } else {
      ADD_FAILURE() << "a token of another type";
    }
  }
  EXPECT_EQ(covered, text.Len()) << "tokens cover the whole pattern";
  return out;
}

TEST(FormatPatternTokenizerTest, Grammar) {
  struct Case {
    const char16* pattern;
    const char16* tokens;
  };
  // An index of -1 marks a name that is not a usable number: 1a has a letter, and 99999999999 does
  // not fit 32 bits. Empty or unclosed braces stay literal, and an inner opening brace belongs to
  // the name. A modifier needs a known keyword directly followed by its parenthesis, a closing one
  // outside quotes, and arguments its kind accepts; otherwise all of it is literal. In the case
  // ending in x, the backslash escapes the second quote, so the string never closes. The last case
  // shows that the tokenizer accepts a modifier with no argument before it; compiling rejects
  // that.
  const Case cases[] = {
      {u"", u""},
      {u"{0}", u"A0:0 "},
      {u"{12} and {Name}", u"A12:12 L and  AName:-1 "},
      {u"{1a}", u"A1a:-1 "},
      {u"{99999999999}", u"A99999999999:-1 "},
      {u"{}", u"L{} "},
      {u"{a{b}", u"Aa{b:-1 "},
      {u"x}y", u"Lx}y "},
      {u"`{0}", u"E{ L0} "},
      {u"``", u"E` "},
      {u"`x", u"L`x "},
      {u"ab{0", u"Lab L{0 "},
      {u"{0}|plural(one=a,other=b) x", u"A0:0 Mplural(one=a,other=b) L x "},
      {u"{0}|plural (one=a)", u"A0:0 L|plural (one=a) "},
      {u"{0}|nosuch(one=a)", u"A0:0 L|nosuch(one=a) "},
      {u"{0}|plural(one=a", u"A0:0 L|plural(one=a "},
      {u"{0}|choice(\"a)\",b)!", u"A0:0 Mchoice(\"a)\",b) L! "},
      {u"{0}|choice(\"a\\\")\",b)", u"A0:0 Mchoice(\"a\\\")\",b) "},
      {u"{0}|choice(\"a\\\"),b)x", u"A0:0 L|choice(\"a\\\"),b)x "},
      {u"{0}|choice(x)", u"A0:0 L|choice(x) "},
      {u"|choice(a,b)", u"Mchoice(a,b) "},
  };
  for (const Case& c : cases) {
    const std::u16string pattern(c.pattern);
    // The pattern is narrowed to bytes only to name the failing case in the message.
    EXPECT_EQ(Tokens(c.pattern), c.tokens) << std::string(pattern.begin(), pattern.end());
  }
}

class FormatPatternTest : public ::testing::Test {
 protected:
  void SetUp() override { CultureManager::Get(); }

  static std::u16string Ordered(const char16* pattern, GrowableArray<FormatArgValue> arguments) {
    return Text(FormatPatternWithOrderedArgs(CompiledFormatPattern::MakeFromString(WideString(pattern)),
                                             arguments));
  }
  static GrowableArray<FormatArgValue> Args(std::initializer_list<FormatArgValue> values) {
    GrowableArray<FormatArgValue> out;
    for (const FormatArgValue& v : values) out.Add(v);
    return out;
  }
  static FormatArgValue Txt(const char16* text) {
    return FormatArgValue::FromText(LocalizedText::FromStringCopy(WideString(text)));
  }
};

TEST_F(FormatPatternTest, OrderedNamedAndRecordArguments) {
  // The one argument fills {0}, with digit grouping; {1} has no argument and is kept as written.
  EXPECT_EQ(Ordered(u"{0} of {1}", Args({FormatArgValue::FromInt64(1234567)})), u"1,234,567 of {1}");
  // Surplus arguments are ignored, so c appears nowhere.
  EXPECT_EQ(Ordered(u"{1}{0}", Args({Txt(u"a"), Txt(u"b"), Txt(u"c")})), u"ba");
  // {Name} has no index, yet in an ordered format it still takes an argument: it is the second
  // reference here and shows the second value.
  EXPECT_EQ(Ordered(u"{0}/{Name}", Args({Txt(u"x"), Txt(u"y")})), u"x/y");
  // An enum argument has no text of its own; it serves to pick a form in a choice.
  EXPECT_EQ(Ordered(u"[{0}]", Args({FormatArgValue::FromEnum(1)})), u"[]");
  // The extremes of both 64-bit types are used because the lowest signed value has no positive
  // counterpart, so printing it by plain negation would overflow.
  EXPECT_EQ(Ordered(u"{0} {1} {2} {3}",
                    Args({FormatArgValue::FromUInt64(~0ull), FormatArgValue::FromDouble(-2.5),
                          FormatArgValue::FromFloat(0.25f),
                          FormatArgValue::FromInt64(std::numeric_limits<int64>::min())})),
            u"18,446,744,073,709,551,615 -2.5 0.25 -9,223,372,036,854,775,808");
  // The escaped braces give literal ones, and the real reference, having no argument, is put back
  // together with its modifier.
  EXPECT_EQ(Ordered(u"`{0`} {0}|choice(a,b)", Args({})), u"{0} {0}|choice(a,b)");
  // The number is too large for an index, so the reference counts as one without an index and,
  // being the first, takes the first argument.
  EXPECT_EQ(Ordered(u"{99999999999}", Args({Txt(u"first")})), u"first");

  FormatArgumentMap named;
  named.Add(WideString(u"Count"), FormatArgValue::FromInt64(3));
  named.Add(WideString(u"0"), Txt(u"zero"));
  // Names match by case, so {count} is not found, and in a named format {0} is looked up under the
  // name "0" and not by position.
  EXPECT_EQ(Text(FormatPatternWithNamedArgs(
                CompiledFormatPattern::MakeFromString(WideString(u"{Count}/{count}/{0}")), named)),
            u"3/{count}/zero");

  GrowableArray<FormatArgRecord> records;
  FormatArgRecord record;
  record.name = u"N";
  record.valueType = FormatArgRecord::kInteger;
  record.intValue = -5;
  records.Add(record);
  // The record is still named N, so the list now holds that name twice. The output starts with -5,
  // which shows that the first record of a name wins over the later, empty one.
  record.valueType = 3;  // no such kind: the empty text
  records.Add(record);
  record.name = u"T";
  record.valueType = FormatArgRecord::kText;
  record.textValue = LocalizedText::FromStringCopy(WideString(u"text"));
  records.Add(record);
  EXPECT_EQ(Text(FormatPatternWithArgRecords(
                CompiledFormatPattern::MakeFromString(WideString(u"{N} {T} {X}")), records)),
            u"-5 text {X}");
}

TEST_F(FormatPatternTest, CompileStatesErrorsAndNames) {
  const CountedRef<CompiledFormatPattern> none = CompiledFormatPattern::MakeFromString(WideString(u"plain"));
  EXPECT_EQ(none->GetCompileState(), CompiledFormatPattern::kNoArguments);
  const CountedRef<CompiledFormatPattern> empty = CompiledFormatPattern::MakeEmpty();
  EXPECT_EQ(empty->GetCompileState(), CompiledFormatPattern::kNoArguments);
  EXPECT_EQ(empty->GetSegments().Count(), 0);

  // The modifier follows an escaped brace and not an argument, which is what makes compiling fail.
  // The units x, backtick and brace take offsets 0 to 2, so the modifier starts at 3, the number
  // looked for in the message.
  const CountedRef<CompiledFormatPattern> bad =
      CompiledFormatPattern::MakeFromString(WideString(u"x`{|choice(a,b) y"));
  EXPECT_EQ(bad->GetCompileState(), CompiledFormatPattern::kFailed);
  EXPECT_EQ(bad->GetSegments().Count(), 0);
  EXPECT_NE(Text(bad->GetCompileError()).find(u"|choice(a,b)"), std::u16string::npos);
  EXPECT_NE(Text(bad->GetCompileError()).find(u"3"), std::u16string::npos);
  // A failed pattern formats as its source unchanged, so even the backtick remains, which a
  // compiled pattern would have consumed.
  EXPECT_EQ(Text(FormatPatternWithOrderedArgs(bad, Args({}))), u"x`{|choice(a,b) y");
  GrowableArray<WideString> messages;
  EXPECT_FALSE(CompiledFormatPattern::Validate(bad, nullptr, messages));
  ASSERT_EQ(messages.Count(), 1);
  EXPECT_TRUE(CompiledFormatPattern::Validate(none, nullptr, messages));

  // Names come out once each, in order of first appearance, and forms inside a modifier are
  // searched too. N precedes Inner because the argument is met before its modifier; the second 0
  // and the Name in the last form are dropped as repeats.
  GrowableArray<WideString> names;
  CompiledFormatPattern::GetArgumentNames(
      CompiledFormatPattern::MakeFromString(
          WideString(u"{0} {Name} {0} {N}|plural(one={Inner},other={Name})")),
      names);
  std::u16string joined;
  for (const WideString& n : names) joined += Text(n) + u";";
  EXPECT_EQ(joined, u"0;Name;N;Inner;");

  const CountedRef<CompiledFormatPattern> fromText =
      CompiledFormatPattern::MakeFromText(LocalizedText::FromStringCopy(WideString(u"<{0}>")));
  EXPECT_FALSE(fromText->IsFromPlainString());
  EXPECT_EQ(Text(FormatPatternWithOrderedArgs(fromText, Args({Txt(u"t")}))), u"<t>");
  EXPECT_EQ(Text(fromText->GetSourceText().ToString()), u"<{0}>");
}

TEST_F(FormatPatternTest, PluralAndChoiceModifiers) {
  // The sign does not count, so -1 takes the singular. Values that are not numbers take the
  // "other" form: the text gives "some items", and the enum, which prints nothing, leaves only the
  // blank and "items".
  const char16* items = u"{0} {0}|plural(one=item,other=items)";
  EXPECT_EQ(Ordered(items, Args({FormatArgValue::FromInt64(1)})), u"1 item");
  EXPECT_EQ(Ordered(items, Args({FormatArgValue::FromInt64(0)})), u"0 items");
  EXPECT_EQ(Ordered(items, Args({FormatArgValue::FromDouble(-1.0)})), u"-1 item");
  EXPECT_EQ(Ordered(items, Args({Txt(u"some")})), u"some items");
  EXPECT_EQ(Ordered(items, Args({FormatArgValue::FromEnum(0)})), u" items");
  EXPECT_EQ(Ordered(u"{0}|plural(One=x,other=y,other=z)", Args({FormatArgValue::FromInt64(1)})), u"");
  EXPECT_EQ(Ordered(u"{0}|plural(One=x,other=y,other=z)", Args({FormatArgValue::FromInt64(2)})), u"z");
  // Each form is a pattern in its own right and may refer to the argument again. The numbers
  // include 11, 12, 13 and 111, which take "th" despite their last digit, while 21, 22 and 101
  // follow it.
  const char16* ordinal = u"{0}|ordinal(one={0}st,two={0}nd,few={0}rd,other={0}th)";
  std::u16string all;
  for (int64 n : {1, 2, 3, 4, 11, 12, 13, 21, 22, 101, 111}) {
    all += Ordered(ordinal, Args({FormatArgValue::FromInt64(n)})) + u" ";
  }
  EXPECT_EQ(all, u"1st 2nd 3rd 4th 11th 12th 13th 21st 22nd 101st 111th ");
  // An unresolved reference keeps its modifier as written.
  EXPECT_EQ(Ordered(u"{1}|plural(one=a,other=b)", Args({})), u"{1}|plural(one=a,other=b)");

  // The quotes keep the comma inside the first form and do not appear in the output.
  const char16* choice = u"{0}|choice(\"yes, really\",no)";
  EXPECT_EQ(Ordered(choice, Args({FormatArgValue::FromEnum(0)})), u"yes, really");
  EXPECT_EQ(Ordered(choice, Args({FormatArgValue::FromEnum(1)})), u"no");
  // Two forms answer to 0 and 1. An enum value past them gives nothing, and so does an integer,
  // even one that would be a valid position.
  EXPECT_EQ(Ordered(choice, Args({FormatArgValue::FromEnum(2)})), u"");
  EXPECT_EQ(Ordered(choice, Args({FormatArgValue::FromInt64(0)})), u"");
  // A third form that fails to compile is kept and formats as its own text.
  EXPECT_EQ(Ordered(u"{0}|choice(a,b,\"|choice(c,d)\")", Args({FormatArgValue::FromEnum(2)})),
            u"|choice(c,d)");
}

TEST_F(FormatPatternTest, HangulSuffix) {
  struct Case {
    const char16* pattern;
    const char16* argument;
    const char16* expected;
  };
  // In Unicode a syllable's final consonant is (unit - 0xAC00) % 28. U+B098 gives 1176 % 28 = 0,
  // none; U+CC45 gives 8261 % 28 = 1, a consonant; U+AE38 gives 568 % 28 = 8, RIEUL. Digits go by
  // their Korean reading: 7 ends in RIEUL, 1 and 3 in a consonant, 2 in a vowel. Text ending in a
  // Latin letter, and empty text, get no suffix at all.
  const Case cases[] = {
      {u"{0}|hsf(\uC740,\uB294)", u"\uCC45", u"\uCC45\uC740"},        // final consonant
      {u"{0}|hsf(\uC740,\uB294)", u"\uB098", u"\uB098\uB294"},        // none
      {u"{0}|hsf(\uC740,\uB294)", u"\uAE38", u"\uAE38\uC740"},        // RIEUL, no special pair
      {u"{0}|hsf(\uC73C\uB85C,\uB85C)", u"\uAE38", u"\uAE38\uB85C"},  // RIEUL takes the vowel form
      {u"{0}|hsf(\uC73C\uB85C,\uB85C)", u"\uCC45", u"\uCC45\uC73C\uB85C"},
      {u"{0}|hsf(\uC73C\uB85C,\uB85C)", u"7", u"7\uB85C"},
      {u"{0}|hsf(\uC73C\uB85C,\uB85C)", u"3", u"3\uC73C\uB85C"},
      {u"{0}|hsf(\uC740,\uB294)", u"1", u"1\uC740"},
      {u"{0}|hsf(\uC740,\uB294)", u"2", u"2\uB294"},
      {u"{0}|hsf(\uC740,\uB294)", u"abc", u"abc"},
      {u"{0}|hsf(\uC740,\uB294)", u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(Ordered(c.pattern, Args({Txt(c.argument)})), c.expected);
  // One form is too few for this modifier, so it is never recognised and stays as literal text.
  EXPECT_EQ(Ordered(u"{0}|hsf(a)", Args({Txt(u"x")})), u"x|hsf(a)");
}

TEST_F(FormatPatternTest, PluralValidation) {
  // Messages are appended to the caller's string and not replaced, so the string has to be cleared
  // between patterns for a search to concern only the latest one.
  auto validate = [](const char16* pattern, std::u16string* all) {
    GrowableArray<WideString> messages;
    const bool ok = CompiledFormatPattern::Validate(
        CompiledFormatPattern::MakeFromString(WideString(pattern)), nullptr, messages);
    for (const WideString& m : messages) *all += Text(m) + u"\n";
    return ok;
  };
  std::u16string messages;
  EXPECT_TRUE(validate(u"{0}|plural(one=a,other=b)", &messages));
  EXPECT_EQ(messages, u"");
  EXPECT_FALSE(validate(u"{0}|plural(one=a)", &messages));
  EXPECT_NE(messages.find(u"\"other\" is missing"), std::u16string::npos);
  messages.clear();
  // A superfluous form fails validation as well as a missing one, although formatting would simply
  // never pick it.
  EXPECT_FALSE(validate(u"{0}|plural(one=a,few=b,other=c)", &messages));
  EXPECT_NE(messages.find(u"\"few\" is never used"), std::u16string::npos);
  messages.clear();
  EXPECT_FALSE(validate(u"{0}|ordinal(one=a,other=b)", &messages));
  EXPECT_NE(messages.find(u"ordinal plural form \"two\" is missing"), std::u16string::npos);
}

TEST(FormatListTest, SplitFormatList) {
  struct Case {
    const char16* text;
    bool ok;
    const char16* items;
  };
  // Blanks before an item are dropped, but those after an unquoted item are kept, hence "a |b |".
  // One comma at the very end is allowed, yet a comma followed by a blank and nothing else counts
  // as an empty item and fails. After a closing quote only blanks may come before the next comma.
  // An unclosed quote is taken as an ordinary character, while an empty quoted item fails.
  const Case cases[] = {
      {u"", true, u""},          {u"   ", true, u""},          {u"a,b", true, u"a|b|"},
      {u"a,b,", true, u"a|b|"},  {u"a,,b", false, u""},        {u"a, ", false, u""},
      {u" a , b ", true, u"a |b |"}, {u"\"x,y\" , z", true, u"x,y|z|"},
      {u"\"x\" y", false, u""},  {u"\"open", true, u"\"open|"}, {u"\"\"", false, u""},
  };
  for (const Case& c : cases) {
    const std::u16string text(c.text);
    GrowableArray<HashedStringView> items;
    EXPECT_EQ(SplitFormatList(text.c_str(), int32(text.size()), items), c.ok)
        << std::string(text.begin(), text.end());
    // What the list holds after a failure is left unchecked, so callers should not build on it.
    if (!c.ok) continue;
    std::u16string joined;
    for (const HashedStringView& item : items) {
      joined += std::u16string(item.chars, size_t(item.length)) + u"|";
      EXPECT_EQ(item.hash, ByteRangeHash(item.chars, item.length));
    }
    EXPECT_EQ(joined, c.items);
  }

  HashMap<HashedStringView, HashedStringView, HashedStringViewRules> map;
  // The key one appears twice, which is not an error: the map ends with two entries, not three.
  const std::u16string pairs = u" one = a , two=\"b,c\", one=d ";
  EXPECT_TRUE(SplitFormatKeyValueList(pairs.c_str(), int32(pairs.size()), map));
  EXPECT_EQ(map.Count(), 2);
  // In turn: no key, no equals sign, no value, a second pair without a key, and a key with a
  // hyphen. Each gets a fresh map, so no entries carry over.
  for (const char16* bad : {u"=a", u"k", u"k=", u"k=a,=b", u"k-1=a"}) {
    HashMap<HashedStringView, HashedStringView, HashedStringViewRules> m;
    const std::u16string text(bad);
    EXPECT_FALSE(SplitFormatKeyValueList(text.c_str(), int32(text.size()), m))
        << std::string(text.begin(), text.end());
  }
}

TEST(FormatListTest, CopiesOfOwningViewsKeepTheirCharacters) {
  HashedStringView copy;
  GrowableArray<HashedStringView> views;
  {
    // The views that own these characters end with this block. The copy and the array elements
    // must keep the characters alive by themselves, including the one taken from a moved view.
    HashedStringView owning = HashedStringView::Owning(WideString(u"quoted"));
    copy = owning;
    views.Add(owning);
    HashedStringView moved(std::move(owning));
    views.Add(moved);
  }
  // Adding many more elements makes the array outgrow its early storage, so the first two views
  // are relocated and their character pointers must still hold.
  for (int i = 0; i < 40; ++i) views.Add(HashedStringView::Owning(WideString(u"grow")));
  EXPECT_EQ(std::u16string(copy.chars, size_t(copy.length)), u"quoted");
  EXPECT_EQ(std::u16string(views[0].chars, size_t(views[0].length)), u"quoted");
  EXPECT_EQ(std::u16string(views[1].chars, size_t(views[1].length)), u"quoted");
  EXPECT_TRUE(copy.Equals(HashedStringView::Of(u"quoted", 6)));
}

TEST(FormatArgumentTest, IdentityLengthAndRecords) {
  const FormatArgValue nanA = FormatArgValue::FromDouble(std::nan(""));
  // NaN never equals itself under ==, so a plain comparison would call these different; identity
  // has to treat them as the same.
  EXPECT_TRUE(FormatArgValue::IsIdentical(nanA, FormatArgValue::FromDouble(std::nan("")), 0));
  EXPECT_FALSE(FormatArgValue::IsIdentical(FormatArgValue::FromDouble(1.0),
                                           FormatArgValue::FromDouble(2.0), 0));
  // The number is the same, but a signed and an unsigned argument are different kinds, and that
  // alone makes them differ.
  EXPECT_FALSE(FormatArgValue::IsIdentical(FormatArgValue::FromInt64(1),
                                           FormatArgValue::FromUInt64(1), 0));
  // The estimates follow what formatting yields: nothing for an enum, a flat 20 for a float
  // whatever its value, and the real length for a text.
  EXPECT_EQ(FormatArgValue::GetEstimatedLength(FormatArgValue::FromEnum(1)), 0);
  EXPECT_EQ(FormatArgValue::GetEstimatedLength(FormatArgValue::FromFloat(1.0f)), 20);
  EXPECT_EQ(FormatArgValue::GetEstimatedLength(
                FormatArgValue::FromText(LocalizedText::FromStringCopy(WideString(u"four")))),
            4);
  FormatArgRecord record;
  record.valueType = 1;
  const FormatArgValue converted = FormatArgRecord::ToArgumentValue(record);
  EXPECT_EQ(converted.tag, FormatArgValue::kText);
  EXPECT_TRUE(converted.text.IsEmpty());
  // Must be in force before the call below, so that the failed check arrives as an exception the
  // test can catch.
  ScopedCheckThrows checks;
  FormatArgValue noText;
  // The kind still says text while the flag says none is present, a combination the length
  // estimate must refuse.
  noText.hasText = 0;
  EXPECT_THROW(FormatArgValue::GetEstimatedLength(noText), CheckFailedError);
}

}  // namespace
}  // namespace keel
