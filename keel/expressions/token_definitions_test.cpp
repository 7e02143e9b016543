// Token readers and the tokenizer: symbols, numbers, unit names, white space and bad text.
#include "keel/expressions/token_definitions.h"
#include "keel/strings/compare_no_case.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/config/config_testing.h"
#include "keel/config/ini_store.h"
#include "keel/expressions/expression_evaluation.h"
#include "keel/expressions/expression_evaluator.h"
#include "keel/expressions/expression_testing.h"
#include "keel/text/culture/culture_manager.h"

namespace keel {
namespace {


// The token types of a text as letters: n number, u number with unit, ( ) + - * / % ^ r (root),
// and A S M D for the leading current-value operators.
std::string Shape(const ExpressionTokenArray& tokens) {
  const struct {
    const ExprTokenTypeId* (*id)();
    char letter;
  } letters[] = {
      {NumberTokenTypeId, 'n'}, {NumberWithUnitTokenTypeId, 'u'}, {GroupOpenTokenTypeId, '('},
      {GroupCloseTokenTypeId, ')'}, {PlusTokenTypeId, '+'}, {MinusTokenTypeId, '-'},
      {MultiplyTokenTypeId, '*'}, {DivideTokenTypeId, '/'}, {ModuloTokenTypeId, '%'},
      {PowerTokenTypeId, '^'}, {SquareRootTokenTypeId, 'r'}, {AddToCurrentTokenTypeId, 'A'},
      {SubtractFromCurrentTokenTypeId, 'S'}, {MultiplyCurrentTokenTypeId, 'M'},
      {DivideCurrentTokenTypeId, 'D'},
  };
  std::string shape;
  for (const ExpressionToken& token : tokens) {
    char letter = '?';
    for (const auto& l : letters) {
      if (token.value.HasType(l.id())) letter = l.letter;
    }
    shape += letter;
  }
  return shape;
}

TEST(TokenizeTextTest, ReadsTheSymbolsOfTheNumericEvaluator) {
  const struct {
    const char16* text;
    const char* shape;
  } cases[] = {
      {u"1+2", "n+n"},
      {u"+=2", "An"},  {u"-=2", "Sn"}, {u"*=2", "Mn"}, {u"/=2", "Dn"},  // never + then =
      {u"(1 - 2) * 3 / 4 % 5 ^ 6", "(n-n)*n/n%n^n"},
      {u"sqrt4", "rn"},
      {u"-1", "-n"},  // the sign is the minus operator, tried before numbers
      {u"", ""},
      {u" \t ", ""},
  };
  const NumericExpressionEvaluator evaluator;
  for (const auto& c : cases) {
    TokenizerResult result = TokenizeText(ExpressionTextSpan(c.text), evaluator.definitions);
    ASSERT_TRUE(result.IsValue()) << NarrowForTest((c.text)) << ": " << NarrowForTest(result.Error());
    EXPECT_EQ(Shape(result.Value()), c.shape) << NarrowForTest((c.text));
  }
}

TEST(TokenizeTextTest, TokensRecordTheirTextAndOffset) {
  const NumericExpressionEvaluator evaluator;
  const char16* text = u"12 + 3.5";
  TokenizerResult result = TokenizeText(ExpressionTextSpan(text), evaluator.definitions);
  ASSERT_TRUE(result.IsValue());
  const ExpressionTokenArray& tokens = result.Value();
  ASSERT_EQ(tokens.Count(), 3);
  EXPECT_EQ(tokens[0].range.start, text);
  EXPECT_EQ(tokens[0].range.end, text + 2);
  EXPECT_EQ(tokens[2].range.tag[0], 0);
  EXPECT_EQ(tokens[2].range.tag[1], 5);
  EXPECT_EQ(*GetIf<NumberToken>(tokens[2].value), 3.5);
}

TEST(TokenizeTextTest, UnreadableTextIsAnErrorNamingItsPosition) {
  const NumericExpressionEvaluator evaluator;
  TokenizerResult result = TokenizeText(ExpressionTextSpan(u"1 + $x"), evaluator.definitions);
  ASSERT_TRUE(result.IsError());
  EXPECT_EQ(NarrowForTest(result.Error()), "Unexpected text at position 5: \"$x\".");
}

// The readers' first units only spare calls: without them (every reader tried at every
// position) both evaluators read every text into the same tokens, or fail with the same error.
TEST(TokenizeTextTest, FirstUnitHintsChangeNoReading) {
  const char16* texts[] = {
      u"1+2",  u"+=2", u"-= 2m", u"*=(3)", u"/=4", u"(1 - 2) * 3 / 4 % 5 ^ 6", u"sqrt4", u"sq",
      u"-1",   u"",    u"1.5m + 20cm * 3",  u"2\u00b0C - 3 km/h", u"1 + $x", u"((2)", u"%%",
      u"+-*/", u"3 +=", u"1,234.5 ft",     u"=",  u"\u00b5m",  u"2 \u00b0",
  };
  const NumericExpressionEvaluator numeric;
  const UnitExpressionEvaluator withUnits(NoUnit);
  for (const ExpressionEvaluator* evaluator : {static_cast<const ExpressionEvaluator*>(&numeric),
                                               static_cast<const ExpressionEvaluator*>(&withUnits)}) {
    ASSERT_EQ(evaluator->definitions.firstUnits.Count(), evaluator->definitions.readers.Count());
    ASSERT_EQ(evaluator->definitions.maskedCount, evaluator->definitions.readers.Count());
    TokenReaderList unhinted = evaluator->definitions;
    unhinted.firstUnits.Clear();
    // The hints one reader at a time, without the sets of readers by first unit.
    TokenReaderList unmasked = evaluator->definitions;
    unmasked.maskedCount = 0;
    for (const char16* text : texts) {
      TokenizerResult plain = TokenizeText(ExpressionTextSpan(text), unhinted);
      for (const TokenReaderList* readers : {&evaluator->definitions, static_cast<const TokenReaderList*>(&unmasked)}) {
        TokenizerResult hinted = TokenizeText(ExpressionTextSpan(text), *readers);
        ASSERT_EQ(hinted.IsValue(), plain.IsValue()) << NarrowForTest(text);
        if (!hinted.IsValue()) {
          EXPECT_EQ(NarrowForTest(hinted.Error()), NarrowForTest(plain.Error()));
          continue;
        }
        EXPECT_EQ(Shape(hinted.Value()), Shape(plain.Value())) << NarrowForTest(text);
        ASSERT_EQ(hinted.Value().Count(), plain.Value().Count());
        for (int32 i = 0; i < hinted.Value().Count(); ++i) {
          EXPECT_EQ(hinted.Value()[i].range.start, plain.Value()[i].range.start);
          EXPECT_EQ(hinted.Value()[i].range.end, plain.Value()[i].range.end);
        }
      }
    }
  }
}

// More readers than the sets of readers by first unit hold, readers without a first unit and
// one whose first unit is not ASCII: at each position the first reader in registration order
// that reads the text there gives the token, with the hints as without them.
TEST(TokenizeTextTest, ManyReadersAreTriedInTheirOrder) {
  constexpr int32 kReaders = TokenReaderList::kMaskedReaders + 8;
  auto unitOf = [](int32 i) -> char16 {
    if (i == 5) return u'\u00b5';
    if (i == 20 || i == kReaders - 1) return u'#';  // read without a first unit
    return i < TokenReaderList::kMaskedReaders ? static_cast<char16>(u'a' + i % 16)
                                               : static_cast<char16>(u'A' + (i - TokenReaderList::kMaskedReaders));
  };
  TokenReaderList readers;
  readers.flags = TokenReaderList::kSkipWhiteSpace;
  for (int32 i = 0; i < kReaders; ++i) {
    const char16 unit = unitOf(i);
    readers.Add(TokenReader([i, unit](ExpressionTokenList& list) -> OptionalErrorText {
                  const char16 literal[2] = {unit, 0};
                  if (const std::optional<TokenTextRange> range = list.MatchText(literal)) {
                    list.AddNewToken<NumberToken>(*range, static_cast<double>(i));
                  }
                  return std::nullopt;
                }),
                unit == u'#' ? char16{0} : unit);
  }
  ASSERT_EQ(readers.maskedCount, TokenReaderList::kMaskedReaders);
  TokenReaderList unhinted = readers;
  unhinted.firstUnits.Clear();
  const struct {
    const char16* text;
    std::vector<double> readerIndices;  // empty: no reader takes the text
  } cases[] = {
      {u"a p b", {0, 15, 1}},  // the earlier of two readers of a unit
      {u"A G B", {32, 38, 33}},
      {u"# \u00b5 f", {20, 5, 21}},
      {u"f#a", {21, 20, 0}},
      {u"A z", {}},
  };
  for (const auto& c : cases) {
    TokenizerResult hinted = TokenizeText(ExpressionTextSpan(c.text), readers);
    TokenizerResult plain = TokenizeText(ExpressionTextSpan(c.text), unhinted);
    ASSERT_EQ(hinted.IsValue(), !c.readerIndices.empty()) << NarrowForTest(c.text);
    ASSERT_EQ(plain.IsValue(), !c.readerIndices.empty()) << NarrowForTest(c.text);
    if (c.readerIndices.empty()) {
      EXPECT_EQ(NarrowForTest(hinted.Error()), NarrowForTest(plain.Error()));
      continue;
    }
    for (const TokenizerResult* result : {&hinted, &plain}) {
      ASSERT_EQ(result->Value().Count(), static_cast<int32>(c.readerIndices.size())) << NarrowForTest(c.text);
      for (int32 i = 0; i < result->Value().Count(); ++i) {
        EXPECT_EQ(*GetIf<NumberToken>(result->Value()[i].value), c.readerIndices[static_cast<size_t>(i)])
            << NarrowForTest(c.text);
      }
    }
  }
}

TEST(TokenizeTextTest, WithoutTheWhiteSpaceFlagSpacesMustBeRead) {
  TokenReaderList readers;
  readers.Add(&ReadNumberToken);
  EXPECT_TRUE(TokenizeText(ExpressionTextSpan(u"12"), readers).IsValue());
  EXPECT_TRUE(TokenizeText(ExpressionTextSpan(u"1 2"), readers).IsError());
  readers.flags = TokenReaderList::kSkipWhiteSpace;
  EXPECT_TRUE(TokenizeText(ExpressionTextSpan(u"1 2"), readers).IsValue());
}

TEST(ReadNumberTest, ReadsInvariantNumbers) {
  const struct {
    const char16* text;
    int32 consumed;  // 0: no number
    double value;
  } cases[] = {
      {u"42", 2, 42.0},        {u"3.25x", 4, 3.25},       {u"1,234,567.5", 11, 1234567.5},
      {u"1,23", 1, 1.0},       {u"1,2345", 1, 1.0},       {u",123", 0, 0.0},
      {u".5", 2, 0.5},         {u"5.", 2, 5.0},           {u".", 0, 0.0},
      {u"-2.5", 4, -2.5},      {u"+7", 2, 7.0},           {u"x1", 0, 0.0},
      {u"0.1", 3, 0.1},        {u"007", 3, 7.0},
  };
  for (const auto& c : cases) {
    const WideString text(c.text);
    const NumberReading reading =
        ReadExpressionNumber(text.Chars(), text.Len(), *GetInvariantExpressionNumberRules());
    if (c.consumed == 0) {
      EXPECT_EQ(reading.status, NumberReadStatus::kNoNumber) << NarrowForTest(text);
      continue;
    }
    EXPECT_EQ(reading.status, NumberReadStatus::kRead) << NarrowForTest(text);
    EXPECT_EQ(reading.consumed, c.consumed) << NarrowForTest(text);
    EXPECT_EQ(reading.value, c.value) << NarrowForTest(text);
  }
}

// Short numbers and long ones take different roads to their value; both must give the double
// nearest to the text, which strtod gives.
TEST(ReadNumberTest, EveryNumberIsTheNearestDouble) {
  const char* const texts[] = {
      "0.1", "0.3", "2.675", "1.005", "0.000000000000001", "123456789012345",
      "12345678901234.5", "999999999999999", "0.999999999999999", "1234567890123456",
      "9007199254740993", "0.1000000000000000055511151231257827", "4.35", "0.0", "00000000000000001.5",
      "1.7976931348623157", "3.14159265358979", "3.141592653589793",
  };
  for (const char* narrow : texts) {
    WideString text;
    text.AppendNarrow(narrow, static_cast<int32>(std::strlen(narrow)));
    const NumberReading reading =
        ReadExpressionNumber(text.Chars(), text.Len(), *GetInvariantExpressionNumberRules());
    ASSERT_EQ(reading.status, NumberReadStatus::kRead) << narrow;
    EXPECT_EQ(reading.value, std::strtod(narrow, nullptr)) << narrow;
    WideString negative(u"-");
    negative.AppendUnits(text.Chars(), text.Len());
    EXPECT_EQ(ReadExpressionNumber(negative.Chars(), negative.Len(), *GetInvariantExpressionNumberRules()).value,
              -std::strtod(narrow, nullptr))
        << narrow;
  }
  // A negative zero keeps its sign on either road.
  const WideString zero(u"-0.0");
  EXPECT_TRUE(std::signbit(ReadExpressionNumber(zero.Chars(), zero.Len(), *GetInvariantExpressionNumberRules()).value));
}

// The length limit counts the number as the converter is given it: a fraction without integer
// digits gains a 0 before its separator, group separators are left out.
TEST(ReadNumberTest, TheLengthLimitCountsTheConvertedText) {
  const ExpressionNumberRules& rules = *GetInvariantExpressionNumberRules();
  auto text = [](const char16* prefix, int32 ones) {
    WideString out(prefix);
    const WideString digits(ones, u'1');
    out.AppendUnits(digits.Chars(), digits.Len());
    return out;
  };
  const struct {
    WideString text;
    NumberReadStatus status;
  } cases[] = {
      {text(u".", kMaxExpressionNumberLength - 2), NumberReadStatus::kRead},
      {text(u".", kMaxExpressionNumberLength - 1), NumberReadStatus::kTooLong},
      {text(u"1.", kMaxExpressionNumberLength - 2), NumberReadStatus::kRead},
      {text(u"1.", kMaxExpressionNumberLength - 1), NumberReadStatus::kTooLong},
      {text(u"-1,111.", kMaxExpressionNumberLength - 7), NumberReadStatus::kRead},
      {text(u"-1,111.", kMaxExpressionNumberLength - 6), NumberReadStatus::kTooLong},
  };
  for (const auto& c : cases) {
    const NumberReading reading = ReadExpressionNumber(c.text.Chars(), c.text.Len(), rules);
    EXPECT_EQ(reading.status, c.status) << c.text.Len();
    EXPECT_EQ(reading.consumed, c.text.Len());
    if (c.status != NumberReadStatus::kRead) continue;
    const double expected = c.text.Chars()[0] == u'.' ? 0.1111 : c.text.Chars()[0] == u'-' ? -1111.1111 : 1.1111;
    EXPECT_NEAR(reading.value, expected, 0.001) << c.text.Len();
  }
}

TEST(ReadNumberTest, TheLongerReadingOfTwoRuleSetsWins) {
  const ExpressionNumberRules comma = {u'-', u'+', u'.', u','};
  const ExpressionNumberRules& invariant = *GetInvariantExpressionNumberRules();
  const struct {
    const char16* text;
    double value;
    int32 consumed;
  } cases[] = {
      {u"1.5", 1.5, 3},      // only the invariant rules read the fraction
      {u"1,5", 1.5, 3},      // only the comma rules do
      {u"1.234,5", 1234.5, 7},
      {u"12", 12.0, 2},      // a tie goes to the first rules
  };
  for (const auto& c : cases) {
    ExpressionTokenList list{ExpressionTextSpan(c.text)};
    const NumberTokenReading reading = ReadLongerNumber(list, comma, invariant);
    ASSERT_TRUE(reading.range.has_value()) << NarrowForTest((c.text));
    EXPECT_EQ(reading.value, c.value) << NarrowForTest((c.text));
    EXPECT_EQ(reading.range->Length(), c.consumed) << NarrowForTest((c.text));
  }
}

TEST(ReadNumberWithUnitTokenTest, TheLongestMatchingUnitNameWins) {
  const struct {
    const char16* text;
    UnitCode unit;
    int32 length;
  } cases[] = {
      {u"2m", units::Metre, 2},        {u"2mm", units::Millimetre, 3},
      {u"2mi", units::Mile, 3},        {u"2min", units::Minute, 4},
      {u"2minutes", units::Minute, 8}, {u"2ms", units::Millisecond, 3},
      {u"2m/s", units::MetrePerSecond, 4}, {u"2", NoUnit, 1},
      {u"2 m", NoUnit, 1},             {u"2\u00b0", units::Degree, 2},
      {u"2\u00b0C", units::Celsius, 3}, {u"2x", NoUnit, 1},
  };
  for (const auto& c : cases) {
    ExpressionTokenList list{ExpressionTextSpan(c.text)};
    EXPECT_FALSE(ReadNumberWithUnitToken(list).has_value());
    ASSERT_EQ(list.Tokens().Count(), 1) << NarrowForTest((c.text));
    const NumberWithUnit* number = GetIf<NumberWithUnitToken>(list.Tokens()[0].value);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->value, 2.0);
    EXPECT_EQ(number->unit, c.unit) << NarrowForTest((c.text));
    EXPECT_EQ(list.Tokens()[0].range.Length(), c.length) << NarrowForTest((c.text));
    EXPECT_EQ(list.Text().cursor, list.Tokens()[0].range.end);
  }
  ExpressionTokenList notANumber{ExpressionTextSpan(u"m2")};
  EXPECT_FALSE(ReadNumberWithUnitToken(notANumber).has_value());
  EXPECT_EQ(notANumber.Tokens().Count(), 0);
}

// Every name of the table, whatever its first character, is read after a number as its own unit.
TEST(ReadNumberWithUnitTokenTest, EveryTableNameIsReadAfterANumber) {
  for (const UnitNameEntry& entry : UnitParseTable) {
    const std::u16string text = u"2" + std::u16string(entry.name);
    ExpressionTokenList list{ExpressionTextSpan(text.c_str())};
    EXPECT_FALSE(ReadNumberWithUnitToken(list).has_value());
    ASSERT_EQ(list.Tokens().Count(), 1) << NarrowForTest(entry.name);
    const NumberWithUnit* number = GetIf<NumberWithUnitToken>(list.Tokens()[0].value);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->unit, entry.unit) << NarrowForTest(entry.name);
    EXPECT_EQ(list.Tokens()[0].range.Length(), static_cast<int32>(text.size())) << NarrowForTest(entry.name);
  }
}

// The unit read after a number is the one a walk over the whole table in order finds: the
// longest name the text begins with, the earlier of two as long. Texts are each name, its
// first one or two characters, and the name followed by more text.
TEST(ReadNumberWithUnitTokenTest, TheUnitIsTheOneAWalkOverTheTableFinds) {
  std::vector<std::u16string> suffixes;
  for (const UnitNameEntry& entry : UnitParseTable) {
    const std::u16string name(entry.name);
    for (const char16_t* after : {u"", u" ", u"s", u"x", u"/s", u"C"}) suffixes.push_back(name + after);
    suffixes.push_back(name.substr(0, 1));
    suffixes.push_back(name.substr(0, 2) + u"#");
  }
  for (const std::u16string& suffix : suffixes) {
    UnitCode expected = NoUnit;
    size_t expectedLength = 0;
    for (const UnitNameEntry& entry : UnitParseTable) {
      const std::u16string name(entry.name);
      if (name.size() > expectedLength && suffix.compare(0, name.size(), name) == 0) {
        expected = entry.unit;
        expectedLength = name.size();
      }
    }
    const std::u16string text = u"2" + suffix;
    ExpressionTokenList list{ExpressionTextSpan(text.c_str())};
    EXPECT_FALSE(ReadNumberWithUnitToken(list).has_value());
    ASSERT_EQ(list.Tokens().Count(), 1) << NarrowForTest(text.c_str());
    const NumberWithUnit* number = GetIf<NumberWithUnitToken>(list.Tokens()[0].value);
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->unit, expected) << NarrowForTest(text.c_str());
    EXPECT_EQ(list.Tokens()[0].range.Length(), static_cast<int32>(1 + expectedLength)) << NarrowForTest(text.c_str());
  }
}

TEST(UnitParseTableTest, NamesAreDistinctAndNameRealUnits) {
  for (int32 i = 0; i < kUnitParseTableSize; ++i) {
    EXPECT_LT(UnitParseTable[i].unit, kUnitCodeCount);
    for (int32 j = 0; j < i; ++j) {
      EXPECT_FALSE(WideString::Equals(WideString(UnitParseTable[i].name),
                                      WideString(UnitParseTable[j].name), false))
          << NarrowForTest((UnitParseTable[i].name));
    }
  }
}

// Whole names are found without case, the first entry in table order winning where two differ
// only in case; no name, an empty one and a prefix of a name find nothing.
TEST(UnitFromNameTest, FindsWholeNamesWithoutCaseInTableOrder) {
  for (int32 i = 0; i < kUnitParseTableSize; ++i) {
    std::u16string upper(UnitParseTable[i].name);
    for (char16& unit : upper) {
      if (unit >= u'a' && unit <= u'z') unit = static_cast<char16>(unit - u'a' + u'A');
    }
    int32 first = 0;
    while (StringCompareNoCase(UnitParseTable[first].name, upper.c_str()) != 0) ++first;
    const UnitNameLookup found = UnitFromName(upper.c_str());
    EXPECT_TRUE(found.found) << NarrowForTest(UnitParseTable[i].name);
    EXPECT_EQ(found.unit, UnitParseTable[first].unit) << NarrowForTest(UnitParseTable[i].name);
  }
  EXPECT_FALSE(UnitFromName(nullptr).found);
  EXPECT_FALSE(UnitFromName(u"").found);
  EXPECT_FALSE(UnitFromName(u"no such unit").found);
  EXPECT_EQ(UnitFromName(u"no such unit").unit, NoUnit);
}

// The configured rules follow the main configuration file's setting and the current format
// culture: a culture with a decimal comma, added here, is read when the setting is on.
class CultureNumberRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousStore_ = GlobalConfigStore;
    previousName_ = GlobalIniFileNames[0];
    GlobalConfigStore = &store_;
    GlobalIniFileNames[0] = file_;
    CultureManager* manager = CultureManager::Get();
    previousCulture_ = manager->GetFormatCulture()->GetName();
    TableCultureData data;
    data.name = u"xx-ExpressionComma";
    data.decimalRules = *GetInvariantNumberFormattingRules();
    data.decimalRules.groupingSeparator = u'.';
    data.decimalRules.decimalSeparator = u',';
    data.decimalRules.minusSignText = u"\u2212";
    CountedRef<Culture> culture =
        Culture::MakeShared(std::make_unique<TableCultureProfile>(std::move(data)));
    manager->AddCultureFromSource(CountedRef<CultureSource, RefMode::kSingleThreaded>::Own(
        new CultureHoldingSource(std::move(culture))));
    ASSERT_TRUE(manager->SetFormatCulture(WideString(u"xx-ExpressionComma")));
  }
  void TearDown() override {
    CultureManager::Get()->SetFormatCulture(previousCulture_);
    GlobalConfigStore = previousStore_;
    GlobalIniFileNames[0] = previousName_;
  }
  void UseSetting(const char16* text) { store_.AddDocument(file_, CombinedDocument(text)); }

  IniStore store_{1};
  const WideString file_{u"/nowhere/ExpressionRules.ini"};
  IniStore* previousStore_ = nullptr;
  WideString previousName_;
  WideString previousCulture_;
};

TEST_F(CultureNumberRulesTest, TheSettingChoosesTheCulturesSeparators) {
  const struct {
    const char16* setting;
    const char16* text;
    double value;  // of the numeric evaluator
  } cases[] = {
      {u"", u"1,5 + 1", 0},  // no setting: "1,5" is no number of the invariant rules
      {u"[Expressions]\nUseCultureNumberRules=false\n", u"1,5 + 1", 0},
      {u"[Expressions]\nUseCultureNumberRules=true\n", u"1,5 + 1", 2.5},
      {u"[Expressions]\nUseCultureNumberRules=true\n", u"1.5 + 1", 2.5},  // the invariant form too
      {u"[Expressions]\nUseCultureNumberRules=true\n", u"1.500 * 2", 3000},  // a tie: the culture's
      {u"[Expressions]\nUseCultureNumberRules=true\n", u"\u22122,5", -2.5},
  };
  const NumericExpressionEvaluator evaluator;
  for (const auto& c : cases) {
    UseSetting(c.setting);
    const NumberOrError result = EvaluateNumberExpression(evaluator, c.text, 0.0);
    if (c.value == 0) {
      EXPECT_TRUE(result.IsError()) << NarrowForTest(c.text);
      continue;
    }
    ASSERT_TRUE(result.IsValue()) << NarrowForTest(c.text) << ": " << NarrowForTest(result.Error());
    EXPECT_EQ(result.Value(), c.value) << NarrowForTest(c.text);
  }
  UseSetting(u"[Expressions]\nUseCultureNumberRules=true\n");
  const NumberWithUnitOrError withUnit = EvaluateWithUnits(u"1,5m + 50cm", NoUnit, nullptr);
  ASSERT_TRUE(withUnit.IsValue()) << NarrowForTest(withUnit.Error());
  EXPECT_DOUBLE_EQ(withUnit.Value().value, 2.0);
}

TEST(ExpressionTokenListTest, ReaderOperationsLookWithoutMoving) {
  ExpressionTokenList list{ExpressionTextSpan(u"abc")};
  ASSERT_TRUE(list.MatchText(u"ab").has_value());
  EXPECT_FALSE(list.MatchText(u"abcd").has_value());
  EXPECT_FALSE(list.TakeChars(4).has_value());
  const std::optional<TokenTextRange> a = list.ConsumeChar(u'a', nullptr);
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(list.ConsumeChar(u'b', &*a).has_value());
  const std::optional<TokenTextRange> all = list.ConsumeWhile(
      [](char16 c) { return c == u'c' ? ExpressionTokenList::kStopBeforeChar : ExpressionTokenList::kAcceptChar; },
      nullptr);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->Length(), 2);
  TokenTextRange range = *a;
  EXPECT_EQ(list.ConsumeAnyChar(range), std::optional<char16>(u'b'));
  EXPECT_EQ(range.Length(), 2);
  EXPECT_EQ(list.Text().cursor, list.Text().begin);

  // A range that ends exactly at the end is taken; one reaching outside the text is reported
  // and refused: no token, the cursor where it was.
  EXPECT_TRUE(list.AddToken(*list.TakeChars(3), MakeTokenValue<PlusToken>()));
  EXPECT_EQ(list.Text().cursor, list.Text().end);
  ScopedCheckThrows checks;
  const char16* begin = list.Text().begin;
  const char16* end = list.Text().end;
  const TokenTextRange outside[] = {
      {begin, end + 1, {0, 0}},      // past the end
      {begin - 1, begin + 1, {0, 0}},  // before the start
      {begin + 2, begin + 1, {0, 2}},  // ends before it starts
  };
  for (const TokenTextRange& range : outside) {
    KeyedCallable value = MakeTokenValue<PlusToken>();
    EXPECT_FALSE(list.AddToken(range, std::move(value)));
    EXPECT_FALSE(list.AddNewToken<NumberToken>(range, 1.0));  // the same check, a value made in place
  }
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 6);
  EXPECT_EQ(list.Tokens().Count(), 1);
  EXPECT_EQ(list.Text().cursor, list.Text().end);
}

// A token made in place holds its payload and range as one moved in does.
TEST(ExpressionTokenListTest, TokensMadeInPlaceHoldTheirPayloadAndRange) {
  ExpressionTokenList list{ExpressionTextSpan(u"12m")};
  const TokenTextRange first = *list.TakeChars(2);
  ASSERT_TRUE(list.AddNewToken<NumberWithUnitToken>(first, NumberWithUnit{12.0, units::Metre}));
  EXPECT_EQ(list.Text().cursor, first.end);
  const TokenTextRange second = *list.TakeChars(1);
  ASSERT_TRUE(list.AddNewToken<MultiplyToken>(second));
  ASSERT_EQ(list.Tokens().Count(), 2);
  const NumberWithUnit* number = GetIf<NumberWithUnitToken>(list.Tokens()[0].value);
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->value, 12.0);
  EXPECT_EQ(number->unit, units::Metre);
  EXPECT_EQ(list.Tokens()[0].range.start, first.start);
  EXPECT_EQ(list.Tokens()[0].range.end, first.end);
  EXPECT_TRUE(list.Tokens()[1].value.HasType(MultiplyTokenTypeId()));
  EXPECT_EQ(list.Tokens()[1].range.tag[1], 2);
  EXPECT_EQ(list.Text().cursor, list.Text().end);
}

TEST(InsertTokenTest, InsertsAtTheFrontAndAtTheEnd) {
  ExpressionTokenArray tokens;
  const TokenTextRange range = {nullptr, nullptr, {0, 0}};
  InsertToken(tokens, ExpressionToken{MakeTokenValue<NumberToken>(1.0), range}, 0);
  InsertToken(tokens, ExpressionToken{MakeTokenValue<NumberToken>(0.0), range}, 0);
  InsertToken(tokens, ExpressionToken{MakeTokenValue<NumberToken>(2.0), range}, 2);
  ASSERT_EQ(tokens.Count(), 3);
  for (int32 i = 0; i < 3; ++i) EXPECT_EQ(*GetIf<NumberToken>(tokens[i].value), double(i));
  ScopedCheckThrows checks;
  EXPECT_THROW(InsertToken(tokens, std::move(tokens[1]), 0), CheckFailedError);
}

}  // namespace
}  // namespace keel
