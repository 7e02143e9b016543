// Run-time localization entries: the merge into a load's tables, the runtime provider's entries
// and culture counts, and registration with the service.
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "keel/base/check_testing.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/localization/runtime_localization_provider.h"
#include "keel/text/values/localization_entry_info.h"

namespace keel {
namespace {

// These tests run the merge of run-time entries first on its own, with hand-made culture chains
// and empty tables, then through the runtime provider, and last through the service that owns such
// a provider. Results are read back by identity and reduced to text and priority, where "no entry"
// is a result of its own. The expected numbers start from the negated provider priority, -1000,
// and the smaller number wins. The text tracking mode is shared state outside the provider, so a
// test that changes it has to restore it.
GrowableArray<WideString> Chain(std::initializer_list<const char16*> names) {
  GrowableArray<WideString> chain;
  for (const char16* name : names) chain.Add(WideString(name));
  return chain;
}

// Equality covers the priority as well as the text, because a merge can pick the right text and
// still rank it wrongly against other providers.
struct Found {
  std::u16string text;
  int32 priority;
  friend bool operator==(const Found& a, const Found& b) { return a.text == b.text && a.priority == b.priority; }
};

// Builds the key with the same LocalizationEntryIdentity that the merge uses, so both agree on how
// an empty namespace is keyed. An absent entry gives nullopt, which keeps it apart from an entry
// whose text is empty.
std::optional<Found> Lookup(const LocalizationEntryTable& table, const LocalizationEntryFields& entry) {
  const LocalizationEntry* found = table.Find(LocalizationEntryIdentity(entry));
  if (found == nullptr) return std::nullopt;
  return Found{std::u16string(found->text.Chars()), found->priority};
}

// Sets the tracking mode for one scope and puts the former mode back on destruction, also when a
// failed ASSERT leaves the test early. Without that, later Application merges would take the
// native text.
class ScopedTrackingMode {
 public:
  // The initializer reads the old mode before the body sets the new one; the other way round the
  // destructor would restore the test's own mode.
  explicit ScopedTrackingMode(uint8 mode) : previous_(GetTextIdentityTrackingMode()) {
    SetTextIdentityTrackingMode(mode);
  }
  ~ScopedTrackingMode() { SetTextIdentityTrackingMode(previous_); }

 private:
  uint8 previous_;
};

// An entry "Menu"/"Open", source "Open", native culture en, translated to de and fr.
LocalizationEntryInfo Translated(LocalizationCategory category) {
  // Each culture gets a different text, so the text found in a table tells which branch of the
  // merge supplied it.
  LocalizationEntryInfo entry(category, WideString(u"Menu"), WideString(u"Open"), WideString(u"Open"),
                              WideString(u"en"));
  entry.AddLocalizedString(WideString(u"de"), WideString(u"\u00D6ffnen"));
  entry.AddLocalizedString(WideString(u"fr"), WideString(u"Ouvrir"));
  return entry;
}

// Each case gives one entry, one set of flags and one chain, and states what both tables must hold
// afterwards. Checking both catches a text that lands in the wrong table.
TEST(MergeLocalizationEntriesTest, TableOfCases) {
  constexpr uint8 kNative = kLocalizationLoadNative;
  constexpr uint8 kApp = kLocalizationLoadApplication;
  constexpr uint8 kCore = kLocalizationLoadCore;
  constexpr uint8 kForce = kLocalizationLoadForceLocalizedApplication;
  // -1000. A text from the chain's second culture is expected at kBase + 1, which is -999 and
  // therefore weaker.
  constexpr int32 kBase = -RuntimeLocalizationProvider::kPriority;
  using Expect = std::optional<Found>;
  struct Case {
    const char* what;
    LocalizationCategory category;
    bool translationsOnly;
    bool dropFrench;
    uint8 flags;
    // Cultures in order of preference; the index of the one that supplies the text is added to the
    // priority.
    std::vector<const char16*> chain;
    // Zero means that texts do not track their identities; a non-zero mode sends Application
    // entries to their native text unless the force flag is set.
    uint8 tracking;
    // nullopt here and in localized means that the merge must add nothing to that table.
    Expect native;
    Expect localized;
  };
  // In the second case French is dropped, so {fr, de} finds German at index 1 and gives -1000 + 1
  // = -999. With {en-GB, EN} the native culture matches at index 1, yet the source string still
  // gets -1000, because only a translation is ranked by its index.
  const Case cases[] = {
      {"first culture of the chain", LocalizationCategory::kCore, false, false, kNative | kCore, {u"fr", u"de"}, 0,
       Found{u"Open", kBase}, Found{u"Ouvrir", kBase}},
      {"only the second culture translates", LocalizationCategory::kCore, false, true, kCore, {u"fr", u"de"}, 0,
       std::nullopt, Found{u"\u00D6ffnen", kBase + 1}},
      {"no translation: the source ranks with the first culture", LocalizationCategory::kCore, false, false,
       kCore, {u"it"}, 0, std::nullopt, Found{u"Open", kBase}},
      {"translations only, none for the chain", LocalizationCategory::kCore, true, false, kNative | kCore,
       {u"it"}, 0, std::nullopt, std::nullopt},
      {"native culture in the chain: no native entry", LocalizationCategory::kCore, false, false,
       kNative | kCore, {u"en-GB", u"EN"}, 0, std::nullopt, Found{u"Open", kBase}},
      {"Tools with Native and Application: the native pass only", LocalizationCategory::kTools, false, false,
       kNative | kApp, {u"de"}, 0, Found{u"Open", kBase}, std::nullopt},
      {"Application while tracking: the native text", LocalizationCategory::kApplication, false, false, kApp,
       {u"de"}, 1, std::nullopt, Found{u"Open", kBase}},
      {"Application while tracking, forced: the translation", LocalizationCategory::kApplication, false, false,
       kForce, {u"de"}, 1, std::nullopt, Found{u"\u00D6ffnen", kBase}},
      {"Application not asked for", LocalizationCategory::kApplication, false, false, kCore, {u"de"}, 0,
       std::nullopt, std::nullopt},
  };
  RuntimeLocalizationProvider provider;
  for (const Case& c : cases) {
    // A new entry for each case, since the next lines change it.
    LocalizationEntryInfo entry = Translated(c.category);
    entry.SetTranslationsOnly(c.translationsOnly);
    // The entry stores "fr"; removing "FR" relies on culture names being matched without regard to
    // case.
    if (c.dropFrench) entry.RemoveLocalizedString(WideString(u"FR"));
    GrowableArray<WideString> chain;
    for (const char16* name : c.chain) chain.Add(WideString(name));
    // Lives for one pass of the loop, so the mode is restored before the next case sets its own.
    ScopedTrackingMode tracking(c.tracking);
    // Both tables start empty, so an entry from an earlier case cannot satisfy or spoil this one.
    LocalizationEntryTable native;
    LocalizationEntryTable localized;
    MergeLocalizationEntries(provider, entry, c.flags, chain, native, localized);
    EXPECT_EQ(Lookup(native, entry), c.native) << c.what;
    EXPECT_EQ(Lookup(localized, entry), c.localized) << c.what;
  }
}

TEST(MergeLocalizationEntriesTest, NativeCultureFallsBackAndTheNativeTranslationIsTheNativeText) {
  RuntimeLocalizationProvider provider;
  // Tools has no native culture of its own: the fallback culture.
  LocalizationEntryInfo tools(LocalizationCategory::kTools, WideString(), WideString(u"Key"), WideString(u"Source"));
  // The merge asks for this name rather than the raw native culture, which is empty here; an empty
  // result would fail its check.
  EXPECT_EQ(std::u16string(tools.GetSourceNameOrDefault().Chars()), u"en");
  // A translation for the native culture is the native text.
  LocalizationEntryInfo entry(LocalizationCategory::kCore, WideString(u"Menu"), WideString(u"Open"),
                              WideString(u"Open"), WideString(u"de"));
  entry.AddLocalizedString(WideString(u"De"), WideString(u"\u00D6ffnen"));
  // This holds back the source string but not a translation, so the German text still reaches the
  // native table while the source does not reach the localized one.
  entry.SetTranslationsOnly(true);
  LocalizationEntryTable native;
  LocalizationEntryTable localized;
  // The chain has to leave out German, or the native pass would be skipped. French has no
  // translation, so the localized table stays empty.
  MergeLocalizationEntries(provider, entry, kLocalizationLoadNative | kLocalizationLoadCore, Chain({u"fr"}),
                           native, localized);
  EXPECT_EQ(Lookup(native, entry), (Found{u"\u00D6ffnen", -1000}));
  EXPECT_FALSE(Lookup(localized, entry).has_value());
}

// The index added to the priority makes a provider's fallback culture yield to a better match from
// elsewhere, even when both providers have the same priority.
TEST(MergeLocalizationEntriesTest, ASecondCultureLosesToAnotherProvidersFirstCulture) {
  RuntimeLocalizationProvider provider;
  LocalizationEntryInfo entry = Translated(LocalizationCategory::kCore);
  // Leaves German as the one translation that the chain {fr, de} can find.
  entry.RemoveLocalizedString(WideString(u"fr"));
  LocalizationEntryTable native;
  LocalizationEntryTable localized;
  const TextIdentity identity = LocalizationEntryIdentity(entry);
  // Another provider of the same priority with a first-culture text.
  AddLocalizationEntry(localized, identity.textNamespace, identity.key, WideString(u"Open"),
                       WideString(u"Ouvrir (other)"), -1000, PooledTextKey());
  // The merge offers the German text at -1000 + 1 = -999; the entry already there has -1000 and
  // stays.
  MergeLocalizationEntries(provider, entry, kLocalizationLoadCore, Chain({u"fr", u"de"}), native, localized);
  EXPECT_EQ(Lookup(localized, entry), (Found{u"Ouvrir (other)", -1000}));
}

// Follows one identity through a first registration and a replacement, checking that the counts
// describe what is stored now and not what was stored once.
TEST(RuntimeLocalizationProviderTest, CountsFollowTheStoredEntries) {
  RuntimeLocalizationProvider provider;
  constexpr LocalizationCategory kCore = LocalizationCategory::kCore;
  WideString name;
  // With nothing counted there is no native culture to report, and the call says so instead of
  // giving a default.
  EXPECT_FALSE(provider.GetNativeCultureName(kCore, &name));

  LocalizationEntryInfo entry = Translated(kCore);
  provider.AddEntry(entry);
  EXPECT_EQ(provider.GetCultureCount(kCore, true, WideString(u"en")), 1);
  // Counted as "de" and asked for as "DE": the count maps ignore case.
  EXPECT_EQ(provider.GetCultureCount(kCore, false, WideString(u"DE")), 1);
  EXPECT_EQ(provider.GetCultureCount(kCore, false, WideString(u"fr")), 1);
  ASSERT_TRUE(provider.GetNativeCultureName(kCore, &name));
  EXPECT_EQ(std::u16string(name.Chars()), u"en");
  // Counts are kept per category, so a Core entry gives Tools no native culture.
  EXPECT_FALSE(provider.GetNativeCultureName(LocalizationCategory::kTools, &name));

  // The same identity again, with another native culture and without French.
  entry.SetNativeCulture(WideString(u"it"));
  entry.RemoveLocalizedString(WideString(u"fr"));
  provider.AddEntry(entry);
  EXPECT_EQ(provider.GetEntryCount(), 1);
  // Replacing the entry took the old native culture from 1 to 0. The new one is counted once,
  // although AddEntry ran twice.
  EXPECT_EQ(provider.GetCultureCount(kCore, true, WideString(u"en")), 0);
  EXPECT_EQ(provider.GetCultureCount(kCore, true, WideString(u"it")), 1);
  EXPECT_EQ(provider.GetCultureCount(kCore, false, WideString(u"fr")), 0);
  EXPECT_EQ(provider.GetCultureCount(kCore, false, WideString(u"de")), 1);
  CultureNameSet names;
  provider.AddAvailableCultureNames(kLocalizationLoadCore, names);
  EXPECT_EQ(names.Count(), 2);  // it, de

  LocalizationEntryFields stored;
  ASSERT_TRUE(provider.FindEntry(LocalizationEntryIdentity(entry), &stored));
  EXPECT_EQ(std::u16string(stored.GetNativeCulture().Chars()), u"it");

  // While this is in scope a failed check throws CheckFailedError, so the test can expect it.
  ScopedCheckThrows throws;
  // "xx" was never counted, so a delta of -1 would give 0 - 1 = -1.
  EXPECT_THROW(provider.CountCulture(kCore, true, WideString(u"xx"), -1), CheckFailedError);
  EXPECT_THROW(provider.AddEntry(LocalizationEntryInfo()), CheckFailedError);
}

// Compares a full load, which visits each stored entry, with a query, which merges at most the one
// entry asked for.
TEST(RuntimeLocalizationProviderTest, LoadsAndQueriesByIdentity) {
  RuntimeLocalizationProvider provider;
  LocalizationEntryInfo open = Translated(LocalizationCategory::kCore);
  LocalizationEntryInfo close(LocalizationCategory::kCore, WideString(u"Menu"), WideString(u"Close"),
                              WideString(u"Close"), WideString(u"en"));
  provider.AddEntry(open);
  provider.AddEntry(close);
  LocalizationEntryTable native;
  LocalizationEntryTable localized;
  provider.LoadLocalizationEntries(kLocalizationLoadNative | kLocalizationLoadCore, Chain({u"de"}), native,
                                   localized);
  // Both entries have the native culture en, which the chain {de} does not hold, so each adds its
  // native text.
  EXPECT_EQ(native.Count(), 2);
  EXPECT_EQ(Lookup(localized, open), (Found{u"\u00D6ffnen", -1000}));
  // Without a German translation the source string stands in at the same -1000 that a
  // first-culture translation gets.
  EXPECT_EQ(Lookup(localized, close), (Found{u"Close", -1000}));

  LocalizationEntryTable queried;
  LocalizationEntryTable unused;
  // Without the native flag the first table receives nothing, hence its name.
  EXPECT_EQ(provider.QueryIdentity(kLocalizationLoadCore, Chain({u"fr"}), LocalizationEntryIdentity(open),
                                   unused, queried),
            1);
  EXPECT_EQ(Lookup(queried, open), (Found{u"Ouvrir", -1000}));
  const TextIdentity unknown{PooledTextKey(u"Menu"), PooledTextKey(u"Unknown")};
  // An unknown identity returns 0 and leaves the table with the single entry of the query before.
  EXPECT_EQ(provider.QueryIdentity(kLocalizationLoadCore, Chain({u"fr"}), unknown, unused, queried), 0);
  EXPECT_EQ(queried.Count(), 1);
}

// Without a culture manager there is no language: registering applies the source strings.
TEST(RegisterEntryInfosTest, StoredAndAppliedOrSkipped) {
  LocalizationService service;
  LocalizationEntryInfo shown(LocalizationCategory::kCore, WideString(u"RegisterTest"), WideString(u"Shown"),
                              WideString(u"Shown text"));
  LocalizationEntryInfo hidden(LocalizationCategory::kCore, WideString(u"RegisterTest"), WideString(u"Hidden"),
                               WideString(u"Hidden text"));
  hidden.SetTranslationsOnly(true);
  LocalizationEntryInfo empty;
  // Taken before the first registration, so the checks below can tell storing entries from
  // applying them.
  const uint16 revision = service.GetTextRevision();
  const LocalizationEntryFields* entries[] = {&shown, &hidden, &empty};
  // Storing without applying: the entry without content is skipped, which leaves 2 of the 3, and
  // neither the revision nor the display strings change.
  service.RegisterEntryInfos(entries, 3, false);
  EXPECT_EQ(service.GetRuntimeProvider()->GetEntryCount(), 2);
  EXPECT_EQ(service.GetTextRevision(), revision);
  EXPECT_TRUE(service.FindDisplayString(PooledTextKey(u"RegisterTest"), PooledTextKey(u"Shown"), nullptr).IsEmpty());

  // The same identities again, now applied. The revision moves on, and the shown entry gets a
  // display string from its source.
  service.RegisterEntryInfos(entries, 3, true);
  EXPECT_NE(service.GetTextRevision(), revision);
  const CountedRef<DisplayString> display =
      service.FindDisplayString(PooledTextKey(u"RegisterTest"), PooledTextKey(u"Shown"), nullptr);
  ASSERT_FALSE(display.IsEmpty());
  EXPECT_EQ(std::u16string(display->Get().Chars()), u"Shown text");
  // A translations-only entry has no text to show without a language, so applying it creates no
  // display string.
  EXPECT_TRUE(service.FindDisplayString(PooledTextKey(u"RegisterTest"), PooledTextKey(u"Hidden"), nullptr).IsEmpty());
}

}  // namespace
}  // namespace keel
