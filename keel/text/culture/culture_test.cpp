/*
 * Tests cultures and the configured replacements in their labels. Each culture test builds a fresh
 * culture from the invariant profile, a table of data or a mirror of another culture, then reads
 * its names, labels, number rules or plural categories. The helpers Number and TestData shorten
 * this by formatting one value and filling one culture table. The replacement tests build their
 * own rule lists, so they do not touch the list shared by the process. Only the localized label
 * test changes a shared display string, and it puts the source text back before it ends.
 */
#include "keel/text/culture/culture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/config/config_testing.h"
#include "keel/config/ini_store.h"
#include "keel/strings/text_testing.h"
#include "keel/text/culture/culture_constants.h"
#include "keel/text/culture/culture_text_replacements.h"
#include "keel/text/localization/localization_service.h"

namespace keel {
namespace {

std::u16string Number(const NumberFormattingRules& rules, double value) {
  WideString out;
  FormatDoubleWithRules(value, rules, rules.defaultSettings, out);
  return Text(out);
}

// All three rule sets start as copies of the invariant ones. A test that changes decimalRules
// afterwards therefore leaves the percent and currency rules as they were.
TableCultureData TestData(const char16* name, const char16* language, const char16* ownLabel) {
  TableCultureData data;
  data.name = name;
  data.languageCode = language;
  data.ownLabel = ownLabel;
  data.decimalRules = *GetInvariantNumberFormattingRules();
  data.percentRules = data.decimalRules;
  data.currencyRules = data.decimalRules;
  data.currencyRules.positivePrefix = CurrencyPlaceholder();
  // U+00A4 is the currency sign. With it on both sides of the number, a test can tell that the
  // code is filled into the suffix as well as the prefix.
  data.currencyRules.positiveSuffix = u" (\u00A4)";
  return data;
}

TEST(CultureTest, InvariantCulture) {
  const CountedRef<Culture> invariant = MakeInvariantCulture();
  EXPECT_TRUE(invariant->GetName().IsEmpty());
  EXPECT_EQ(invariant->GetLcid(), 1033);
  EXPECT_EQ(invariant->GetSecondaryId(), 1033);
  EXPECT_EQ(invariant->GetOwnLabel().Len(), 38);
  EXPECT_EQ(Text(invariant->GetOwnLanguageLabel()), u"Invariant Language");
  EXPECT_EQ(Text(invariant->GetOwnRegionLabel()), u"Invariant Country");
  const GrowableArray<WideString> chain = invariant->GetNameChain();
  ASSERT_EQ(chain.Count(), 1);
  // The chain of the invariant culture ends with its language code although the culture's own name
  // is empty.
  EXPECT_EQ(Text(chain[0]), Text(invariant->GetLanguageCode()));
  EXPECT_EQ(invariant->GetLanguageCode().Len(), 2);
  EXPECT_EQ(invariant->GetLanguageCodeA3().Len(), 3);

  EXPECT_EQ(Number(*invariant->GetDecimalFormattingRules(), -1234.5), u"-1,234.5");
  EXPECT_EQ(Number(*invariant->GetPercentFormattingRules(), 12.5), u"12.5%");
  const NumberFormattingRules* placeholder = invariant->GetCurrencyFormattingRules(WideString());
  // An empty currency code leaves the placeholder in the prefix, while a real code such as USD
  // takes its place.
  EXPECT_EQ(Text(placeholder->positivePrefix), Text(CurrencyPlaceholder()));
  const NumberFormattingRules* usd = invariant->GetCurrencyFormattingRules(WideString(u"USD"));
  EXPECT_EQ(Number(*usd, 12.5), u"USD12.5");
  // The minus sign goes before the currency code, not between the code and the digits.
  EXPECT_EQ(Number(*usd, -12.5), u"-USD12.5");
  // The same code in another case is the same rules object, keeping the first spelling.
  EXPECT_EQ(invariant->GetCurrencyFormattingRules(WideString(u"usd")), usd);
  EXPECT_NE(invariant->GetCurrencyFormattingRules(WideString(u"EUR")), usd);
}

TEST(CultureTest, TheInvariantLabelFollowsTheTextRegisteredForItsKey) {
  const CountedRef<Culture> invariant = MakeInvariantCulture();
  const std::u16string label = Text(invariant->GetLocalizedLabel());
  EXPECT_EQ(label.size(), 38u);
  const WideString source(label.c_str());
  // This is the display string the culture's label is tied to by namespace and key, so publishing
  // a new text on it acts on the label without touching the culture object.
  const CountedRef<DisplayString> shown = GetLocalizationService()->FindOrAddDisplayString(
      PooledTextKey(kCultureLabelNamespace), PooledTextKey(kInvariantCultureLabelKey), &source);
  auto publish = [&](const char16* text) {
    // Publishing is done under the writer lock, which is released when the lambda returns and so
    // is no longer held when RefreshLabels runs.
    const std::lock_guard<std::mutex> writer(shown->WriterLock());
    shown->Publish(WideString(text));
  };
  publish(u"Sprachneutral");  // as a loaded translation would
  invariant->RefreshLabels(nullptr, 0, false);
  EXPECT_EQ(Text(invariant->GetLocalizedLabel()), u"Sprachneutral");
  // The other labels are not localized.
  EXPECT_EQ(Text(invariant->GetOwnLabel()), label);
  // The display string stays registered after the test, so its source text is put back for
  // whatever runs later in the same process.
  publish(source.Chars());
  invariant->RefreshLabels(nullptr, 0, false);
  EXPECT_EQ(Text(invariant->GetLocalizedLabel()), label);
}

TEST(CultureTest, CurrencyRulesAreBuiltOnceUnderRacingThreads) {
  const CountedRef<Culture> culture = MakeInvariantCulture();
  const NumberFormattingRules* seen[8] = {};
  std::thread threads[8];
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop goes on changing i while the threads run.
    // Each thread writes only its own element of seen, and the array is read after the joins.
    threads[i] = std::thread([&, i] {
      for (int round = 0; round < 200; ++round) {
        // Even rounds ask for jpy and odd rounds for JPY, so threads race to create the entry
        // under both spellings. All of them must end up with one rules object.
        seen[i] = culture->GetCurrencyFormattingRules(WideString(round % 2 ? u"JPY" : u"jpy"));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const NumberFormattingRules* rules : seen) EXPECT_EQ(rules, seen[0]);
}

TEST(CultureTest, OwnLabelPartsAndNameChains) {
  struct Case {
    const char16* ownLabel;
    const char16* language;
    const char16* region;
  };
  // A label without parentheses serves as both language and region. In the last case the closing
  // parenthesis stands before the opening one, so the text before " (" is the language and the
  // region is empty.
  const Case cases[] = {
      {u"Deutsch (Deutschland)", u"Deutsch", u"Deutschland"},
      {u"Deutsch", u"Deutsch", u"Deutsch"},
      {u"(Region)", u"", u"Region"},
      {u"A) x (B", u"A) x", u""},
  };
  for (const Case& c : cases) {
    TableCultureProfile profile(TestData(u"de", u"de", c.ownLabel));
    EXPECT_EQ(Text(profile.GetOwnLanguageLabel()), c.language);
    EXPECT_EQ(Text(profile.GetOwnRegionLabel()), c.region);
  }

  // Joins the chain with a space after each name, which is why the expected strings end in a
  // space.
  auto chain = [](const char16* l, const char16* s, const char16* r) {
    std::u16string joined;
    for (const WideString& name : BuildCultureNameChain(WideString(l), WideString(s), WideString(r))) {
      joined += Text(name) + u" ";
    }
    return joined;
  };
  // The most specific name comes first, and dropping the script is tried before dropping the
  // region: sr-RS precedes sr-Latn.
  EXPECT_EQ(chain(u"sr", u"Latn", u"RS"), u"sr-Latn-RS sr-RS sr-Latn sr ");
  EXPECT_EQ(chain(u"de", u"", u"AT"), u"de-AT de ");
  EXPECT_EQ(chain(u"zh", u"Hant", u""), u"zh-Hant zh ");
  EXPECT_EQ(chain(u"fr", u"", u""), u"fr ");
}

TEST(CultureTest, PluralCategories) {
  const CountedRef<Culture> culture = MakeInvariantCulture();
  using C = PluralCategory;
  struct Case {
    double value;
    C cardinal;
    C ordinal;
  };
  // Ordinals follow the last digit except for 11 to 13, so 21 is kOne but 11 and 111 are kOther.
  // Fractions are cut off (1.9 counts as 1), the sign is ignored, and 1.0e30, which no 64-bit
  // integer can hold, still gets an answer.
  const Case cases[] = {
      {0, C::kOther, C::kOther}, {1, C::kOne, C::kOne},       {2, C::kOther, C::kTwo},
      {3, C::kOther, C::kFew},   {4, C::kOther, C::kOther},   {11, C::kOther, C::kOther},
      {12, C::kOther, C::kOther}, {13, C::kOther, C::kOther}, {21, C::kOther, C::kOne},
      {22, C::kOther, C::kTwo},  {23, C::kOther, C::kFew},    {101, C::kOther, C::kOne},
      {111, C::kOther, C::kOther}, {1.9, C::kOne, C::kOne},   {-1, C::kOne, C::kOne},
      {1.0e30, C::kOther, C::kOther},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(culture->GetPluralCategory(c.value, PluralKind::kCardinal), c.cardinal) << c.value;
    EXPECT_EQ(culture->GetPluralCategory(c.value, PluralKind::kOrdinal), c.ordinal) << c.value;
  }
  EXPECT_EQ(culture->GetPluralCategory(int64(-1), PluralKind::kCardinal), C::kOne);
  // This is the largest unsigned value. Read as signed it would be -1 and give kOne, so kOther
  // shows that it stays unsigned.
  EXPECT_EQ(culture->GetPluralCategory(uint64(~0ull), PluralKind::kCardinal), C::kOther);
  EXPECT_EQ(culture->GetPluralCategory(-0.0f, PluralKind::kCardinal), C::kOther);
  EXPECT_EQ(culture->GetPluralCategory(std::nan(""), PluralKind::kOrdinal), C::kOther);
  EXPECT_EQ(culture->GetProfile().GetPluralCategoryOfInt(23, PluralKind::kOrdinal), C::kFew);
  EXPECT_EQ(culture->GetValidPluralCategories(PluralKind::kCardinal).Count(), 2);
  EXPECT_EQ(culture->GetValidPluralCategories(PluralKind::kOrdinal).Count(), 4);

  ScopedCheckThrows checks;
  // The profile itself refuses a negative value, while the same -1 passed to the culture above
  // gives kOne. Callers that go straight to the profile must remove the sign first.
  EXPECT_THROW(culture->GetProfile().GetPluralCategory(-1.0, PluralKind::kCardinal),
               CheckFailedError);
  EXPECT_THROW(culture->GetPluralCategory(1.0, PluralKind(7)), CheckFailedError);
  EXPECT_THROW(culture->GetValidPluralCategories(PluralKind(2)), CheckFailedError);
  EXPECT_THROW(Culture::MakeShared(nullptr), CheckFailedError);
}

TEST(CultureTest, MirroredProfileCopiesRulesAndAsksTheSourceForStrings) {
  TableCultureData data = TestData(u"de-DE", u"de", u"Deutsch (Deutschland)");
  data.lcid = 1031;
  // Only the decimal rules become German here; the currency rules keep the invariant separators
  // copied in TestData.
  data.decimalRules.decimalSeparator = u',';
  data.decimalRules.groupingSeparator = u'.';
  const CountedRef<Culture> german =
      Culture::MakeShared(std::make_unique<TableCultureProfile>(std::move(data)));
  const CountedRef<Culture> mirror = Culture::MakeShared(std::make_unique<MirroredCultureProfile>(
      CountedRef<CultureSource, RefMode::kSingleThreaded>::Own(new CultureHoldingSource(german))));
  EXPECT_EQ(Text(mirror->GetName()), u"de-DE");
  EXPECT_EQ(mirror->GetLcid(), 1031);
  EXPECT_EQ(Text(mirror->GetOwnRegionLabel()), u"Deutschland");
  EXPECT_EQ(Number(*mirror->GetDecimalFormattingRules(), 1234.5), u"1.234,5");
  // Both placeholders of the source's currency rules are replaced by the code, giving EUR before
  // the number and (EUR) after it.
  EXPECT_EQ(Number(*mirror->GetCurrencyFormattingRules(WideString(u"EUR")), 3), u"EUR3 (EUR)");
}

TEST(CultureTextReplacementTest, RulesOrderedByCultureNameAndMatched) {
  GrowableArray<WideString> entries;
  // The entries with one and four parts are ignored, which leaves four rules. Sorted by name
  // length they are sr-Latn (7), sr (2) and then the two without a name in reading order.
  for (const char16* entry : {u"Serbian|Srpski", u"sr|Serbian|sr-rule", u"sr-Latn|Serbian|latn-rule",
                              u"only-one-part", u"a|b|c|d", u"||Old|New"}) {
    entries.Add(WideString(entry));
  }
  CultureTextReplacementList list;
  list.AddEntries(entries);
  ASSERT_EQ(list.Rules().Count(), 4);
  EXPECT_EQ(Text(list.Rules()[0].cultureName), u"sr-Latn");
  EXPECT_EQ(Text(list.Rules()[1].cultureName), u"sr");
  EXPECT_TRUE(list.Rules()[2].cultureName.IsEmpty());
  EXPECT_EQ(Text(list.Rules()[3].from), u"Old");  // empty parts dropped: two parts remain

  struct Case {
    std::vector<const char16*> names;
    const char16* text;
    const char16* expected;
  };
  // In the first case the sr-Latn rule rewrites the word before the sr rule and the unnamed rule
  // can find it. The second case matches the name in another case, and the last shows that the
  // text itself must match in case.
  const Case cases[] = {
      {{u"sr-Latn", u"sr"}, u"Serbian", u"latn-rule"},
      {{u"SR"}, u"Serbian", u"sr-rule"},
      {{}, u"Serbian Old", u"Srpski New"},
      {{u"de"}, u"serbian", u"serbian"},
  };
  for (const Case& c : cases) {
    GrowableArray<WideString> names;
    for (const char16* n : c.names) names.Add(WideString(n));
    WideString text(c.text);
    list.Apply(names.Data(), names.Count(), text);
    EXPECT_EQ(Text(text), c.expected);
  }
}

TEST(CultureTextReplacementTest, EntriesComeFromThreeFilesTheSecondInHostModeOnly) {
  IniStore store(1);
  store.fileOperationsDisabled = 1;
  store.AddDocument(WideString(u"Main"), CombinedDocument(u"[Culture]\r\nLabelReplacements=A|a\r\n"));
  store.AddDocument(WideString(u"App"), CombinedDocument(u"[Culture]\r\nLabelReplacements=B|b\r\n"));
  store.AddDocument(WideString(u"Cultures"),
                    CombinedDocument(u"[Culture]\r\nLabelReplacements=de|C|c\r\n"));
  // A and C are replaced in both rounds, C because the name de is passed. B changes only when the
  // second document is read.
  for (bool hostMode : {false, true}) {
    CultureTextReplacementList list;
    list.LoadFromStore(store, WideString(u"Main"), WideString(u"App"), WideString(u"Cultures"),
                       hostMode);
    const WideString de(u"de");
    WideString text(u"ABC");
    list.Apply(&de, 1, text);
    EXPECT_EQ(Text(text), hostMode ? u"abc" : u"aBc");
  }
}

}  // namespace
}  // namespace keel
