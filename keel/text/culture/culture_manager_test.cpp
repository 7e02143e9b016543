/*
 * Checks how the manager looks up, switches, saves and restores cultures, and how many broadcasts
 * each step causes. Most tests use a fixture with a private manager, so their changes don't reach
 * the process-wide one; two tests go through CultureManager::Get instead. The broadcast count runs
 * on through a test, so each expected value depends on the calls before it and inserting a setter
 * shifts the later ones. Other tests cover missing cultures, reset, and readers running beside a
 * thread that switches cultures.
 */
#include "keel/text/culture/culture_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/strings/text_testing.h"

namespace keel {
namespace {

// The decimal rules are copied from the invariant culture, so cultures made here differ in name
// and language code but format numbers alike. No region code is set, which the related-name
// lookups below depend on.
CountedRef<Culture> MakeCulture(const char16* name, const char16* language) {
  TableCultureData data;
  data.name = name;
  data.languageCode = language;
  data.decimalRules = *GetInvariantNumberFormattingRules();
  return Culture::MakeShared(std::make_unique<TableCultureProfile>(std::move(data)));
}

// A manager of its own, initialised, knowing de-DE, de-AT and fr-FR besides the invariant
// culture's mirror, and counting its broadcasts.
class CultureManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.EnsureInitialized();
    // The order matters: name lists and related lookups return cultures in the order they were
    // added here.
    for (auto [name, language] : {std::pair{u"de-DE", u"de"}, std::pair{u"de-AT", u"de"},
                                  std::pair{u"fr-FR", u"fr"}}) {
      manager.AddCultureFromSource(CountedRef<CultureSource, RefMode::kSingleThreaded>::Own(
          new CultureHoldingSource(MakeCulture(name, language))));
    }
    // The listener captures this and counts on whichever thread makes the change. A plain int is
    // enough because even the threaded test changes cultures from the test thread alone.
    manager.CultureChanged().Add(
        Callback<void()>::BindLambda(BoundFunction<void()>([this] { ++broadcasts; })));
  }

  // A missing culture reads as a marker of its own, because an empty string is already the name of
  // the invariant culture.
  std::u16string Name(const CountedRef<Culture>& culture) {
    return culture.IsEmpty() ? u"<null>" : Text(culture->GetName());
  }

  CultureManager manager;
  int broadcasts = 0;
};

TEST(CurrentCultureNameChainTest, FollowsTheProcessWideTextCulture) {
  CultureManager* manager = CultureManager::Get();
  const WideString before = manager->GetTextCulture()->GetName();
  // Another culture when this build knows one; the chain follows whichever is current.
  manager->SetTextCulture(WideString(u"de-DE"));
  const WideString current = manager->GetTextCulture()->GetName();
  GrowableArray<WideString> chain;
  // An entry left in the list beforehand shows that the call replaces the content rather than
  // adding to it.
  chain.Add(WideString(u"stale"));
  EXPECT_EQ(CurrentCultureNameChain(&chain), &chain);
  const GrowableArray<WideString> expected = manager->GetCultureNameChain(current);
  ASSERT_EQ(chain.Count(), expected.Count());
  for (int32 i = 0; i < chain.Count(); ++i) {
    EXPECT_EQ(std::u16string(chain[i].Chars()), std::u16string(expected[i].Chars())) << i;
  }
  // The process-wide manager outlives this test, so the earlier culture is set again by name for
  // the tests that follow.
  manager->SetTextCulture(before);
}

TEST_F(CultureManagerTest, InitialStateAndLookups) {
  EXPECT_TRUE(manager.IsInitialized());
  const CountedRef<Culture> invariant = manager.GetInvariantCulture();
  EXPECT_EQ(manager.GetTextCulture(), invariant);
  EXPECT_EQ(manager.GetFormatCulture(), invariant);
  EXPECT_EQ(manager.GetDefaultTextCulture(), invariant);
  EXPECT_EQ(manager.GetDefaultFormatCulture(), invariant);
  // The empty name finds the mirror of the invariant culture, a known name ignores case.
  const CountedRef<Culture> mirror = manager.GetCulture(WideString());
  EXPECT_FALSE(mirror.IsEmpty());
  // Two objects share the empty name: the one installed as current and default, and the mirror
  // registered for lookups.
  EXPECT_NE(mirror, invariant);
  EXPECT_TRUE(mirror->GetName().IsEmpty());
  EXPECT_EQ(Name(manager.GetCulture(WideString(u"DE-de"))), u"de-DE");
  EXPECT_TRUE(manager.GetCulture(WideString(u"xx-YY")).IsEmpty());
  // The empty name stands for the invariant culture and its mirror alike: it is listed once.
  const GrowableArray<WideString> names = manager.GetAllCultureNames();
  // One empty name and the three cultures of the fixture; the mirror's empty name adds no fifth
  // entry.
  ASSERT_EQ(names.Count(), 4);
  EXPECT_TRUE(names[0].IsEmpty());
  EXPECT_EQ(Text(names[1]), u"de-DE");
  EXPECT_EQ(Text(names[3]), u"fr-FR");
  // This backend derives no parents, so a name of three parts still gives a chain of one.
  EXPECT_EQ(manager.GetCultureNameChain(WideString(u"sr-Latn-RS")).Count(), 1);
  EXPECT_TRUE(manager.AcceptsCultureName(WideString(u"anything")));
}

// A second source of a culture already known (in another case, as names compare) adds no name;
// each known name is listed once, in the order the cultures came, the empty name first.
TEST_F(CultureManagerTest, EveryCultureNameIsListedOnce) {
  // The first two repeat fixture names, one in another case, and the empty one repeats the
  // mirror's name. All three join the known cultures, yet the list grows only by it-IT, added
  // afterwards.
  for (const char16* name : {u"DE-de", u"fr-FR", u""}) {
    manager.AddCultureFromSource(CountedRef<CultureSource, RefMode::kSingleThreaded>::Own(
        new CultureHoldingSource(MakeCulture(name, u"xx"))));
  }
  manager.AddCultureFromSource(CountedRef<CultureSource, RefMode::kSingleThreaded>::Own(
      new CultureHoldingSource(MakeCulture(u"it-IT", u"it"))));
  std::u16string listed;
  for (const WideString& name : manager.GetAllCultureNames()) listed += Text(name) + u";";
  EXPECT_EQ(listed, u";de-DE;de-AT;fr-FR;it-IT;");
}

TEST_F(CultureManagerTest, SettersChangeAndBroadcastOnlyWhenSomethingDiffers) {
  // An unknown name fails in the lookup, before any field is touched, so there is no broadcast
  // either.
  EXPECT_FALSE(manager.SetCulture(WideString(u"xx")));
  EXPECT_EQ(broadcasts, 0);
  EXPECT_TRUE(manager.SetCulture(WideString(u"de-DE")));
  EXPECT_EQ(broadcasts, 1);
  // The other spelling finds the same object, so the call succeeds without a broadcast and the
  // count stays at 1.
  EXPECT_TRUE(manager.SetCulture(WideString(u"de-de")));
  EXPECT_EQ(broadcasts, 1);

  EXPECT_TRUE(manager.SetFormatCulture(WideString(u"fr-FR")));
  EXPECT_EQ(Name(manager.GetTextCulture()), u"de-DE");
  EXPECT_EQ(Name(manager.GetFormatCulture()), u"fr-FR");
  EXPECT_EQ(broadcasts, 2);

  const NameValue group = NameValue::FromText(u"CultureTestGroup");
  EXPECT_TRUE(manager.SetGroupCulture(group, WideString(u"de-AT")));
  // The first call adds the entry and makes the third broadcast; the repeat finds the same culture
  // already stored and adds none.
  EXPECT_TRUE(manager.SetGroupCulture(group, WideString(u"de-AT")));
  EXPECT_EQ(broadcasts, 3);
  EXPECT_EQ(Name(manager.GetCultureForGroup(group)), u"de-AT");
  // A group without an entry gets the text culture, de-DE, and not the format culture, which is
  // fr-FR by now.
  EXPECT_EQ(Name(manager.GetCultureForGroup(NameValue())), u"de-DE");
  EXPECT_TRUE(manager.SetGroupCulture(group, WideString(u"fr-FR")));
  EXPECT_EQ(broadcasts, 4);
  // The failed lookup leaves the group's entry at fr-FR, as the check after the next setter
  // confirms.
  EXPECT_FALSE(manager.SetGroupCulture(group, WideString(u"xx")));

  EXPECT_TRUE(manager.SetTextAndFormatCulture(WideString(u"de-AT")));
  EXPECT_EQ(Name(manager.GetFormatCulture()), u"de-AT");
  EXPECT_EQ(Name(manager.GetCultureForGroup(group)), u"fr-FR");  // groups untouched
  EXPECT_EQ(broadcasts, 5);

  // The same culture again, but a group culture present: the groups go, one broadcast.
  EXPECT_TRUE(manager.SetCulture(WideString(u"de-AT")));
  EXPECT_EQ(broadcasts, 6);
  // With its entry gone, the group follows the text culture.
  EXPECT_EQ(Name(manager.GetCultureForGroup(group)), u"de-AT");
  EXPECT_TRUE(manager.SetTextCulture(WideString(u"fr-FR")));
  // Only the successful call before this one raised the count, from 6 to 7.
  EXPECT_FALSE(manager.SetTextCulture(WideString(u"yy")));
  EXPECT_EQ(broadcasts, 7);
}

TEST_F(CultureManagerTest, ApplyCultureSelectionBroadcastsOnceAtMost) {
  CultureSelection nothing;
  // Empty names change no culture, and with no groups before or after there is nothing to report.
  manager.ApplyCultureSelection(nothing);
  EXPECT_EQ(broadcasts, 0);

  CultureSelection selection;
  selection.textCultureName = u"de-DE";
  // The format name finds nothing, so the format culture must stay the invariant object while the
  // rest of the selection is applied.
  selection.formatCultureName = u"no-such";
  const NameValue a = NameValue::FromText(u"CultureTestA");
  const NameValue b = NameValue::FromText(u"CultureTestB");
  selection.groups.Add(GroupCultureName{a, WideString(u"fr-FR")});
  selection.groups.Add(GroupCultureName{b, WideString(u"missing")});
  manager.ApplyCultureSelection(selection);
  // Text culture and groups both changed, yet they share one broadcast.
  EXPECT_EQ(broadcasts, 1);
  EXPECT_EQ(Name(manager.GetTextCulture()), u"de-DE");
  EXPECT_EQ(manager.GetFormatCulture(), manager.GetInvariantCulture());
  EXPECT_EQ(Name(manager.GetCultureForGroup(a)), u"fr-FR");
  // The entry with the missing culture was dropped, so this group falls back to the new text
  // culture.
  EXPECT_EQ(Name(manager.GetCultureForGroup(b)), u"de-DE");

  // Empty names with groups present before: the groups are emptied, one broadcast.
  manager.ApplyCultureSelection(nothing);
  EXPECT_EQ(broadcasts, 2);
  EXPECT_EQ(Name(manager.GetCultureForGroup(a)), u"de-DE");
  // The groups are already empty this time, so the same call is no longer a change and the count
  // stays at 2.
  manager.ApplyCultureSelection(nothing);
  EXPECT_EQ(broadcasts, 2);
}

TEST_F(CultureManagerTest, SavedCultureNamesApplyBackToTheSameCultures) {
  const NameValue a = NameValue::FromText(u"CultureTestA");
  const NameValue b = NameValue::FromText(u"CultureTestB");
  ASSERT_TRUE(manager.SetTextCulture(WideString(u"de-DE")));
  ASSERT_TRUE(manager.SetFormatCulture(WideString(u"fr-FR")));
  ASSERT_TRUE(manager.SetGroupCulture(a, WideString(u"de-AT")));
  ASSERT_TRUE(manager.SetGroupCulture(b, WideString(u"fr-FR")));

  CultureSelection saved;
  // Content from an earlier use shows that saving replaces the groups instead of appending to
  // them.
  saved.groups.Add(GroupCultureName{NameValue::FromText(u"Stale"), WideString(u"xx")});
  manager.SaveCultureNames(saved);
  EXPECT_EQ(Text(saved.textCultureName), u"de-DE");
  EXPECT_EQ(Text(saved.formatCultureName), u"fr-FR");
  ASSERT_EQ(saved.groups.Count(), 2);  // the stale entry is gone
  EXPECT_EQ(saved.groups[0].group, a);
  EXPECT_EQ(Text(saved.groups[0].cultureName), u"de-AT");
  EXPECT_EQ(saved.groups[1].group, b);
  EXPECT_EQ(Text(saved.groups[1].cultureName), u"fr-FR");

  // Moves the text and format cultures away from the saved ones and drops both groups, so the
  // checks below can pass only if the selection restores them.
  ASSERT_TRUE(manager.SetCulture(WideString(u"de-AT")));  // groups emptied
  manager.ApplyCultureSelection(saved);
  EXPECT_EQ(Name(manager.GetTextCulture()), u"de-DE");
  EXPECT_EQ(Name(manager.GetFormatCulture()), u"fr-FR");
  EXPECT_EQ(Name(manager.GetCultureForGroup(a)), u"de-AT");
  EXPECT_EQ(Name(manager.GetCultureForGroup(b)), u"fr-FR");
}

// The manager is never initialised, so its text culture is null and the first check in
// SaveCultureNames fails. ScopedCheckThrows lets the failed check be observed as an exception.
TEST(CultureManagerSaveTest, AnUninitialisedManagerHasNoCulturesToSave) {
  ScopedCheckThrows throws;
  CultureManager manager;
  CultureSelection saved;
  EXPECT_THROW(manager.SaveCultureNames(saved), CheckFailedError);
}

TEST_F(CultureManagerTest, FindCulturesForNames) {
  auto names = [](std::initializer_list<const char16*> list) {
    GrowableArray<WideString> out;
    for (const char16* n : list) out.Add(WideString(n));
    return out;
  };
  // Each culture adds its name and a semicolon, so a single culture with an empty name shows as a
  // lone semicolon and differs from an empty result.
  auto joined = [this](const GrowableArray<CountedRef<Culture>>& cultures) {
    std::u16string text;
    for (const CountedRef<Culture>& c : cultures) text += Name(c) + u";";
    return text;
  };
  // Without related cultures the result follows the request: xx is skipped, and the repeated name
  // in another case gives the same culture again.
  EXPECT_EQ(joined(manager.FindCulturesForNames(names({u"fr-FR", u"xx", u"fr-fr"}), false)),
            u"fr-FR;fr-FR;");
  // Related: a table profile has no region code, so each chain is the language alone.
  EXPECT_EQ(joined(manager.FindCulturesForNames(names({u"de"}), true)), u"de-DE;de-AT;");
  // The invariant mirror is found once, through the one empty name.
  EXPECT_EQ(joined(manager.FindCulturesForNames(names({u"iv"}), true)), u";");
}

TEST_F(CultureManagerTest, ResetReleasesEverythingAndInitialisesAgain) {
  manager.SetCulture(WideString(u"de-DE"));
  manager.Reset();
  EXPECT_FALSE(manager.IsInitialized());
  EXPECT_TRUE(manager.GetTextCulture().IsEmpty());
  EXPECT_TRUE(manager.GetCulture(WideString(u"de-DE")).IsEmpty());
  manager.EnsureInitialized();
  // Only the new mirror of the invariant culture is left; the three cultures added by the fixture
  // are not brought back by initialising again.
  ASSERT_EQ(manager.GetAllCultureNames().Count(), 1);
  EXPECT_TRUE(manager.GetAllCultureNames()[0].IsEmpty());
  ScopedCheckThrows checks;
  // After this second reset there is neither a group entry nor a text culture to fall back on, so
  // the lookup has to fail its check.
  manager.Reset();
  EXPECT_THROW(manager.GetCultureForGroup(NameValue()), CheckFailedError);
}

// Four threads read the format culture while the test thread replaces it. Each reader must keep a
// usable culture after the manager has moved on to another.
TEST_F(CultureManagerTest, ReadersKeepTheirCultureWhileAnotherThreadSwitchesIt) {
  std::atomic<bool> stop{false};
  std::atomic<int> nulls{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        // The counted copy keeps this culture alive for the rest of the pass, even if the main
        // thread switches in the meantime.
        const CountedRef<Culture> culture = manager.GetFormatCulture();
        if (culture.IsEmpty()) {
          ++nulls;
          continue;
        }
        WideString out;
        // Reads the culture's rules after the getter has released the lock, the point where a
        // culture not kept alive would already be gone.
        FormatDoubleWithRules(1234.5, *culture->GetDecimalFormattingRules(), {}, out);
        // Every name a reader can meet is registered: the empty name at the start finds the
        // mirror, and later ones are de-DE or fr-FR. A null here therefore counts as a failure.
        if (manager.GetCulture(culture->GetName()).IsEmpty()) ++nulls;
        ++reads;
      }
    });
  }
  // Even steps set fr-FR and odd steps de-DE. The first step leaves the invariant culture and each
  // later one differs from the step before, so all 2000 calls broadcast.
  for (int i = 0; i < 2000; ++i) {
    EXPECT_TRUE(manager.SetFormatCulture(WideString(i % 2 ? u"de-DE" : u"fr-FR")));
  }
  while (reads.load() < 100) std::this_thread::yield();
  // Set after the wait for 100 completed reads, so the null count rests on real passes even if the
  // readers started late. Joining them first makes the totals below final.
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(nulls.load(), 0);
  EXPECT_EQ(broadcasts, 2000);
}

// Repeated calls must return the same object, and the format culture must already be installed
// when Get returns.
TEST(ProcessCultureManagerTest, GetInitialisesOnce) {
  CultureManager* manager = CultureManager::Get();
  EXPECT_TRUE(IsCultureManagerInitialized());
  EXPECT_EQ(CultureManager::Get(), manager);
  EXPECT_FALSE(manager->GetFormatCulture().IsEmpty());
}

}  // namespace
}  // namespace keel
