/*
 * Checks how keyed texts get their display strings, how those strings change in place, and how
 * providers are ordered and asked for culture names. The service tests make a service of their
 * own, register texts through FindOrAddDisplayString, then read back the shown text, the change
 * counter and the built-in-culture flag. What these services still share is process-wide: the
 * culture queries, the tracking mode, the main log and the localization directories, so the
 * fixtures that set them put them back in TearDown. Two tests join a second thread from inside a
 * callback, which would hang if the service held its lock there.
 */
#include "keel/text/localization/localization_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "keel/diagnostics/console/console_testing.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/strings/text_testing.h"
#include "keel/text/localization/file_localization_provider.h"
#include "keel/text/localization/key_string_pool.h"
#include "keel/text/localization/localization_culture_link.h"
#include "keel/text/localization/localization_directories.h"
#include "keel/text/localization/localization_entry_table.h"
#include "keel/text/localization/runtime_localization_provider.h"

namespace keel {
namespace {

// The ways in are a copied string, a moved string and counted characters, and they must agree on
// both the pooled pointer and the hash handed back. Callers can then compare keys by pointer.
TEST(KeyStringPoolTest, OneTextIsPooledOnceWhateverTheWayIn) {
  KeyStringPool pool;
  uint32 h1 = 0, h2 = 0, h3 = 0, h4 = 0;
  const WideString text(u"Greeting");
  const char16* byRef = pool.FindOrAdd(text, &h1);
  WideString moved(u"Greeting");
  const char16* movedBuffer = moved.Chars();
  const char16* byMove = pool.FindOrAddMove(std::move(moved), &h2);
  EXPECT_EQ(moved.Chars(), movedBuffer) << "a text already pooled keeps its buffer";
  // A counted length that takes in the terminator is the same text.
  const char16* byChars = pool.FindOrAddChars(u"Greeting", 9, &h3);
  EXPECT_EQ(byRef, byMove);
  EXPECT_EQ(byRef, byChars);
  EXPECT_EQ(h1, h2);
  EXPECT_EQ(h1, h3);
  // A length of -1 hashes up to the terminator, so it must give the same value as the explicit
  // length 8. The pool's hash is this same function's result, so a hash computed outside the pool
  // can be used for lookups.
  EXPECT_EQ(h1, StringViewHash(u"Greeting", -1));
  EXPECT_EQ(h1, StringViewHash(u"Greeting", 8));
  // A wrong stored hash still finds the pooled text instead of pooling it twice.
  EXPECT_EQ(pool.FindOrAddCharsWithHash(u"Greeting", 8, h1 ^ 0x5a5a), byRef);
  // Pooling is case-sensitive: "greeting" becomes a second text, which together with "Greeting"
  // makes the count of 2. The calls before it added nothing beyond the first.
  EXPECT_NE(pool.FindOrAddChars(u"greeting", 8, &h4), byRef);
  EXPECT_EQ(pool.Count(), 2);
}

// An empty key has hash 0 and one shared pointer however it was made. An identity is an ordered
// pair, so swapping namespace and key gives a different identity and here a different hash too.
TEST(KeyStringPoolTest, EmptyKeysAndIdentities) {
  const PooledTextKey empty(WideString{});
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.hash, 0u);
  EXPECT_EQ(PooledTextKey(u"").chars, PooledTextKey().chars);
  const PooledTextKey a(u"Menu");
  const PooledTextKey b(WideString(u"Start"));
  const TextIdentity ab{a, b};
  const TextIdentity ab2{PooledTextKey(u"Menu"), PooledTextKey(u"Start")};
  const TextIdentity ba{b, a};
  EXPECT_TRUE(ab == ab2);
  EXPECT_EQ(TextIdentityRules::Hash(ab), TextIdentityRules::Hash(ab2));
  EXPECT_FALSE(ab == ba);
  EXPECT_NE(TextIdentityRules::Hash(ab), TextIdentityRules::Hash(ba));
}

// The revision is 16 bits wide. It takes 65535 advances to go from 0 to 0xFFFF, and one more wraps
// it past 0 to 1. That makes 65536 (0x10000) broadcasts, one for each advance, with none added for
// the skipped 0.
TEST(LocalizationServiceTest, RevisionSkipsZeroWhenItWraps) {
  LocalizationService service;
  EXPECT_EQ(service.GetTextRevision(), 0);
  int broadcasts = 0;
  service.TextRevisionChanged().Add(
      Callback<void()>::BindLambda(BoundFunction<void()>([&broadcasts] { ++broadcasts; })));
  service.AdvanceTextRevision();
  EXPECT_EQ(service.GetTextRevision(), 1);
  while (service.GetTextRevision() != 0xFFFF) service.AdvanceTextRevision();
  service.AdvanceTextRevision();
  EXPECT_EQ(service.GetTextRevision(), 1);
  EXPECT_EQ(broadcasts, 0x10000);
}

TEST(LocalizationServiceTest, OneDisplayStringPerIdentity) {
  LocalizationService service;
  const PooledTextKey ns(u"Menu");
  const PooledTextKey key(u"Start");
  const WideString source(u"Start game");
  const CountedRef<DisplayString> first = service.FindOrAddDisplayString(ns, key, &source);
  EXPECT_EQ(Text(first->Get()), u"Start game");
  EXPECT_EQ(service.GetDisplayStringRevision(*first), 0);
  EXPECT_EQ(service.FindOrAddDisplayString(ns, key, &source).Get(), first.Get());
  // Registering without a source leaves the entry as it is.
  EXPECT_EQ(service.FindOrAddDisplayString(ns, key, nullptr).Get(), first.Get());
  EXPECT_EQ(Text(first->Get()), u"Start game");

  // A new source changes the one string in place and raises its change counter.
  const WideString& before = first->Get();
  // The reference taken above must outlive the replacement: a reader that fetched the old text
  // before the change may still be using it, so publishing a new text may not free or overwrite
  // the old one.
  const WideString changed(u"Begin");
  EXPECT_EQ(service.FindOrAddDisplayString(ns, key, &changed).Get(), first.Get());
  EXPECT_EQ(Text(first->Get()), u"Begin");
  EXPECT_EQ(Text(before), u"Start game") << "a replaced string stays readable";
  EXPECT_EQ(service.GetDisplayStringRevision(*first), 1);
  // Going back to the first source is a change like any other, so the counter goes from 1 to 2
  // rather than back to 0. The advance that follows makes it read 0, since the counter only covers
  // changes since the last advance.
  service.FindOrAddDisplayString(ns, key, &source);
  EXPECT_EQ(service.GetDisplayStringRevision(*first), 2);
  service.AdvanceTextRevision();
  EXPECT_EQ(service.GetDisplayStringRevision(*first), 0);

  WideString foundNs, foundKey;
  ASSERT_TRUE(service.FindTextIdentityOfDisplayString(first.Get(), foundNs, foundKey));
  EXPECT_EQ(Text(foundNs), u"Menu");
  EXPECT_EQ(Text(foundKey), u"Start");
  EXPECT_EQ(service.GetDisplayStringCount(), 1);

  EXPECT_EQ(service.FindDisplayString(ns, key, nullptr).Get(), first.Get());
  EXPECT_EQ(service.FindDisplayString(ns, key, &source).Get(), first.Get());
  // The entry was last registered with "Start game", so asking with "Begin" finds nothing although
  // the identity exists. A null source skips that comparison.
  EXPECT_TRUE(service.FindDisplayString(ns, key, &changed).IsEmpty());
  EXPECT_TRUE(service.FindDisplayString(ns, PooledTextKey(u"Quit"), nullptr).IsEmpty());
}

// Texts without namespace and key can't be told apart by identity, so sharing one string would let
// unrelated texts change each other. Neither copy enters the maps, hence the count of 0 and the
// failed reverse lookup.
TEST(LocalizationServiceTest, EmptyIdentityGetsAFreshUnregisteredCopy) {
  LocalizationService service;
  const WideString source(u"loose");
  const CountedRef<DisplayString> a =
      service.FindOrAddDisplayString(PooledTextKey(), PooledTextKey(), &source);
  const CountedRef<DisplayString> b =
      service.FindOrAddDisplayString(PooledTextKey(), PooledTextKey(), &source);
  EXPECT_NE(a.Get(), b.Get());
  EXPECT_EQ(Text(a->Get()), u"loose");
  WideString ns, key;
  EXPECT_FALSE(service.FindTextIdentityOfDisplayString(a.Get(), ns, key));
  EXPECT_EQ(service.GetDisplayStringCount(), 0);
}

// The lock is re-entrant, so a listener calling the service on its own thread would pass even
// under the lock. Only another thread, joined inside the listener, shows that the broadcast runs
// outside it.
TEST(LocalizationServiceTest, ARevisionListenerMayTakeTheServiceLockOnAnotherThread) {
  LocalizationService service;
  const PooledTextKey ns(u"Menu");
  int answered = 0;
  service.TextRevisionChanged().Add(Callback<void()>::BindLambda(BoundFunction<void()>([&] {
    // The added 1 tells an answer from no answer: the service is empty, so the count is 0 and
    // answered becomes 1, while it stays 0 if the listener never ran.
    std::thread other([&] { answered = service.GetDisplayStringCount() + 1; });
    other.join();
  })));
  service.AdvanceTextRevision();
  EXPECT_EQ(answered, 1);
}

// The culture manager's answers, as the tests set them.
std::atomic<bool> fakeInitialized{false};
std::atomic<bool> fakeBuiltInCurrent{false};
// The service gets the address of this table, so it has static storage. Its first two functions
// read the atomics on each call, which lets a test switch culture midway without installing the
// table again.
const LocalizationCultureQueries kFakeCultures{
    [] { return fakeInitialized.load(); }, [] { return fakeBuiltInCurrent.load(); },
    [](const WideString&) { return true; },
    [] { return GrowableArray<WideString>(); }};

class FindOrAddStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallLocalizationCultureQueries(&kFakeCultures);
    GetMainLogOutput().AddDevice(&log_);
  }
  // The log device is a member of the fixture and must leave the main log before it is destroyed.
  // The other resets keep the fake culture state and the tracking mode from leaking into later
  // tests.
  void TearDown() override {
    GetMainLogOutput().RemoveDevice(&log_);
    InstallLocalizationCultureQueries(nullptr);
    fakeInitialized = false;
    fakeBuiltInCurrent = false;
    SetTextIdentityTrackingMode(0);
  }
  CountedRef<DisplayString> Add(const char16* ns, const char16* key, const char16* source) {
    const WideString text(source);
    return service_.FindOrAddDisplayString(PooledTextKey(ns), PooledTextKey(key), &text);
  }
  int Warnings() const { return log_.Count(kLogLevelWarning); }

  LocalizationService service_;
  RecordingLogDevice log_;
};

// Two separate switches are involved: the culture manager's answer and the service's own
// initialized value. With the first already on, "Save" still stays plain until SetInitialized(1),
// and its flag stays 0.
TEST_F(FindOrAddStepsTest, TheBuiltInCulturePseudoLocalizesOnceInitialized) {
  fakeInitialized = true;
  fakeBuiltInCurrent = true;
  // Not initialised: no culture test.
  EXPECT_EQ(Text(Add(u"Ui", u"Save", u"Save")->Get()), u"Save");
  EXPECT_EQ(service_.GetBuiltInCultureFlag(PooledTextKey(u"Ui"), PooledTextKey(u"Save")), 0);
  service_.SetInitialized(1);
  // The pseudo-localized form swaps letters for lookalikes and frames the text with U+2021: in
  // "Load" the o becomes 0 and the a becomes @. "Store" further down becomes 570r3 in the same
  // way, keeping its r.
  EXPECT_EQ(Text(Add(u"Ui", u"Load", u"Load")->Get()), u"\u2021L0@d\u2021");
  EXPECT_EQ(service_.GetBuiltInCultureFlag(PooledTextKey(u"Ui"), PooledTextKey(u"Load")), 1);
  // A changed source publishes its pseudo-localized text through the same string.
  const CountedRef<DisplayString> save = Add(u"Ui", u"Save", u"Save");
  const CountedRef<DisplayString> changed = Add(u"Ui", u"Save", u"Store");
  EXPECT_EQ(changed.Get(), save.Get());
  EXPECT_EQ(Text(save->Get()), u"\u2021570r3\u2021");
  EXPECT_EQ(service_.GetBuiltInCultureFlag(PooledTextKey(u"Ui"), PooledTextKey(u"Save")), 1);
  fakeBuiltInCurrent = false;
  EXPECT_EQ(Text(Add(u"Ui", u"Quit", u"Quit")->Get()), u"Quit");
  EXPECT_EQ(Warnings(), 0);
}

// The warning counts are running totals since SetUp: a source that already carries the marks gives
// the first, an empty one the second, and the plain one leaves the total at 2.
TEST_F(FindOrAddStepsTest, AMarkedOrEmptySourceWarnsWhenPseudoLocalized) {
  fakeInitialized = true;
  fakeBuiltInCurrent = true;
  service_.SetInitialized(1);
  Add(u"Ui", u"Marked", u"\u2021done\u2021");
  EXPECT_EQ(Warnings(), 1);
  Add(u"Ui", u"Empty", u"");
  EXPECT_EQ(Warnings(), 2);
  Add(u"Ui", u"Plain", u"plain");
  EXPECT_EQ(Warnings(), 2);
}

TEST_F(FindOrAddStepsTest, TrackedNamespacesShareTheBaseText) {
  const CountedRef<DisplayString> base = Add(u"UI", u"Title", u"Title");
  {
    // Publish is called with the string's writer lock held. It replaces only the shown text, so
    // the entry still counts as registered with the source "Title", which the tracked lookup below
    // depends on.
    const std::lock_guard<std::mutex> writer(base->WriterLock());
    base->Publish(WideString(u"Titel"));  // as a loaded translation would
  }
  // Without tracking the suffixed namespace is an identity of its own.
  EXPECT_EQ(Text(Add(u"UI[1]", u"Title", u"Title")->Get()), u"Title");
  SetTextIdentityTrackingMode(1);
  // With tracking on, the suffix "[2]" is set aside and the entry of "UI" is found with the same
  // source, so its current text "Titel" is taken over. Only the text is shared: the new identity
  // has its own display string and is registered under its full namespace.
  const CountedRef<DisplayString> tracked = Add(u"UI[2]", u"Title", u"Title");
  EXPECT_NE(tracked.Get(), base.Get());
  EXPECT_EQ(Text(tracked->Get()), u"Titel");
  WideString ns, key;
  ASSERT_TRUE(service_.FindTextIdentityOfDisplayString(tracked.Get(), ns, key));
  EXPECT_EQ(Text(ns), u"UI[2]");
  // Another source is not the base entry's text.
  EXPECT_EQ(Text(Add(u"UI[3]", u"Title", u"Heading")->Get()), u"Heading");
}

// A lookup without a source never changes an entry, whatever the mode: its source hash stays,
// so a translation of its source still applies, and its change counter stays.
TEST_F(FindOrAddStepsTest, ALookupWithoutASourceLeavesTheEntry) {
  for (const uint8 mode : {uint8(0), uint8(1)}) {
    SetTextIdentityTrackingMode(mode);
    for (const char16* ns : {u"Files", u"Files[2]"}) {
      // The mode becomes part of the key, giving Open0 and Open1, so the second mode starts with
      // new entries instead of those already translated in the first.
      const std::u16string key = u"Open" + std::u16string(1, char16(u'0' + mode));
      const CountedRef<DisplayString> open = Add(ns, key.c_str(), u"Open");
      Add(u"Files", key.c_str(), u"Open");  // the base entry of the tracked namespace
      const uint16 counter = service_.GetDisplayStringRevision(*open);
      EXPECT_EQ(service_.FindOrAddDisplayString(PooledTextKey(ns), PooledTextKey(key.c_str()), nullptr).Get(),
                open.Get());
      EXPECT_EQ(service_.GetDisplayStringRevision(*open), counter) << Show(ns) << int(mode);
      LocalizationEntryTable table;
      // The translation names "Open" as its source and is applied only if that matches the
      // registered source hash. Had the lookup with a null source reset the hash to 0, the text
      // would not become "Oeffnen".
      AddLocalizationEntry(table, PooledTextKey(ns), PooledTextKey(key.c_str()), WideString(u"Open"),
                           WideString(u"Oeffnen"), 0, PooledTextKey(u"de.ktexts"));
      service_.ApplyLocalizationTable(table, false);
      EXPECT_EQ(Text(open->Get()), u"Oeffnen") << Show(ns) << int(mode);
    }
  }
}

// Texts made or changed while the built-in culture is current show their unmarked text once
// it is left (the native pass gives held-back texts back).
TEST_F(FindOrAddStepsTest, TextsMarkedByTheBuiltInCultureComeBackUnmarked) {
  fakeInitialized = true;
  service_.SetInitialized(1);
  SetTextIdentityTrackingMode(1);
  const CountedRef<DisplayString> save = Add(u"Ui", u"Save", u"Save");
  const CountedRef<DisplayString> base = Add(u"Ui", u"Title", u"Title");
  const CountedRef<DisplayString> tracked = Add(u"Ui[1]", u"Title", u"Heading");
  // Entering the built-in culture marks every text and holds its text back.
  fakeBuiltInCurrent = true;
  service_.PseudoLocalizeForBuiltInCulture();
  const CountedRef<DisplayString> made = Add(u"Ui", u"Help", u"Help");
  // The changed source must also replace the held-back text. Otherwise the native pass below would
  // bring back "Save" instead of "Store".
  Add(u"Ui", u"Save", u"Store");
  Add(u"Ui[1]", u"Title", u"Title");  // now shows the base entry's marked text
  for (const CountedRef<DisplayString>* shown : {&made, &save, &tracked}) {
    EXPECT_EQ((*shown)->Get().Chars()[0], u'\u2021') << Show((*shown)->Get().Chars());
  }
  fakeBuiltInCurrent = false;
  LocalizationEntryTable none;
  // The table is empty, so the texts that come back can only be the held-back ones. The culture
  // answer is switched off beforehand, as it would be after really leaving the built-in culture.
  service_.ApplyNativeTable(none, false);
  EXPECT_EQ(Text(made->Get()), u"Help");
  EXPECT_EQ(Text(save->Get()), u"Store");
  EXPECT_EQ(Text(tracked->Get()), u"Title");
  EXPECT_EQ(Text(base->Get()), u"Title");
}

// The service starts with the runtime provider (1000) and the file provider (0), so three
// registrations make five. Priority 2000 goes in front, while "b" and "c" follow the file provider
// because equal priorities keep their order of registration.
TEST(LocalizationProvidersTest, SortedByPriorityStably) {
  struct Fixed final : LocalizationProvider {
    explicit Fixed(int32 p, const char16* n) : priority(p), name(n) {}
    int32 GetPriority() const override { return priority; }
    void AddAvailableCultureNames(uint8, CultureNameSet& names) const override {
      AddCultureName(names, WideString(name));
    }
    int32 priority;
    const char16* name;
  };
  LocalizationService service;
  service.RegisterProvider(MakeCounted<Fixed>(0, u"b"));
  service.RegisterProvider(MakeCounted<Fixed>(2000, u"a"));
  service.RegisterProvider(MakeCounted<Fixed>(0, u"c"));
  const GrowableArray<CountedRef<LocalizationProvider>> providers = service.GetProviders();
  ASSERT_EQ(providers.Count(), 5);
  const int32 expected[] = {2000, 1000, 0, 0, 0};
  for (int32 i = 0; i < 5; ++i) EXPECT_EQ(providers[i]->GetPriority(), expected[i]);
  EXPECT_EQ(providers[1].Get(), static_cast<LocalizationProvider*>(service.GetRuntimeProvider().Get()));
  EXPECT_EQ(providers[2].Get(), static_cast<LocalizationProvider*>(service.GetFileProvider().Get()));
  GrowableArray<WideString> names;
  service.GetAvailableCultureNames(names, kLocalizationLoadCore);
  ASSERT_EQ(names.Count(), 3);
  EXPECT_EQ(Text(names[0]), u"a");
  EXPECT_EQ(Text(names[2]), u"c");
}

TEST(LocalizationProvidersTest, ARegistrationDuringAWalkDoesNotDisturbIt) {
  LocalizationService service;
  struct Registering final : LocalizationProvider {
    explicit Registering(LocalizationService* s) : service(s) {}
    int32 GetPriority() const override { return 5; }
    void AddAvailableCultureNames(uint8, CultureNameSet&) const override {
      // The registration happens in the middle of the walk and is joined, so a walk that held the
      // lock would hang here. The new provider has the same priority and lands right behind this
      // one; a walk over the live list would reach it and register yet another.
      std::thread other([this] { service->RegisterProvider(MakeCounted<Registering>(service)); });
      other.join();
    }
    LocalizationService* service;
  };
  service.RegisterProvider(MakeCounted<Registering>(&service));
  GrowableArray<WideString> names;
  service.GetAvailableCultureNames(names, kLocalizationLoadCore);
  // Two built-in providers, the one registered above and exactly one added during the walk.
  EXPECT_EQ(service.GetProviders().Count(), 4);
}

class CultureScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each path is a root directory, a culture folder and a table file. The set includes folders
    // that must not count: "linux", and "es", whose file is not named after its root directory.
    // "DE" repeats "de" in another case under a second root.
    for (const char* file : {"core/it/core.ktexts", "core/de/core.ktexts", "core/linux/core.ktexts",
                             "more/DE/more.ktexts", "more/es/core.ktexts", "tools/pt/tools.ktexts"}) {
      std::filesystem::create_directories(std::filesystem::path(scratch_.Path(file)).parent_path());
      scratch_.Write(file, "x");
    }
    // A culture folder without a table file, which must not be listed.
    std::filesystem::create_directories(scratch_.Path("core/fr"));
    GrowableArray<WideString> core;
    core.Add(WideString(scratch_.Wide("core").c_str()));
    // One root ends in a slash and the others do not, so both spellings are scanned.
    core.Add(WideString(scratch_.Wide("more/").c_str()));
    SetLocalizationDirectories(LocalizationDirectoryKind::kCore, &core);
    GrowableArray<WideString> tools;
    tools.Add(WideString(scratch_.Wide("tools").c_str()));
    SetLocalizationDirectories(LocalizationDirectoryKind::kTools, &tools);
    const GrowableArray<WideString> none;
    SetLocalizationDirectories(LocalizationDirectoryKind::kApplication, &none);
  }
  void TearDown() override {
    for (auto kind : {LocalizationDirectoryKind::kCore, LocalizationDirectoryKind::kTools,
                      LocalizationDirectoryKind::kApplication}) {
      SetLocalizationDirectories(kind, nullptr);
    }
  }
  ScratchDirectory scratch_;
};

// Copies the names into a standard vector, so that a whole list, order included, can be compared
// in one expectation.
std::vector<std::u16string> Texts(const GrowableArray<WideString>& names) {
  std::vector<std::u16string> out;
  for (const WideString& name : names) out.push_back(Text(name));
  return out;
}

// The same output array is passed to each call, so the empty results also show that earlier names
// are cleared rather than added to. "pt" appears only once the tools flag joins the core flag.
TEST_F(CultureScanTest, FoldersWithTableFilesAreCultures) {
  LocalizationService service;
  GrowableArray<WideString> names;
  service.GetAvailableCultureNames(names, kLocalizationLoadCore);
  EXPECT_EQ(Texts(names), (std::vector<std::u16string>{u"de", u"it"}));
  service.GetAvailableCultureNames(names, kLocalizationLoadCore | kLocalizationLoadTools);
  EXPECT_EQ(Texts(names), (std::vector<std::u16string>{u"de", u"it", u"pt"}));
  service.GetAvailableCultureNames(names, 0);
  EXPECT_EQ(names.Count(), 0);
  service.GetAvailableCultureNames(names, kLocalizationLoadApplication);
  EXPECT_EQ(names.Count(), 0);
}

// Names are counted per category: "ja" goes up by one and down by one, so it is no longer listed.
// The provider is asked directly because the service sorts names and would hide that tools names
// come before core names, whatever the order of counting.
TEST(RuntimeProviderTest, CountedNamesToolsBeforeCore) {
  RuntimeLocalizationProvider provider;
  provider.CountCulture(LocalizationCategory::kCore, true, WideString(u"en"), 1);
  provider.CountCulture(LocalizationCategory::kCore, false, WideString(u"de"), 1);
  provider.CountCulture(LocalizationCategory::kTools, false, WideString(u"fr"), 1);
  provider.CountCulture(LocalizationCategory::kApplication, false, WideString(u"ja"), 1);
  provider.CountCulture(LocalizationCategory::kApplication, false, WideString(u"ja"), -1);
  CultureNameSet names;
  provider.AddAvailableCultureNames(kLocalizationLoadTools | kLocalizationLoadCore |
                                        kLocalizationLoadApplication,
                                    names);
  GrowableArray<WideString> order;
  for (const WideString& name : names) order.Add(name);
  EXPECT_EQ(Texts(order), (std::vector<std::u16string>{u"fr", u"en", u"de"}));
  CultureNameSet none;
  provider.AddAvailableCultureNames(kLocalizationLoadAdditional, none);
  EXPECT_EQ(none.Count(), 0);
}

}  // namespace
}  // namespace keel
