#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/base/native_thread.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/text_testing.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/culture_constants.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/format_modifiers.h"
#include "keel/text/culture/format_text_sources.h"
#include "keel/text/culture/number_texts.h"
#include "keel/text/culture/text_literal_forms.h"
#include "keel/text/culture/text_serialization.h"
#include "keel/text/localization/display_string.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/localization/localization_table.h"
#include "keel/text/localization/string_table_csv.h"
#include "keel/text/values/localized_text.h"
#include "keel/text/values/text_snapshot.h"

namespace keel {
namespace {

// A second culture with ',' as decimal separator and '.' between groups, registered once with
// the process-wide manager; every test leaves the invariant culture current.
class LocalizedTextsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CultureManager* manager = CultureManager::Get();
    if (!manager->FindCachedCulture(WideString(u"xx-Comma")).IsEmpty()) return;
    TableCultureData data;
    data.name = u"xx-Comma";
    data.languageCode = u"xx";
    data.decimalRules = *GetInvariantNumberFormattingRules();
    data.decimalRules.groupingSeparator = u'.';
    data.decimalRules.decimalSeparator = u',';
    data.percentRules = data.decimalRules;
    data.percentRules.positiveSuffix = u" %";
    data.currencyRules = data.decimalRules;
    data.currencyRules.defaultSettings.minimumFractionalDigits = 2;
    data.currencyRules.defaultSettings.maximumFractionalDigits = 2;
    manager->AddCultureFromSource(CountedRef<CultureSource, RefMode::kSingleThreaded>::Own(
        new CultureHoldingSource(Culture::MakeShared(std::make_unique<TableCultureProfile>(std::move(data))))));
  }
  void TearDown() override { CultureManager::Get()->SetFormatCulture(WideString()); }

  static CountedRef<Culture> Comma() { return CultureManager::Get()->GetCulture(WideString(u"xx-Comma")); }
  static void UseComma() { ASSERT_TRUE(CultureManager::Get()->SetFormatCulture(WideString(u"xx-Comma"))); }
  static void UseInvariant() { CultureManager::Get()->SetFormatCulture(WideString()); }
  static void Advance() { GetLocalizationService()->AdvanceTextRevision(); }
  static CountedRef<CompiledFormatPattern> Pattern(const char16* text) {
    return CompiledFormatPattern::MakeFromString(WideString(text));
  }
};

TEST_F(LocalizedTextsTest, NumberTextsFollowACultureSwitchUnlessTheyHaveACulture) {
  const CountedRef<Culture> invariant = CultureManager::Get()->GetInvariantCulture();
  const LocalizedText following = LocalizedText::FromNumber(1234.5);
  const LocalizedText fixed = LocalizedText::FromNumber(1234.5, nullptr, invariant);
  NumberFormatSettings two;
  two.minimumFractionalDigits = 2;
  const LocalizedText withOptions = LocalizedText::FromNumber(7, &two);
  EXPECT_EQ(Text(following.ToString()), u"1,234.5");
  UseComma();
  EXPECT_EQ(Text(following.ToString()), u"1.234,5");
  EXPECT_EQ(Text(fixed.ToString()), u"1,234.5");
  EXPECT_EQ(Text(withOptions.ToString()), u"7,00");
  EXPECT_EQ(Text(following.BuildInvariantDisplayString()), u"1,234.5");
  UseInvariant();
  EXPECT_EQ(Text(following.ToString()), u"1,234.5");

  // The stored value is scaled afresh at every build.
  const LocalizedText percent = LocalizedText::FromPercent(0.5f);
  for (int i = 0; i < 3; ++i) {
    Advance();
    EXPECT_EQ(Text(percent.ToString()), u"50%");
  }
  // A date does not depend on the culture, but keeps it in its record.
  const LocalizedText date = LocalizedText::FromDate(0, 1, WideString(u"UTC"), Comma());
  const LocalizedText otherDate = LocalizedText::FromDate(0, 2, WideString(), nullptr);
  EXPECT_TRUE(date.EqualTo(otherDate));
  EXPECT_FALSE(date.IdenticalTo(otherDate, kTextCompareDeep));
  EXPECT_TRUE(date.IdenticalTo(LocalizedText::FromDate(0, 1, WideString(u"utc"), Comma()), kTextCompareDeep));
}

TEST_F(LocalizedTextsTest, NumberTextsWithAFormatCultureRebuildWithIt) {
  UseComma();
  const LocalizedText withOwn = LocalizedText::FromNumber(0.25, nullptr, Comma());
  const LocalizedText span = LocalizedText::FromTimeSpan(int64(3725) * 10000000 + 1);
  EXPECT_EQ(Text(withOwn.ToString()), u"0,25");
  UseInvariant();
  EXPECT_EQ(Text(withOwn.ToString()), u"0,25");
  EXPECT_EQ(Text(span.ToString()), u"1:02:05");
  // A default number record holds the empty text and builds nothing.
  EXPECT_EQ(Text(MakeGeneratedText(DecimalTextSource(), WideString(u"x")).BuildInvariantDisplayString()), u"");
}

TEST_F(LocalizedTextsTest, IdentityByFlags) {
  const CountedRef<CompiledFormatPattern> pattern = Pattern(u"{0} of {1}");
  const LocalizedText all = LocalizedText::FromPlainString(WideString(u"all"));
  auto formatted = [&](int64 a) {
    GrowableArray<FormatArgValue> args;
    args.Add(FormatArgValue::FromInt64(a));
    args.Add(FormatArgValue::FromText(all));
    return LocalizedText::FormatOrdered(pattern, std::move(args));
  };
  NumberFormatSettings two;
  two.minimumFractionalDigits = 2;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const LocalizedText number = LocalizedText::FromNumber(1.0);
  struct Case {
    const char* what;
    LocalizedText a;
    LocalizedText b;
    bool flags0, deep, display;
  };
  const Case cases[] = {
      {"copy", number, number, true, true, true},
      {"plain strings", LocalizedText::FromPlainString(WideString(u"p")), LocalizedText::FromPlainString(WideString(u"p")), false, false, true},
      {"same pattern and arguments", formatted(3), formatted(3), false, true, false},
      {"other arguments", formatted(3), formatted(4), false, false, false},
      {"same key", LocalizedText::FromKey(u"K", u"Identity", u"K"), LocalizedText::FromKey(u"K", u"Identity", u"K"), true, true, true},
      {"same number", LocalizedText::FromNumber(1.0), LocalizedText::FromNumber(1.0), false, true, false},
      {"options differ", LocalizedText::FromNumber(1.0), LocalizedText::FromNumber(1.0, &two), false, false, false},
      {"culture differs", LocalizedText::FromNumber(1.0), LocalizedText::FromNumber(1.0, nullptr, Comma()), false, false, false},
      {"currency code differs", LocalizedText::FromCurrency(1, WideString(u"EUR")), LocalizedText::FromCurrency(1, WideString(u"USD")), false, false, false},
      {"same currency", LocalizedText::FromCurrency(1, WideString(u"EUR")), LocalizedText::FromCurrency(1, WideString(u"EUR")), false, true, false},
      {"NaN and NaN", LocalizedText::FromNumber(nan), LocalizedText::FromNumber(nan), false, true, false},
      {"NaN and 1.0", LocalizedText::FromNumber(nan), LocalizedText::FromNumber(1.0), false, false, false},
      {"percent and number", LocalizedText::FromPercent(1.0), LocalizedText::FromNumber(1.0), false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.IdenticalTo(c.b, 0), c.flags0) << c.what;
    EXPECT_EQ(c.a.IdenticalTo(c.b, kTextCompareDeep), c.deep) << c.what;
    EXPECT_EQ(c.a.IdenticalTo(c.b, kTextCompareDisplayStrings), c.display) << c.what;
  }
}

TEST_F(LocalizedTextsTest, FormatArgumentsCompareNaNAndTextsSoundly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(FormatArgValue::IsIdentical(FormatArgValue::FromDouble(nan), FormatArgValue::FromDouble(nan), 0));
  EXPECT_FALSE(FormatArgValue::IsIdentical(FormatArgValue::FromDouble(nan), FormatArgValue::FromDouble(1.0), 0));
  EXPECT_FALSE(FormatArgValue::IsIdentical(FormatArgValue::FromFloat(1.0f), FormatArgValue::FromFloat(std::nanf("")), 0));
  // Two texts with one display string are not the same argument unless the flags say so.
  const FormatArgValue a = FormatArgValue::FromText(LocalizedText::FromString(WideString(u"t")));
  const FormatArgValue b = FormatArgValue::FromText(LocalizedText::FromString(WideString(u"t")));
  EXPECT_FALSE(FormatArgValue::IsIdentical(a, b, 0));
  const FormatArgValue pa = FormatArgValue::FromText(LocalizedText::FromPlainString(WideString(u"t")));
  const FormatArgValue pb = FormatArgValue::FromText(LocalizedText::FromPlainString(WideString(u"t")));
  EXPECT_TRUE(FormatArgValue::IsIdentical(pa, pb, kTextCompareDisplayStrings));
  // A named argument added without a value formats as the empty text.
  FormatArgumentMap map;
  map.Add(WideString(u"name"));
  EXPECT_EQ(Text(FormatPatternWithNamedArgs(Pattern(u"[{name}]"), map)), u"[]");
  EXPECT_EQ(FormatArgValue().hasText, 1);
}

TEST_F(LocalizedTextsTest, FormattedTextsRebuildWithTheirArguments) {
  GrowableArray<FormatArgValue> args;
  args.Add(FormatArgValue::FromText(LocalizedText::FromNumber(1.5)));
  const LocalizedText text = LocalizedText::FormatOrdered(Pattern(u"<{0}>"), std::move(args));
  EXPECT_EQ(Text(text.ToString()), u"<1.5>");
  UseComma();
  EXPECT_EQ(Text(text.ToString()), u"<1,5>");
  EXPECT_EQ(Text(text.BuildInvariantDisplayString()), u"<1.5>");
}

TEST_F(LocalizedTextsTest, SourceLanguageMode) {
  const LocalizedText pattern = LocalizedText::FromKey(u"Hello {0}", u"SourceMode", u"Greeting");
  // A translation of the identity replaces the shared display string.
  LocalizedText::FromKey(u"Hallo {0}", u"SourceMode", u"Greeting");
  const LocalizedText name = LocalizedText::FromKey(u"World", u"SourceMode", u"Name");
  LocalizedText::FromKey(u"Welt", u"SourceMode", u"Name");
  GrowableArray<FormatArgValue> args;
  args.Add(FormatArgValue::FromText(name));
  const CountedRef<CompiledFormatPattern> compiled = CompiledFormatPattern::MakeFromText(pattern);
  EXPECT_EQ(Text(FormatPatternWithOrderedArgs(compiled, args, 1, 0)), u"Hallo Welt");
  EXPECT_EQ(Text(FormatPatternWithOrderedArgs(compiled, args, 1, 1)), u"Hello World");
  const LocalizedText formatted = LocalizedText::FormatOrdered(compiled, std::move(args));
  EXPECT_EQ(Text(formatted.BuildInvariantDisplayString()), u"Hello World");
}

TEST_F(LocalizedTextsTest, AKeyedPatternRecompilesOncePerChangedTranslation) {
  const LocalizedText source = LocalizedText::FromKey(u"{0} items", u"Recompile", u"Items");
  const CountedRef<CompiledFormatPattern> pattern = CompiledFormatPattern::MakeFromText(source);
  GrowableArray<FormatArgValue> args;
  args.Add(FormatArgValue::FromInt64(3));
  EXPECT_EQ(pattern->GetCompileCount(), 1);
  EXPECT_EQ(Text(FormatPatternWithOrderedArgs(pattern, args)), u"3 items");
  // Revisions move, the string stays: only the snapshot is renewed.
  Advance();
  EXPECT_EQ(Text(FormatPatternWithOrderedArgs(pattern, args)), u"3 items");
  EXPECT_EQ(pattern->GetCompileCount(), 1);
  // A new translation compiles once.
  LocalizedText::FromKey(u"{0} things", u"Recompile", u"Items");
  EXPECT_EQ(Text(FormatPatternWithOrderedArgs(pattern, args)), u"3 things");
  EXPECT_EQ(Text(FormatPatternWithOrderedArgs(pattern, args)), u"3 things");
  EXPECT_EQ(pattern->GetCompileCount(), 2);
  Advance();
  LocalizedText::FromKey(u"{0} pieces", u"Recompile", u"Items");
  EXPECT_EQ(Text(FormatPatternWithOrderedArgs(pattern, args)), u"3 pieces");
  EXPECT_EQ(pattern->GetCompileCount(), 3);
}

TEST_F(LocalizedTextsTest, TheCompileErrorIsTheLibrarysKeyedMessage) {
  const CountedRef<CompiledFormatPattern> bad = Pattern(u"|plural(one=a)");
  EXPECT_EQ(bad->GetCompileState(), CompiledFormatPattern::kFailed);
  const WideString error = bad->GetCompileError();
  EXPECT_NE(Text(error).find(u"|plural(one=a)"), std::u16string::npos) << Show(error.Chars());
  // The message is the library's keyed text: a translation changes later errors.
  const LocalizedText message = LocalizedText::FromKey(kModifierWithoutArgumentMessage,
                                                      kFormatPatternNamespace, kModifierWithoutArgumentKey);
  EXPECT_TRUE(message.EqualTo(LocalizedText::FromString(WideString(kModifierWithoutArgumentMessage))));
}

TEST_F(LocalizedTextsTest, FormatDataComesDepthFirst) {
  GrowableArray<FormatArgValue> inner;
  inner.Add(FormatArgValue::FromInt64(5));
  const LocalizedText argument = LocalizedText::FormatOrdered(Pattern(u"({0})"), std::move(inner));
  const LocalizedText keyedPattern = LocalizedText::FromKey(u"got {0}", u"FormatData", u"Got");
  GrowableArray<FormatArgValue> outer;
  outer.Add(FormatArgValue::FromText(argument));
  const LocalizedText text = LocalizedText::FormatOrdered(CompiledFormatPattern::MakeFromText(keyedPattern),
                                                         std::move(outer));
  EXPECT_EQ(Text(text.ToString()), u"got (5)");
  GrowableArray<TextFormatData> data;
  text.GetFormatData(data);
  ASSERT_EQ(data.Count(), 2);
  EXPECT_TRUE(data[0].text.IdenticalTo(argument));
  EXPECT_TRUE(data[1].text.IdenticalTo(text));
  const FormatArgValue* zero = data[1].arguments.Find(WideString(u"0"));
  ASSERT_NE(zero, nullptr);
  EXPECT_TRUE(zero->text.IdenticalTo(argument));
  EXPECT_EQ(data[0].arguments.Find(WideString(u"0"))->value.int64Value, 5);
}

TEST_F(LocalizedTextsTest, PluralFormsOfNumberTextsAndInfinities) {
  const CountedRef<CompiledFormatPattern> pattern = Pattern(u"{0}|plural(one=is one,other=is other)");
  struct Case {
    FormatArgValue value;
    const char16* expected;
  };
  const Case cases[] = {
      {FormatArgValue::FromInt64(1), u"is one"},
      {FormatArgValue::FromText(LocalizedText::FromNumber(1)), u"is one"},
      {FormatArgValue::FromText(LocalizedText::FromPercent(0.01)), u"is one"},
      {FormatArgValue::FromText(LocalizedText::FromPercent(1.0)), u"is other"},
      {FormatArgValue::FromText(LocalizedText::FromString(WideString(u"1"))), u"is other"},
      {FormatArgValue::FromDouble(std::numeric_limits<double>::infinity()), u"is other"},
  };
  for (const Case& c : cases) {
    GrowableArray<FormatArgValue> args;
    args.Add(c.value);
    EXPECT_EQ(Text(FormatPatternWithOrderedArgs(pattern, args)), c.expected);
  }
  const CountedRef<CompiledFormatPattern> ordinal = Pattern(u"{0}|ordinal(one=st,two=nd,few=rd,other=th)");
  for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    GrowableArray<FormatArgValue> args;
    args.Add(FormatArgValue::FromDouble(v));
    EXPECT_EQ(Text(FormatPatternWithOrderedArgs(ordinal, args)), u"th");
  }
}

TEST_F(LocalizedTextsTest, JoinsKeepTheirItems) {
  GrowableArray<LocalizedText> items;
  EXPECT_TRUE(LocalizedText::JoinWithDefaultSeparator(items).IsEmpty());
  items.Add(LocalizedText::FromNumber(1.5));
  EXPECT_TRUE(LocalizedText::JoinWithDefaultSeparator(items).IdenticalTo(items[0]));
  GrowableArray<FormatArgValue> one;
  one.Add(FormatArgValue::FromText(items[0]));
  EXPECT_EQ(Text(LocalizedText::Join(LocalizedText(), one).ToString()), u"1.5");
  items.Add(LocalizedText::FromPlainString(WideString(u"b")));
  items.Add(LocalizedText::FromPlainString(WideString(u"c")));
  const LocalizedText joined = LocalizedText::JoinTexts(LocalizedText::FromPlainString(WideString(u" / ")), items);
  EXPECT_EQ(Text(joined.ToString()), u"1.5 / b / c");
  UseComma();
  EXPECT_EQ(Text(joined.ToString()), u"1,5 / b / c");
  EXPECT_EQ(Text(LocalizedText::JoinTexts(LocalizedText(), items).ToString()), u"1,5bc");
}

TEST_F(LocalizedTextsTest, LiteralFormsOfEveryKind) {
  constexpr int64 kEpoch = 621355968000000000LL;
  constexpr int64 kSecond = 10000000;
  NumberFormatSettings twoDigits;
  twoDigits.minimumFractionalDigits = 2;
  twoDigits.roundingMode = 1;
  FormatArgumentMap named;
  named.Add(WideString(u"a\"b"), FormatArgValue::FromInt64(1));
  GrowableArray<FormatArgValue> ordered;
  ordered.Add(FormatArgValue::FromInt64(3));
  ordered.Add(FormatArgValue::FromText(LocalizedText::FromPlainString(WideString(u"all"))));
  struct Case {
    LocalizedText text;
    const char16* literal;
  };
  const Case cases[] = {
      {LocalizedText::AsCultureInvariant(WideString()), u"LITERAL(\"\")"},
      {LocalizedText::AsCultureInvariant(WideString(u"say \"hi\"\n")), u"LITERAL(\"say \\\"hi\\\"\\n\")"},
      {LocalizedText::FromKey(u"Start game", u"Menu", u"Start"), u"KEYEDTEXT(\"Menu\", \"Start\", \"Start game\")"},
      {LocalizedText::FromNumber(12.345), u"DECIMAL_VALUE(12.345, \"\")"},
      {LocalizedText::FromNumber(-12.345, nullptr, Comma()), u"DECIMAL_VALUE(-12.345, \"xx-Comma\")"},
      {LocalizedText::FromNumber(int8(-5), &GetDefaultNumberFormatSettings()), u"DECIMAL_VALUE_DEFAULT(-5, \"\")"},
      {LocalizedText::FromNumber(uint64(5), &GetDefaultNumberFormatSettingsNoGrouping()), u"DECIMAL_VALUE_NO_GROUPS(5u, \"\")"},
      {LocalizedText::FromNumber(7, &twoDigits), u"DECIMAL_VALUE_OPTION(7, RoundWithPolicy(RoundingModes::TiesAwayFromZero).LeastFractionDigitsToWrite(2), \"\")"},
      {LocalizedText::FromNumber(1e-7), u"DECIMAL_VALUE(0.0000001, \"\")"},
      {LocalizedText::FromNumber(1e21), u"DECIMAL_VALUE(1000000000000000000000.0, \"\")"},
      {LocalizedText::FromPercent(0.5f), u"PERCENT_AMOUNT(0.5f, \"\")"},
      {LocalizedText::FromCurrency(0.29, WideString(u"EUR"), nullptr, Comma()), u"CURRENCY_AMOUNT(29, \"EUR\", \"xx-Comma\")"},
      {LocalizedText::FromCurrency(-0.125, WideString(u"EUR"), nullptr, Comma()), u"CURRENCY_AMOUNT(-12, \"EUR\", \"xx-Comma\")"},
      {LocalizedText::FromDate(kEpoch + 86400 * kSecond, 1, WideString(u"UTC")), u"DATE_OF_DAY_TZ_(86400, DateTimeStyles::Brief, \"UTC\", \"\")"},
      {LocalizedText::FromTime(kEpoch - kSecond / 2, 9, WideString(u"local/CLOCK")), u"TIME_OF_DAY_CLOCK(0, DateTimeStyles::Unknown, \"\")"},
      {LocalizedText::FromDateTime(kEpoch - 3 * kSecond / 2, 0, 4, WideString(), Comma()), u"DATE_TIME_VALUE_TZ_(-1, DateTimeStyles::Standard, DateTimeStyles::Complete, \"\", \"xx-Comma\")"},
      {LocalizedText::FromPlainString(WideString(u"x")).ToUpper(), u"UPPERCASE_TEXT(LITERAL(\"x\"))"},
      {LocalizedText::FormatOrdered(Pattern(u"{0} of {1}"), ordered), u"TEXT_FORMAT_POSITIONS(LITERAL(\"{0} of {1}\"), 3, LITERAL(\"all\"))"},
      {LocalizedText::FormatNamed(Pattern(u"{a\"b}"), std::move(named)), u"TEXT_FORMAT_BY_NAME(LITERAL(\"{a\\\"b}\"), \"a\\\"b\", 1)"},
      {LocalizedText::FromTextTable(NameValue::FromString(WideString(u"Menu Table")), WideString(u"Start \"now\""), 1),
       u"TABLEREF(\"Menu Table\", \"Start \\\"now\\\"\")"},
  };
  for (const Case& c : cases) {
    WideString out;
    c.text.ExportToString(out, true);
    EXPECT_EQ(Text(out), c.literal);
    // Read back, the text writes the same literal again and shows the same string; a fallback
    // keyword (a style outside the range) is refused.
    LocalizedText read;
    if (Text(out).find(u"Unknown") != std::u16string::npos) {
      EXPECT_EQ(LocalizedText::ImportFromString(out.Chars(), read, nullptr, nullptr, true), nullptr);
      continue;
    }
    const char16* end = LocalizedText::ImportFromString(out.Chars(), read, nullptr, nullptr, true);
    ASSERT_NE(end, nullptr) << Show(out.Chars());
    EXPECT_EQ(end, out.Chars() + out.Len());
    WideString again;
    read.ExportToString(again, true);
    EXPECT_EQ(Text(again), c.literal);
    if (Text(out).find(u"TIME_") == std::u16string::npos) {
      EXPECT_EQ(Text(read.ToString()), Text(c.text.ToString())) << Show(out.Chars());
    }
  }
  EXPECT_EQ(std::char_traits<char16>::length(u"LITERAL(\"\")"), 11u);

  // Without a form of its own a text is its display string, quoted or raw.
  const LocalizedText plain = LocalizedText::FromString(WideString(u"a\"b"));
  WideString quoted;
  plain.ExportToString(quoted, true);
  EXPECT_EQ(Text(quoted), u"\"a\\\"b\"");
  WideString raw;
  plain.ExportToString(raw, false);
  EXPECT_EQ(Text(raw), u"a\"b");
  // An amount that fits no int64 has no currency form.
  WideString huge;
  LocalizedText::FromCurrency(1e300, WideString(u"EUR"), nullptr, Comma()).ExportToString(huge, false);
  EXPECT_EQ(Text(huge).find(u"CURRENCY"), std::u16string::npos);
  // Past 2^50 minor units a double no longer brings the same units back, so the form of an
  // amount held as a double would drift a unit on every round: the writer gives the display
  // string. An amount made from minor units keeps them and writes them, any count.
  WideString edge;
  LocalizedText::FromCurrencyMinorUnits(kLargestLiteralCurrencyUnits, WideString(u"EUR")).ExportToString(edge, true);
  EXPECT_EQ(Text(edge), u"CURRENCY_AMOUNT(1125899906842624, \"EUR\", \"\")");
  LocalizedText beyond;
  ASSERT_NE(LocalizedText::ImportFromString(u"CURRENCY_AMOUNT(9000000002000469, \"EUR\", \"\")", beyond,
                                            nullptr, nullptr, true),
            nullptr);
  WideString beyondForm;
  beyond.ExportToString(beyondForm, true);
  EXPECT_EQ(Text(beyondForm), u"CURRENCY_AMOUNT(9000000002000469, \"EUR\", \"\")");
  WideString drifting;
  LocalizedText::FromCurrency(90000000020004.69, WideString(u"EUR")).ExportToString(drifting, true);
  EXPECT_EQ(Text(drifting).find(u"CURRENCY"), std::u16string::npos);

  WideString argument;
  EXPECT_EQ(Text(FormatArgValue::ToLiteral(FormatArgValue::FromEnum(1), argument)), u"ChoiceValue::Second");
  EXPECT_EQ(Text(FormatArgValue::ToLiteral(FormatArgValue::FromEnum(7), argument)), u"ChoiceValue::Unknown");
  EXPECT_EQ(Text(FormatArgValue::ToLiteral(FormatArgValue::FromFloat(2.0f), argument)), u"2.0f");
  WideString chain(u"x");
  twoDigits.AppendLiteral(chain);
  EXPECT_EQ(Text(chain), u"x.RoundWithPolicy(RoundingModes::TiesAwayFromZero).LeastFractionDigitsToWrite(2)");
}

TEST_F(LocalizedTextsTest, CurrencyFormsHoldTheUnitsTheAmountIsWrittenWith) {
  struct Case {
    double amount;
    const char16* form;
    const char16* shown;
  };
  const Case cases[] = {
      // Near a half of a cent but no double's noise away from it: not rounded as a half.
      {0.134999999999, u"CURRENCY_AMOUNT(13, \"EUR\", \"xx-Comma\")", u"0,13"},
      {-0.134999999999, u"CURRENCY_AMOUNT(-13, \"EUR\", \"xx-Comma\")", u"-0,13"},
      {0.29, u"CURRENCY_AMOUNT(29, \"EUR\", \"xx-Comma\")", u"0,29"},
      {2.675, u"CURRENCY_AMOUNT(268, \"EUR\", \"xx-Comma\")", u"2,68"},
      {0.125, u"CURRENCY_AMOUNT(12, \"EUR\", \"xx-Comma\")", u"0,12"},
      // Less than a cent below zero: no units, and the sign the amount shows.
      {-0.001, u"CURRENCY_AMOUNT(-0.0, \"EUR\", \"xx-Comma\")", u"-0,00"},
      {-0.0, u"CURRENCY_AMOUNT(-0.0, \"EUR\", \"xx-Comma\")", u"-0,00"},
      {0.001, u"CURRENCY_AMOUNT(0, \"EUR\", \"xx-Comma\")", u"0,00"},
  };
  for (const Case& c : cases) {
    const LocalizedText text = LocalizedText::FromCurrency(c.amount, WideString(u"EUR"), nullptr, Comma());
    EXPECT_EQ(Text(text.ToString()), c.shown) << c.amount;
    WideString form;
    text.ExportToString(form, true);
    EXPECT_EQ(Text(form), c.form) << c.amount;
    LocalizedText back;
    ASSERT_NE(LocalizedText::ImportFromString(form.Chars(), back, nullptr, nullptr, true), nullptr) << c.amount;
    EXPECT_EQ(Text(back.ToString()), c.shown) << c.amount;
  }
}

// A currency text with settings of its own shows the digits they ask for: its form keeps the
// value and the settings, and reads back as a text that shows the same in every culture and
// writes the same form.
TEST_F(LocalizedTextsTest, CurrencyFormsKeepTheTextsOwnSettings) {
  NumberFormatSettings fourDigits;
  fourDigits.minimumFractionalDigits = 4;
  fourDigits.maximumFractionalDigits = 4;
  NumberFormatSettings signedWhole;
  signedWhole.alwaysSign = 1;
  signedWhole.maximumFractionalDigits = 0;
  const struct {
    LocalizedText text;
    const char16* invariant;
    const char16* comma;
  } cases[] = {
      {LocalizedText::FromCurrency(1.2345, WideString(u"USD"), &fourDigits), u"USD1.2345", u"1,2345"},
      {LocalizedText::FromCurrency(0.000049, WideString(u"EUR"), &fourDigits), u"EUR0.0000", u"0,0000"},
      {LocalizedText::FromCurrency(int64(1234567), WideString(u"EUR"), &signedWhole, Comma()), u"+1.234.567", u"+1.234.567"},
      {LocalizedText::FromCurrency(2.5f, WideString(u"USD"), &GetDefaultNumberFormatSettingsNoGrouping()), u"USD2.5", u"2,5"},
      {LocalizedText::FromCurrency(uint64(1000), WideString(u"USD"), &GetDefaultNumberFormatSettings()), u"USD1,000", u"1.000"},
  };
  for (const auto& c : cases) {
    WideString form;
    c.text.ExportToString(form, true);
    SCOPED_TRACE(::testing::PrintToString(Text(form)));
    LocalizedText back;
    const char16* end = LocalizedText::ImportFromString(form.Chars(), back, nullptr, nullptr, true);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(*end, 0);
    EXPECT_EQ(Text(c.text.ToString()), c.invariant);
    EXPECT_EQ(Text(back.ToString()), c.invariant);
    EXPECT_TRUE(back.IdenticalTo(c.text, kTextCompareDeep));
    WideString again;
    back.ExportToString(again, true);
    EXPECT_EQ(Text(again), Text(form));
    UseComma();
    EXPECT_NE(Text(back.ToString()).find(c.comma), std::u16string::npos) << Show(back.ToString().Chars());
    EXPECT_EQ(Text(back.ToString()), Text(c.text.ToString()));
    UseInvariant();
  }
}

TEST_F(LocalizedTextsTest, MinorUnitsAreSplitExactlyAndStaySoThroughRebuildsAndTheirForm) {
  struct Case {
    int64 units;
    const char16* expected;
  };
  const Case cases[] = {
      {9007199254740993LL, u"90.071.992.547.409,93"},
      {std::numeric_limits<int64>::max(), u"92.233.720.368.547.758,07"},
      {std::numeric_limits<int64>::min(), u"-92.233.720.368.547.758,08"},
      {-12345, u"-123,45"},
      {5, u"0,05"},
      {-5, u"-0,05"},
      {0, u"0,00"},
  };
  for (const Case& c : cases) {
    const LocalizedText text = LocalizedText::FromCurrencyMinorUnits(c.units, WideString(u"EUR"), Comma());
    EXPECT_EQ(Text(text.ToString()), c.expected) << c.units;
    Advance();
    EXPECT_EQ(Text(text.ToString()), c.expected) << c.units << " rebuilt";
    WideString form;
    text.ExportToString(form, true);
    LocalizedText back;
    ASSERT_NE(LocalizedText::ImportFromString(form.Chars(), back, nullptr, nullptr, true), nullptr) << c.units;
    EXPECT_EQ(Text(back.ToString()), c.expected) << ::testing::PrintToString(Text(form));
    WideString again;
    back.ExportToString(again, true);
    EXPECT_EQ(Text(again), Text(form));
  }
  // Texts of different units are different texts, however close their doubles.
  EXPECT_FALSE(LocalizedText::FromCurrencyMinorUnits(9007199254740993LL, WideString(u"EUR"), Comma())
                   .IdenticalTo(LocalizedText::FromCurrencyMinorUnits(9007199254740992LL, WideString(u"EUR"), Comma()),
                                kTextCompareDeep));
}

TEST_F(LocalizedTextsTest, NumberLiteralsPastTheirTypesRangeAreRefused) {
  const std::u16string digits401(401, u'1');
  const std::u16string digits42(42, u'1');
  // Past the largest double or float: no value of the type, so no literal.
  for (const std::u16string& refused :
       {digits401 + u".0", u"-" + digits401 + u".5", digits401, digits42 + u"f", digits42 + u".0f",
        u"-" + digits42 + u"f", digits401 + u"u"}) {
    FormatArgValue value = FormatArgValue::FromInt64(7);
    EXPECT_EQ(ParseFormatArgValue(refused.c_str(), value), nullptr) << Show(refused.c_str());
    const std::u16string form = u"DECIMAL_VALUE(" + refused + u", \"\")";
    LocalizedText kept = LocalizedText::FromString(WideString(u"kept"));
    EXPECT_EQ(LocalizedText::ImportFromString(form.c_str(), kept, nullptr, nullptr, true), nullptr)
        << Show(refused.c_str());
    EXPECT_EQ(Text(kept.ToString()), u"kept");
  }
  // The ends of each range still read, and a value below the smallest reads as the zero of its sign.
  struct Read {
    std::u16string input;
    int32 tag;
    double value;
  };
  const std::u16string tiny = u"0." + std::u16string(400, u'0') + u"1";
  const Read reads[] = {
      {u"179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368.0",
       FormatArgValue::kDouble, std::numeric_limits<double>::max()},
      {u"340282346638528859811704183484516925440f", FormatArgValue::kFloat, std::numeric_limits<float>::max()},
      {tiny, FormatArgValue::kDouble, 0.0},
      {u"-" + tiny, FormatArgValue::kDouble, -0.0},
      {u"-" + tiny + u"f", FormatArgValue::kFloat, -0.0},
  };
  for (const Read& r : reads) {
    FormatArgValue value;
    const char16* end = ParseFormatArgValue(r.input.c_str(), value);
    ASSERT_NE(end, nullptr) << Show(r.input.c_str());
    EXPECT_EQ(*end, 0);
    ASSERT_EQ(value.tag, r.tag);
    const double read = r.tag == FormatArgValue::kFloat ? value.value.floatValue : value.value.doubleValue;
    EXPECT_EQ(read, r.value) << Show(r.input.c_str());
    EXPECT_EQ(std::signbit(read), std::signbit(r.value)) << Show(r.input.c_str());
  }
}

TEST_F(LocalizedTextsTest, NotANumberAndInfinitiesKeepTheirFormThroughExportAndImport) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  GrowableArray<FormatArgValue> arguments;
  arguments.Add(FormatArgValue::FromDouble(-inf));
  arguments.Add(FormatArgValue::FromFloat(std::numeric_limits<float>::quiet_NaN()));
  struct Case {
    const char* name;
    LocalizedText text;
    const char16* form;
  };
  const Case cases[] = {
      {"nan", LocalizedText::FromNumber(nan), u"DECIMAL_VALUE(nan, \"\")"},
      {"-nan", LocalizedText::FromNumber(-nan), u"DECIMAL_VALUE(-nan, \"\")"},
      {"inf", LocalizedText::FromNumber(inf, nullptr, Comma()), u"DECIMAL_VALUE(inf, \"xx-Comma\")"},
      {"-inf", LocalizedText::FromNumber(-inf), u"DECIMAL_VALUE(-inf, \"\")"},
      {"float inf", LocalizedText::FromNumber(std::numeric_limits<float>::infinity()), u"DECIMAL_VALUE(inff, \"\")"},
      {"percent", LocalizedText::FromPercent(-inf), u"PERCENT_AMOUNT(-inf, \"\")"},
      {"arguments", LocalizedText::FormatOrdered(Pattern(u"{0} {1}"), arguments),
       u"TEXT_FORMAT_POSITIONS(LITERAL(\"{0} {1}\"), -inf, nanf)"},
  };
  for (const Case& c : cases) {
    WideString form;
    c.text.ExportToString(form, true);
    EXPECT_EQ(Text(form), c.form) << c.name;
    LocalizedText back;
    const char16* end = LocalizedText::ImportFromString(form.Chars(), back, nullptr, nullptr, true);
    ASSERT_NE(end, nullptr) << c.name;
    EXPECT_EQ(*end, 0) << c.name;
    EXPECT_EQ(Text(back.ToString()), Text(c.text.ToString())) << c.name;
    WideString again;
    back.ExportToString(again, true);
    EXPECT_EQ(Text(again), Text(form)) << c.name;
  }
  // The keywords stand alone: letters after them make no number.
  FormatArgValue value = FormatArgValue::FromInt64(7);
  for (const char16* input : {u"info", u"nanx", u"inf_", u"nanu"}) {
    EXPECT_EQ(ParseFormatArgValue(input, value), nullptr) << Show(input);
  }
  // A date or a settings value takes no infinity.
  LocalizedText kept = LocalizedText::FromString(WideString(u"kept"));
  EXPECT_EQ(LocalizedText::ImportFromString(u"DATE_OF_DAY_TZ_(inf, DateTimeStyles::Brief, \"\", \"\")", kept,
                                            nullptr, nullptr, true),
            nullptr);
}

TEST_F(LocalizedTextsTest, DatesAtTheEndsOfTheTickRangeReadBackAsThemselves) {
  constexpr int64 kMin = std::numeric_limits<int64>::min();
  constexpr int64 kMax = std::numeric_limits<int64>::max();
  const LocalizedText texts[] = {
      LocalizedText::FromDate(kMin), LocalizedText::FromTime(kMin + 1), LocalizedText::FromDateTime(kMin),
      LocalizedText::FromDate(kMax), LocalizedText::FromDateTime(kMax), LocalizedText::FromDateTime(-10000000),
  };
  for (const LocalizedText& text : texts) {
    WideString form;
    text.ExportToString(form, true);
    LocalizedText back;
    ASSERT_NE(LocalizedText::ImportFromString(form.Chars(), back, nullptr, nullptr, true), nullptr)
        << ::testing::PrintToString(Text(form));
    EXPECT_EQ(Text(back.ToString()), Text(text.ToString())) << ::testing::PrintToString(Text(form));
  }
}

TEST_F(LocalizedTextsTest, ReadingLiteralFormsAndTheirFaults) {
  struct Case {
    const char16* input;
    bool readsAsForm;  // else a plain text of the whole input
    const char16* display;
  };
  std::u16string deep;
  for (int i = 0; i < 100000; ++i) deep += u"LOWERCASE_TEXT(";
  // A table id too long to be a name is no reference.
  const std::u16string longTable = u"TABLEREF(\"" + std::u16string(2000, u'T') + u"\", \"Key\")";
  const Case cases[] = {
      {u"DECIMAL_VALUE(010u, \"\")", true, u"10"},
      {u"DECIMAL_VALUE(-5u, \"\")", false, nullptr},
      {u"DECIMAL_VALUE(99999999999999999999, \"\")", false, nullptr},
      {u"DECIMAL_VALUE(1e5, \"\")", false, nullptr},
      {u"DECIMAL_VALUE ( 12 , \"\" )", true, u"12"},
      {u" DECIMAL_VALUE(12, \"\")", false, nullptr},
      {u"DECIMAL_VALUE_OPTION(7, LeastFractionDigitsToWrite(2)RoundWithPolicy(RoundingModes::towardzero).LeastFractionDigitsToWrite(1), \"\")", true, u"7.0"},
      {u"DECIMAL_VALUE(1.5, \"no-such-culture\")", true, u"1.5"},
      {u"DATE_OF_DAY_CLOCK(0, DateTimeStyles::Brief, \"UTC\", \"\")", false, nullptr},
      {u"DATE_OF_DAY_TZ_(9223372036854775807, DateTimeStyles::Brief, \"\", \"\")", false, nullptr},
      {u"DATE_OF_DAY_TZ_(0, DateTimeStyles::Unknown, \"\", \"\")", false, nullptr},
      {u"LITERAL(QSTR(\"wrapped\"))", true, u"wrapped"},
      {u"LITERAL(QSTR( \"wrapped\"))", false, nullptr},
      {u"UPPERCASE_TEXT(\"abc\")", true, u"ABC"},
      {u"TABLEREF(\"Table\")", false, nullptr},
      {u"TABLEREF(\"Table\", \"Key\"", false, nullptr},
      {longTable.c_str(), false, nullptr},
      {u"KEYTEXT(\"Key\", \"Source\")", true, u"Source"},
      // Named arguments need a quoted name and its comma.
      {u"TEXT_FORMAT_BY_NAME(\"a\", 1)", false, nullptr},
      {u"TEXT_FORMAT_BY_NAME(\"{n}\", \"n\" 1)", false, nullptr},
      {u"TEXT_FORMAT_BY_NAME(\"{n}\", n, 1)", false, nullptr},
      {u"TEXT_FORMAT_BY_NAME(\"{n}\", \"n\", 1)", true, u"1"},
      {deep.c_str(), false, nullptr},
  };
  for (const Case& c : cases) {
    LocalizedText text;
    const char16* end = LocalizedText::ImportFromString(c.input, text);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(*end, 0) << Show(c.input);
    if (c.readsAsForm) {
      EXPECT_FALSE(text.IsFromPlainString()) << Show(c.input);
      EXPECT_EQ(Text(text.ToString()), c.display) << Show(c.input);
    } else {
      EXPECT_TRUE(text.IsFromPlainString()) << Show(c.input);
      EXPECT_EQ(Text(text.ToString()), std::u16string(c.input)) << Show(c.input).substr(0, 60);
    }
  }
  // An empty input reads nothing; with requireKnownForm a quoted string is a plain text.
  LocalizedText out = LocalizedText::FromString(WideString(u"kept"));
  const char16* empty = u"";
  EXPECT_EQ(LocalizedText::ImportFromString(empty, out), empty);
  EXPECT_TRUE(out.IsEmpty());
  out = LocalizedText::FromString(WideString(u"kept"));
  EXPECT_EQ(LocalizedText::ImportFromString(empty, out, nullptr, nullptr, true), nullptr);
  EXPECT_EQ(LocalizedText::ImportFromString(u"not a form", out, nullptr, nullptr, true), nullptr);
  EXPECT_EQ(Text(out.ToString()), u"kept");
  const char16* quoted = u"\"q\\\"t\" rest";
  EXPECT_EQ(LocalizedText::ImportFromString(quoted, out, nullptr, nullptr, true), quoted + 6);
  EXPECT_EQ(Text(out.ToString()), u"q\"t");

  // Arguments: enum keywords, numbers of each tag, texts.
  FormatArgValue value;
  EXPECT_NE(ParseFormatArgValue(u"choicevalue::THIRD", value), nullptr);
  EXPECT_EQ(value.tag, FormatArgValue::kEnum);
  EXPECT_EQ(value.value.enumValue, 2);
  for (auto [input, tag] : {std::pair{u"12", 0}, std::pair{u"12u", 1}, std::pair{u"1.5f", 2},
                            std::pair{u"1.5", 3}, std::pair{u"-3", 0}, std::pair{u"\"t\"", 4}}) {
    EXPECT_NE(ParseFormatArgValue(input, value), nullptr) << Show(input);
    EXPECT_EQ(value.tag, tag) << Show(input);
  }
  EXPECT_EQ(ParseFormatArgValue(u"", value), nullptr);
  // A sign alone or a lone '.' is a number without digits: zero of its type.
  struct Zero {
    const char16* input;
    int32 tag;
  };
  for (const Zero& z : {Zero{u"-", 0}, Zero{u"+", 0}, Zero{u".", 3}, Zero{u"-.", 3}, Zero{u"-f", 2}, Zero{u"+u", 1}}) {
    value = FormatArgValue::FromInt64(7);
    const char16* end = ParseFormatArgValue(z.input, value);
    ASSERT_NE(end, nullptr) << Show(z.input);
    EXPECT_EQ(*end, 0) << Show(z.input);
    EXPECT_EQ(value.tag, z.tag) << Show(z.input);
    EXPECT_EQ(value.value.int64Value, 0) << Show(z.input);
  }
  for (const char16* refused : {u"-u", u".u", u"u", u"f"}) {
    EXPECT_EQ(ParseFormatArgValue(refused, value), nullptr) << Show(refused);
  }
  LocalizedText zero;
  ASSERT_NE(LocalizedText::ImportFromString(u"DECIMAL_VALUE(-, \"\")", zero, nullptr, nullptr, true), nullptr);
  EXPECT_EQ(Text(zero.ToString()), u"0");

  // The forms with a success flag, and a form or else a plain text.
  int32 consumed = -1;
  EXPECT_TRUE(LocalizedText::TryImportFromString(quoted, out, nullptr, nullptr, &consumed, true));
  EXPECT_EQ(consumed, 6);
  EXPECT_FALSE(LocalizedText::TryImportFromString(u"not a form", out, nullptr, nullptr, &consumed, true));
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(Text(out.ToString()), u"q\"t");
  struct Either {
    const char16* input;
    bool requireKnownForm;
    bool plain;
    const char16* display;
  };
  const Either either[] = {
      {u"UPPERCASE_TEXT(\"abc\")", true, false, u"ABC"}, {u"UPPERCASE_TEXT(\"abc\")", false, false, u"ABC"},
      {u"not a form", true, true, u"not a form"},       {u"not a form", false, true, u"not a form"},
      {u"\"q\" rest", true, true, u"q"},                {u"", false, true, u""},
      {u"", true, true, u""},
  };
  for (const Either& e : either) {
    const LocalizedText read = LocalizedText::FromLiteralOrPlainString(e.input, nullptr, nullptr, e.requireKnownForm);
    EXPECT_EQ(read.IsFromPlainString(), e.plain) << Show(e.input) << e.requireKnownForm;
    EXPECT_EQ(Text(read.ToString()), e.display) << Show(e.input) << e.requireKnownForm;
  }
  WideString form;
  EXPECT_TRUE(LocalizedText::AsCultureInvariantCopy(WideString(u"x")).TryExportToString(form, true));
  EXPECT_EQ(Text(form), u"LITERAL(\"x\")");
}

TEST_F(LocalizedTextsTest, KeywordsOfEnumValuesAndTheirZeroForms) {
  uint32 mode = 9;
  EXPECT_TRUE(ParseRoundingModeKeyword(mode, u"floor"));
  EXPECT_EQ(mode, 5u);
  EXPECT_FALSE(ParseRoundingModeKeyword(mode, u"Unknown"));
  EXPECT_EQ(mode, 5u);
  EXPECT_FALSE(ParseRoundingModeKeywordOrZero(mode, u"Floors"));
  EXPECT_EQ(mode, 0u);
  int32 style = 9;
  EXPECT_TRUE(ParseDateTimeStyleKeywordOrZero(style, u"COMPLETE"));
  EXPECT_EQ(style, 4);
  EXPECT_FALSE(ParseDateTimeStyleKeyword(style, u""));
  EXPECT_EQ(style, 4);
  EXPECT_FALSE(ParseDateTimeStyleKeywordOrZero(style, u""));
  EXPECT_EQ(style, 0);
  uint8 choice = 9;
  EXPECT_TRUE(ParseArgumentEnumKeyword(choice, u"Second"));
  EXPECT_EQ(choice, 1);
  EXPECT_FALSE(ParseArgumentEnumKeywordOrZero(choice, u"Fourth"));
  EXPECT_EQ(choice, 0);
}

// Readers format and compare shared texts while one thread advances the revision.
TEST_F(LocalizedTextsTest, SharedTextsUnderConcurrentRebuilds) {
  const CountedRef<CompiledFormatPattern> pattern = Pattern(u"{0} of {1}");
  GrowableArray<FormatArgValue> args;
  args.Add(FormatArgValue::FromText(LocalizedText::FromNumber(1234.5)));
  args.Add(FormatArgValue::FromText(LocalizedText::FromPercent(0.25)));
  const LocalizedText shared = LocalizedText::FormatOrdered(pattern, std::move(args));
  const LocalizedText upper = shared.ToUpper();
  const LocalizedText other = LocalizedText::FromNumber(1234.5);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::atomic<int> rounds{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const WideString& s = shared.ToString();
        if (s.Len() != 14) bad.fetch_add(1);
        GrowableArray<FormatArgValue> more;
        more.Add(FormatArgValue::FromText(shared));
        more.Add(FormatArgValue::FromText(other));
        if (FormatPatternWithOrderedArgs(pattern, more, 1, 0).Len() < 20) bad.fetch_add(1);
        if (!shared.IdenticalTo(shared, kTextCompareDeep) || upper.EqualTo(shared)) bad.fetch_add(1);
        other.CompareTo(shared);
        rounds.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 1000; ++i) {
    // Each advance waits for some reading in between, so rebuilds meet readers.
    const int seen = rounds.load();
    Advance();
    while (rounds.load() < seen + 4) std::this_thread::yield();
  }
  stop.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(Text(shared.ToString()), u"1,234.5 of 25%");
}

void Show(DisplayString& display, const std::u16string& text) {
  const std::lock_guard<std::mutex> hold(display.WriterLock());
  display.Publish(WideString(text.c_str()));
}

// A reference from ToString stays valid while its text lives: the rebuild of a joined text that
// holds it reads every item's replaced string, members of the text read it again, and table
// loads replace its string many times over, and it still shows what it showed.
TEST_F(LocalizedTextsTest, AReferenceFromToStringOutlivesReadsOfAJoinedText) {
  const CountedRef<DisplayString> heldString = MakeCounted<DisplayString>(WideString(u"Save"));
  const LocalizedText held = LocalizedText::MakeKeyedFromDisplayString(WideString(u"Save"), heldString);
  std::vector<CountedRef<DisplayString>> itemStrings;
  GrowableArray<LocalizedText> items;
  for (int i = 0; i < 32; ++i) {
    itemStrings.push_back(MakeCounted<DisplayString>(WideString(u"item")));
    items.Add(LocalizedText::MakeKeyedFromDisplayString(WideString(u"item"), itemStrings.back()));
  }
  items.Add(held);
  const LocalizedText joined = LocalizedText::JoinTexts(LocalizedText::FromPlainString(WideString(u"|")), items);
  // A table load replaces every string.
  Show(*heldString, u"Speichern");
  for (const CountedRef<DisplayString>& item : itemStrings) Show(*item, u"Element");
  const WideString& kept = held.ToString();
  Advance();
  std::u16string expected;
  for (int i = 0; i < 32; ++i) expected += u"Element|";
  EXPECT_EQ(Text(joined.ToString()), expected + u"Speichern");
  for (int load = 0; load < 2000; ++load) {
    Show(*heldString, u"Text " + std::u16string(1, char16_t(u'a' + load % 26)) + char16_t(u'a' + load / 26 % 26));
    if (load % 100 == 0) {
      EXPECT_FALSE(held.IsEmpty());
      EXPECT_TRUE(held.EqualTo(held));
      EXPECT_EQ(held.CompareToCaseIgnored(LocalizedText(held)), 0);
      EXPECT_FALSE(held.TrimTrailingWhitespace().IsEmpty());
      Advance();
      EXPECT_EQ(Text(joined.ToString()).substr(0, expected.size()), expected);
    }
  }
  EXPECT_EQ(Text(kept), u"Speichern");
}

// Readers hold a reference from ToString across reads of other texts, joined and formatted ones
// among them, and across members of the held text, while culture switches and string-table
// loads replace their strings: every held reference still shows what it showed when read.
// KEEL_TEXT_STRESS_SECONDS=<n> runs the writers for n seconds (the stress run by hand); without
// it they make a bounded number of switches and loads.
TEST_F(LocalizedTextsTest, HeldReferencesSurviveCultureChangesAndTableLoads) {
  constexpr int kKeys = 12;
  const char* seconds = std::getenv("KEEL_TEXT_STRESS_SECONDS");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds != nullptr ? std::atoi(seconds) : 0);
  const CountedRef<LocalizationTable> table = MakeSharedLocalizationTable();
  table->SetNamespace(WideString(u"HeldStress"));
  std::u16string csv[2] = {u"Key,OriginalText\n", u"Key,OriginalText\n"};
  std::vector<LocalizedText> texts;
  GrowableArray<LocalizedText> all;
  for (int i = 0; i < kKeys; ++i) {
    const std::u16string key = u"k" + std::u16string(1, char16_t(u'a' + i));
    csv[0] += key + u",first " + key + u"\n";
    csv[1] += key + u",second text of " + key + u"\n";
    texts.push_back(LocalizedText::MakeKeyed(WideString((u"first " + key).c_str()), PooledTextKey(u"HeldStress"),
                                             PooledTextKey(key.c_str()), 0));
    texts.push_back(LocalizedText::FromNumber(1234.5 + i));
    all.Add(texts[texts.size() - 2]);
    all.Add(texts.back());
  }
  for (int i = 0; i < kKeys; ++i) {
    GrowableArray<FormatArgValue> arguments;
    arguments.Add(FormatArgValue::FromText(texts[2 * i]));
    arguments.Add(FormatArgValue::FromText(texts[2 * i + 1]));
    texts.push_back(LocalizedText::FormatOrdered(Pattern(u"{0} costs {1}"), std::move(arguments)));
  }
  texts.push_back(LocalizedText::JoinWithDefaultSeparator(all));
  std::atomic<int> writersLeft{2};
  std::atomic<int> bad{0};
  std::atomic<long> holds{0};
  // The writers start once every reader holds a reference, so that the readers really run
  // beside the replacements, however the threads are scheduled.
  constexpr int kReaders = 4;
  std::atomic<int> readersHolding{0};
  auto waitForTheReaders = [&] {
    while (readersHolding.load() < kReaders) std::this_thread::yield();
  };
  auto keepGoing = [&](int round, int bound) {
    return seconds != nullptr ? std::chrono::steady_clock::now() < until : round < bound;
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    waitForTheReaders();
    for (int round = 0; keepGoing(round, 200); ++round) {
      if (round % 2 == 0) {
        UseComma();
      } else {
        UseInvariant();
      }
    }
    writersLeft.fetch_sub(1);
  });
  threads.emplace_back([&] {
    waitForTheReaders();
    for (int round = 0; keepGoing(round, 100); ++round) {
      const WideString text(csv[round % 2].c_str());
      if (!LoadStringTableFromCsvText(*table, text, WideString(u"stress.csv"))) bad.fetch_add(1);
    }
    writersLeft.fetch_sub(1);
  });
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      const size_t count = texts.size();
      bool counted = false;
      for (size_t round = size_t(r); writersLeft.load() > 0; ++round) {
        const LocalizedText& text = texts[round % count];
        const WideString& held = text.ToString();
        const std::u16string copy = Text(held);
        if (!counted) {
          counted = true;
          readersHolding.fetch_add(1);
        }
        for (size_t other = 1; other <= 5; ++other) {
          // A ToString of the held text itself would bring it up to date: that ends the reference.
          const size_t at = (round * 7 + other * 3) % count;
          if (at == round % count) continue;
          const LocalizedText& next = texts[at];
          if (next.ToString().Len() == 0) bad.fetch_add(1);
          if (!next.EqualTo(next)) bad.fetch_add(1);
        }
        if (text.IsEmpty() || text.TrimPrecedingAndTrailingWhitespace().IsEmpty()) bad.fetch_add(1);
        if (Text(held) != copy) bad.fetch_add(1);
        holds.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(holds.load(), 0);
}

// A list joined one item at a time stays one join of all its items: after a culture switch
// every item shows in the new culture (a chain nested past the bound kept its first items
// frozen in the old one), and its literal form reads back to the same list.
TEST_F(LocalizedTextsTest, AListJoinedOneItemAtATimeFollowsACultureSwitch) {
  const LocalizedText separator = LocalizedText::FromPlainString(WideString(u"; "));
  LocalizedText list = LocalizedText::FromNumber(0.5);
  std::u16string invariant = u"0.5";
  std::u16string comma = u"0,5";
  for (int i = 1; i < 40; ++i) {
    GrowableArray<LocalizedText> pair;
    pair.Add(list);
    pair.Add(LocalizedText::FromNumber(i + 0.5));
    // The same separator text, or another one that shows the same string.
    list = LocalizedText::JoinTexts(i % 2 == 0 ? separator : LocalizedText::FromPlainString(WideString(u"; ")), pair);
    const std::string n = std::to_string(i);
    invariant += u"; " + std::u16string(n.begin(), n.end()) + u".5";
    comma += u"; " + std::u16string(n.begin(), n.end()) + u",5";
  }
  EXPECT_LE(list.GetNestingDepth(), 3);
  EXPECT_EQ(Text(list.ToString()), invariant);
  UseComma();
  EXPECT_EQ(Text(list.ToString()), comma);
  WideString literal;
  list.ExportToString(literal, true);
  LocalizedText back;
  ASSERT_NE(LocalizedText::ImportFromString(literal.Chars(), back), nullptr);
  EXPECT_EQ(Text(back.ToString()), comma);
  UseInvariant();
  EXPECT_EQ(Text(back.ToString()), invariant);
}

// Long strings compared where they first differ, so that a failure stays readable.
void ExpectShows(const WideString& shown, const std::u16string& expected) {
  const std::u16string actual = Text(shown);
  const size_t at = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first - actual.begin();
  EXPECT_EQ(actual.size(), expected.size());
  EXPECT_EQ(at, std::min(actual.size(), expected.size()))
      << ::keel::Show(actual.substr(at, 40).c_str()) << " where " << ::keel::Show(expected.substr(at, 40).c_str()) << " was expected";
}

// The text of n + 0.5 in the invariant culture or the comma culture.
std::u16string Half(int32 n, bool comma) {
  const std::string digits = std::to_string(n);
  return std::u16string(digits.begin(), digits.end()) + (comma ? u",5" : u".5");
}

// Texts grown one step at a time, at any depth: after a culture change every number they hold
// shows in the new culture, and back again; their source strings are the invariant ones. Lists
// joined one item at a time, at either end, stay a few joins deep, also with a separator made
// afresh at every step from the same fixed string, and grown at both ends in turn or around
// the list as deep as twice the logarithm of their length (2 x 11 + 5 for 2,001 items, 2 x 12
// + 5 for 4,001); the other chains nest as deep as they are long and are rebuilt without
// recursion.
TEST_F(LocalizedTextsTest, DeepTextsFollowACultureChangeAtEveryDepth) {
  const CountedRef<CompiledFormatPattern> pair = Pattern(u"{0} {1}");
  auto join = [](const LocalizedText& a, const LocalizedText& b) {
    GrowableArray<LocalizedText> items;
    items.Add(a);
    items.Add(b);
    return LocalizedText::JoinTexts(LocalizedText::FromString(WideString(u", ")), items);
  };
  struct Chain {
    const char* name;
    int32 steps;
    // The text after step i, made from the text before it and the number i + 0.5.
    std::function<LocalizedText(const LocalizedText&, const LocalizedText&, int32)> grow;
    // The string shown after step i, from the one shown before it and the number's string.
    std::function<std::u16string(const std::u16string&, const std::u16string&, int32)> shown;
    int32 deepest;  // how deep the text is at most while it grows
  };
  auto appended = [](const std::u16string& list, const std::u16string& item, int32) { return list + u", " + item; };
  auto prepended = [](const std::u16string& list, const std::u16string& item, int32) { return item + u", " + list; };
  const Chain chains[] = {
      {"appended", 10000, [&](const LocalizedText& list, const LocalizedText& item, int32) { return join(list, item); },
       appended, 15},
      {"prepended", 10000, [&](const LocalizedText& list, const LocalizedText& item, int32) { return join(item, list); },
       prepended, 15},
      {"at both ends", 2000,
       [&](const LocalizedText& list, const LocalizedText& item, int32 i) {
         return i % 2 == 0 ? join(list, item) : join(item, list);
       },
       [&](const std::u16string& list, const std::u16string& item, int32 i) {
         return i % 2 == 0 ? appended(list, item, i) : prepended(list, item, i);
       },
       27},
      {"around the list", 2000,
       [&](const LocalizedText& list, const LocalizedText& item, int32) {
         GrowableArray<LocalizedText> items;
         items.Add(item);
         items.Add(list);
         items.Add(item);
         return LocalizedText::JoinTexts(LocalizedText::FromString(WideString(u", ")), items);
       },
       [](const std::u16string& list, const std::u16string& item, int32) { return item + u", " + list + u", " + item; },
       29},
      {"through a pattern", 2000,
       [&](const LocalizedText& text, const LocalizedText& item, int32) {
         GrowableArray<FormatArgValue> arguments;
         arguments.Add(FormatArgValue::FromText(text));
         arguments.Add(FormatArgValue::FromText(item));
         return LocalizedText::FormatOrdered(pair, std::move(arguments));
       },
       [](const std::u16string& text, const std::u16string& item, int32) { return text + u" " + item; }, 255},
      {"as patterns", 2000,
       [](const LocalizedText& text, const LocalizedText&, int32) {
         return LocalizedText::FormatOrdered(CompiledFormatPattern::MakeFromText(text), GrowableArray<FormatArgValue>());
       },
       [](const std::u16string& text, const std::u16string&, int32) { return text; }, 255},
      {"twenty case transforms", 20,
       [](const LocalizedText& text, const LocalizedText&, int32 i) { return i % 2 == 0 ? text.ToUpper() : text.ToLower(); },
       [](const std::u16string& text, const std::u16string&, int32) { return text; }, 2},
  };
  for (const Chain& chain : chains) {
    SCOPED_TRACE(chain.name);
    LocalizedText text = LocalizedText::FromNumber(0.5);
    std::u16string invariant = Half(0, false);
    std::u16string comma = Half(0, true);
    int32 deepest = 1;
    for (int32 i = 1; i <= chain.steps; ++i) {
      // Numbers below 1000, which need no group separator.
      text = chain.grow(text, LocalizedText::FromNumber(i % 1000 + 0.5), i);
      invariant = chain.shown(invariant, Half(i % 1000, false), i);
      comma = chain.shown(comma, Half(i % 1000, true), i);
      deepest = std::max(deepest, text.GetNestingDepth());
    }
    EXPECT_LE(deepest, chain.deepest);
    ExpectShows(text.ToString(), invariant);
    UseComma();
    ExpectShows(text.ToString(), comma);
    ExpectShows(text.BuildInvariantDisplayString(), invariant);
    UseInvariant();
    ExpectShows(text.ToString(), invariant);
  }
}

// The literal form of a text, read back.
LocalizedText ThroughLiteral(const LocalizedText& text) {
  WideString literal;
  text.ExportToString(literal, true);
  LocalizedText back;
  EXPECT_NE(LocalizedText::ImportFromString(literal.Chars(), back, nullptr, nullptr, true), nullptr);
  return back;
}

// The serialized form of a text, loaded back.
LocalizedText ThroughStream(const LocalizedText& text) {
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  writer.SetLoading(false);
  writer.SetFormatVersion(kLatestTextFormatVersion);
  LocalizedText saved = text;
  LocalizedText::Serialize(writer, saved);
  EXPECT_FALSE(writer.HasError());
  MemoryReaderStream reader(bytes.Data(), bytes.Count());
  reader.SetLoading(true);
  reader.SetFormatVersion(kLatestTextFormatVersion);
  LocalizedText loaded;
  LocalizedText::Serialize(reader, loaded);
  EXPECT_FALSE(reader.HasError());
  return loaded;
}

// A list nested deeper than the written forms go is written as one join of all its items:
// read back from its literal or its serialized form, every item still follows a culture
// change. Another chain that deep is written as the display string of its deepest part.
TEST_F(LocalizedTextsTest, DeepListsAreWrittenWholeAndOtherDeepTextsShowTheSameWhenReadBack) {
  LocalizedText list = LocalizedText::FromNumber(0.5);
  std::u16string invariant = Half(0, false);
  std::u16string comma = Half(0, true);
  // Grown at both ends in turn, past 2,000 items until it is that deep.
  for (int32 i = 1; i <= 2000 || list.GetNestingDepth() <= kMaxTextNestingDepth; ++i) {
    GrowableArray<LocalizedText> items;
    const LocalizedText item = LocalizedText::FromNumber(i % 1000 + 0.5);
    items.Add(i % 2 == 0 ? list : item);
    items.Add(i % 2 == 0 ? item : list);
    list = LocalizedText::JoinTexts(LocalizedText::FromString(WideString(u", ")), items);
    invariant = i % 2 == 0 ? invariant + u", " + Half(i % 1000, false) : Half(i % 1000, false) + u", " + invariant;
    comma = i % 2 == 0 ? comma + u", " + Half(i % 1000, true) : Half(i % 1000, true) + u", " + comma;
  }
  ASSERT_GT(list.GetNestingDepth(), kMaxTextNestingDepth);
  const CountedRef<CompiledFormatPattern> wrap = Pattern(u"<{0}|{1}>");
  LocalizedText chain = LocalizedText::FromNumber(0.5);
  for (int32 i = 1; i <= 40; ++i) {
    GrowableArray<FormatArgValue> arguments;
    arguments.Add(FormatArgValue::FromText(chain));
    arguments.Add(FormatArgValue::FromText(LocalizedText::FromNumber(i + 0.5)));
    chain = LocalizedText::FormatOrdered(wrap, std::move(arguments));
  }
  const std::u16string chainShown = Text(chain.ToString());
  for (const auto& [how, back] : {std::pair{"literal", ThroughLiteral(list)}, std::pair{"stream", ThroughStream(list)}}) {
    SCOPED_TRACE(how);
    ExpectShows(back.ToString(), invariant);
    UseComma();
    ExpectShows(back.ToString(), comma);
    UseInvariant();
  }
  for (const LocalizedText& back : {ThroughLiteral(chain), ThroughStream(chain)}) {
    EXPECT_EQ(Text(back.ToString()), chainShown);
    UseComma();
    // The outer levels follow (the last number is theirs); the deepest part stays as written.
    EXPECT_NE(Text(back.ToString()).find(u"|40,5>"), std::u16string::npos);
    EXPECT_NE(Text(back.ToString()).find(u"<0.5|1.5>"), std::u16string::npos);
    UseInvariant();
  }
}

// While another thread switches the culture back and forth, readers on other threads bring
// deep texts up to date again and again (the revision moves under their walks); once the
// switching ends, every number at every depth shows in the culture that stays.
TEST_F(LocalizedTextsTest, DeepTextsRebuildWhileAnotherThreadChangesTheCulture) {
  const CountedRef<CompiledFormatPattern> pair = Pattern(u"{0} {1}");
  LocalizedText chain = LocalizedText::FromNumber(0.5);
  LocalizedText list = LocalizedText::FromNumber(0.5);
  std::u16string invariant = Half(0, false);
  std::u16string comma = Half(0, true);
  for (int32 i = 1; i < 300; ++i) {
    GrowableArray<FormatArgValue> arguments;
    arguments.Add(FormatArgValue::FromText(chain));
    arguments.Add(FormatArgValue::FromText(LocalizedText::FromNumber(i + 0.5)));
    chain = LocalizedText::FormatOrdered(pair, std::move(arguments));
    GrowableArray<LocalizedText> items;
    items.Add(LocalizedText::FromNumber(i + 0.5));
    items.Add(list);
    list = LocalizedText::JoinTexts(LocalizedText::FromPlainString(WideString(u" ")), items);
    invariant += u" " + Half(i, false);
    comma += u" " + Half(i, true);
  }
  std::atomic<bool> switching{true};
  std::atomic<int32> readersStarted{0};
  std::vector<std::thread> readers;
  for (int32 r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      readersStarted.fetch_add(1);
      while (switching.load()) {
        EXPECT_FALSE(Text(chain.ToString()).empty());
        EXPECT_FALSE(Text(list.ToString()).empty());
      }
    });
  }
  while (readersStarted.load() < 2) std::this_thread::yield();
  for (int32 round = 0; round < 100; ++round) {
    if (round % 2 == 0) {
      UseComma();
    } else {
      UseInvariant();
    }
  }
  switching.store(false);
  for (std::thread& reader : readers) reader.join();
  ExpectShows(chain.ToString(), invariant);
  UseComma();
  ExpectShows(chain.ToString(), comma);
  std::u16string reversed = Half(299, true);
  for (int32 i = 298; i >= 0; --i) reversed += u" " + Half(i, true);
  ExpectShows(list.ToString(), reversed);
}

// A separator that may come to show another string (a keyed one) is not one with a separator
// that shows the same now: the list keeps each, and shows each one's string when it changes.
TEST_F(LocalizedTextsTest, SeparatorsThatMayDivergeAreKeptApart) {
  const CountedRef<DisplayString> bar = MakeCounted<DisplayString>(WideString(u", "));
  const LocalizedText keyed = LocalizedText::MakeKeyedFromDisplayString(WideString(u", "), bar);
  LocalizedText list = LocalizedText::FromNumber(0.5);
  for (int32 i = 1; i <= 6; ++i) {
    GrowableArray<LocalizedText> items;
    items.Add(list);
    items.Add(LocalizedText::FromNumber(i + 0.5));
    list = LocalizedText::JoinTexts(i == 3 ? keyed : LocalizedText::FromString(WideString(u", ")), items);
  }
  EXPECT_EQ(Text(list.ToString()), u"0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5");
  Show(*bar, u" | ");
  Advance();
  EXPECT_EQ(Text(list.ToString()), u"0.5, 1.5, 2.5 | 3.5, 4.5, 5.5, 6.5");
}

// On a thread with a small stack, a text 100,000 texts deep is made, rebuilt after a culture
// change, asked for its source string and its format data, written and read back, and
// released, none of it recursing through its depth: texts nested as the argument of a pattern,
// and as the text a pattern is made from.
TEST_F(LocalizedTextsTest, ATextOfAnyDepthNeedsNoDeepStack) {
  struct Work {
    LocalizedText (*grow)(const LocalizedText&);
    std::u16string shown[2];
    std::u16string source;
    int32 formatData = 0;
    std::u16string readBack;
  };
  LocalizedText (*const grows[])(const LocalizedText&) = {
      [](const LocalizedText& text) {
        static const CountedRef<CompiledFormatPattern> same = Pattern(u"{0}");
        GrowableArray<FormatArgValue> arguments;
        arguments.Add(FormatArgValue::FromText(text));
        return LocalizedText::FormatOrdered(same, std::move(arguments));
      },
      [](const LocalizedText& text) {
        return LocalizedText::FormatOrdered(CompiledFormatPattern::MakeFromText(text), GrowableArray<FormatArgValue>());
      },
  };
  for (auto grow : grows) {
    Work work;
    work.grow = grow;
    NativeThread thread;
    ASSERT_TRUE(thread.Start(
        [](void* context) {
          Work& done = *static_cast<Work*>(context);
          LocalizedText text = LocalizedText::FromNumber(7.5);
          for (int32 i = 0; i < 100000; ++i) text = done.grow(text);
          done.shown[0] = Text(text.ToString());
          UseComma();
          done.shown[1] = Text(text.ToString());
          done.source = Text(text.BuildInvariantDisplayString());
          GrowableArray<TextFormatData> data;
          text.GetFormatData(data);
          done.formatData = data.Count();
          data.Reset(0);
          WideString literal;
          text.ExportToString(literal, true);
          LocalizedText back;
          if (LocalizedText::ImportFromString(literal.Chars(), back) != nullptr) done.readBack = Text(back.ToString());
          UseInvariant();
          text = LocalizedText();
        },
        &work, 256 * 1024));
    thread.Join();
    EXPECT_EQ(work.shown[0], u"7.5");
    EXPECT_EQ(work.shown[1], u"7,5");
    EXPECT_EQ(work.source, u"7.5");
    EXPECT_EQ(work.formatData, 100000);
    EXPECT_EQ(work.readBack, u"7,5");
  }
}

// A named argument is found by its name wherever its map holds it: maps built out of index
// order, with a name removed and added again, with names that read as another index ("01"),
// a name that is missing (written as it stands), and a separator that is not in the first slot.
TEST_F(LocalizedTextsTest, NamedArgumentsAreFoundWhereverTheirMapHoldsThem) {
  auto plain = [](const char16* text) { return FormatArgValue::FromText(LocalizedText::FromPlainString(WideString(text))); };
  struct Case {
    const char* what;
    std::vector<std::u16string> keys;  // added in this order, each showing its own name
    std::u16string removedAndAddedAgain;
    const char16* pattern;
    const char16* shown;
  };
  const Case cases[] = {
      {"index order", {u"0", u"1", u"2"}, u"", u"{0}{1}{2}", u"<0><1><2>"},
      {"reversed", {u"2", u"1", u"0"}, u"", u"{0}{1}{2}", u"<0><1><2>"},
      {"after a separator", {u"Separator", u"0", u"1"}, u"", u"{1}{Separator}{0}", u"<1><Separator><0>"},
      {"separator last", {u"0", u"1", u"Separator"}, u"", u"{0}{Separator}{1}", u"<0><Separator><1>"},
      {"removed and added again", {u"0", u"1", u"2"}, u"1", u"{2}{1}{0}", u"<2><1><0>"},
      {"a name that reads as an index", {u"x", u"01", u"1"}, u"", u"{1}{01}{x}", u"<1><01><x>"},
      {"a missing name", {u"0", u"1"}, u"", u"{2}{1}{0}{name}", u"{2}<1><0>{name}"},
      {"no arguments", {}, u"", u"[{0}]", u"[{0}]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FormatArgumentMap map;
    for (const std::u16string& key : c.keys) map.Add(WideString(key.c_str()), plain((u"<" + key + u">").c_str()));
    if (!c.removedAndAddedAgain.empty()) {
      const WideString key(c.removedAndAddedAgain.c_str());
      map.Remove(key);
      map.Add(key, plain((u"<" + c.removedAndAddedAgain + u">").c_str()));
    }
    EXPECT_EQ(Text(FormatPatternWithNamedArgs(Pattern(c.pattern), map)), std::u16string(c.shown));
    FormatArgumentMap copy = map;
    EXPECT_EQ(Text(LocalizedText::FormatNamed(Pattern(c.pattern), std::move(copy)).ToString()), std::u16string(c.shown));
  }
}

// A join made by hand with its items out of slot order is still taken in item by item, in
// the order of their indices.
TEST_F(LocalizedTextsTest, AJoinWithItsItemsOutOfSlotOrderIsTakenInByIndex) {
  const LocalizedText separator = LocalizedText::FromPlainString(WideString(u" / "));
  FormatArgumentMap arguments;
  arguments.Add(WideString(u"1"), FormatArgValue::FromText(LocalizedText::FromNumber(2.5)));
  arguments.Add(WideString(kJoinSeparatorArgumentName), FormatArgValue::FromText(separator));
  arguments.Add(WideString(u"0"), FormatArgValue::FromText(LocalizedText::FromNumber(1.5)));
  const LocalizedText pattern = LocalizedText::AsCultureInvariant(WideString(u"{0}{Separator}{1}"));
  const LocalizedText byHand =
      LocalizedText::FormatNamed(CompiledFormatPattern::MakeFromText(pattern), std::move(arguments));
  EXPECT_EQ(Text(byHand.ToString()), u"1.5 / 2.5");
  GrowableArray<LocalizedText> items;
  items.Add(byHand);
  items.Add(LocalizedText::FromNumber(3.5));
  items.Add(LocalizedText::FromNumber(4.5));
  const LocalizedText joined = LocalizedText::JoinTexts(separator, items);
  EXPECT_EQ(Text(joined.ToString()), u"1.5 / 2.5 / 3.5 / 4.5");
  EXPECT_EQ(joined.GetNestingDepth(), byHand.GetNestingDepth());
  UseComma();
  EXPECT_EQ(Text(joined.ToString()), u"1,5 / 2,5 / 3,5 / 4,5");
}

// What the flattening must not take in: a first item joined with a separator that shows
// another string, or a named-format text that is not a join, keeps its structure.
TEST_F(LocalizedTextsTest, AJoinTakesInOnlyAJoinOfTheSameSeparator) {
  GrowableArray<LocalizedText> inner;
  inner.Add(LocalizedText::FromNumber(1.5));
  inner.Add(LocalizedText::FromNumber(2.5));
  const LocalizedText semicolons = LocalizedText::JoinTexts(LocalizedText::FromPlainString(WideString(u"; ")), inner);
  FormatArgumentMap named;
  named.Add(WideString(u"0"), FormatArgValue::FromText(LocalizedText::FromNumber(3.5)));
  named.Add(WideString(kJoinSeparatorArgumentName), FormatArgValue::FromText(LocalizedText::FromPlainString(WideString(u" / "))));
  const LocalizedText notAJoin = LocalizedText::FormatNamed(Pattern(u"<{0}>"), std::move(named));
  const struct {
    const char* what;
    LocalizedText first;
    const char16* shown;
  } cases[] = {
      {"another separator", semicolons, u"1.5; 2.5 / 4.5"},
      {"a named format", notAJoin, u"<3.5> / 4.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GrowableArray<LocalizedText> items;
    items.Add(c.first);
    items.Add(LocalizedText::FromNumber(4.5));
    const LocalizedText joined = LocalizedText::JoinTexts(LocalizedText::FromPlainString(WideString(u" / ")), items);
    EXPECT_EQ(Text(joined.ToString()), std::u16string(c.shown));
    EXPECT_EQ(joined.GetNestingDepth(), c.first.GetNestingDepth() + 1);
  }
}

}  // namespace
}  // namespace keel
