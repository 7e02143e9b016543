// LocalizationEntryInfo: its translations, its checks and its cached text.
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "keel/base/check_testing.h"
#include "keel/text/localization/display_string.h"
#include "keel/text/localization/localization_entry_table.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/localization/runtime_localization_provider.h"
#include "keel/text/values/localization_entry_info.h"

namespace keel {
namespace {

// Checks a run-time localization entry on two levels. The first tests stay inside the entry: its
// translations by culture, its checked errors and what validation reports, with the helper here
// copying culture names into standard strings to compare whole lists. The later ones go through
// the shared localization service, where asking an entry for its text registers the entry and
// caches the text found under its identity. The service outlives each test, so these set its
// initialized flag first, put it back afterwards, and each register under an identity of their
// own.
std::vector<std::u16string> Names(const LocalizationEntryInfo& entry) {
  std::vector<std::u16string> out;
  for (const WideString& name : entry.GetLocalizedCultureNames()) out.emplace_back(name.Chars());
  return out;
}

TEST(LocalizationEntryInfoTest, CultureNamesSortedAndRemovedIgnoringCase) {
  LocalizationEntryInfo entry(LocalizationCategory::kApplication, WideString(), WideString(u"Key"),
                              WideString(u"Source"));
  EXPECT_TRUE(Names(entry).empty());
  entry.AddLocalizedString(WideString(u"fr"), WideString(u"a"));
  entry.AddLocalizedString(WideString(u"de"), WideString(u"b"));
  entry.AddLocalizedString(WideString(u"it"), WideString(u"c"));
  entry.AddLocalizedString(WideString(u"DE"), WideString(u"d"));  // replaces de, spelling and all
  // Four adds leave three names, because DE took the place of de. The list is in name order, not
  // in the order of adding, which began with fr.
  EXPECT_EQ(Names(entry), (std::vector<std::u16string>{u"DE", u"fr", u"it"}));
  EXPECT_EQ(std::u16string(entry.FindLocalizedString(WideString(u"De"))->Chars()), u"d");

  WideString found(u"kept");
  // A miss returns false and leaves the output string as it was, so a caller can preset a default.
  EXPECT_FALSE(entry.FindMetadata(WideString(u"es"), found));
  EXPECT_EQ(std::u16string(found.Chars()), u"kept");
  EXPECT_TRUE(entry.FindMetadata(WideString(u"dE"), found));
  EXPECT_EQ(std::u16string(found.Chars()), u"d");

  EXPECT_TRUE(entry.RemoveLocalizedString(WideString(u"FR")));
  // The removal of FR above already took the entry spelled fr, so nothing is left to remove and
  // the result is false.
  EXPECT_FALSE(entry.RemoveLocalizedString(WideString(u"fr")));
  EXPECT_EQ(Names(entry), (std::vector<std::u16string>{u"DE", u"it"}));
  entry.ClearMetadata();
  EXPECT_TRUE(Names(entry).empty());
  EXPECT_FALSE(entry.FindMetadata(WideString(u"it"), found));
}

TEST(LocalizationEntryInfoTest, EmptyNamesAreCheckedErrors) {
  // While this object lives, a failed check throws CheckFailedError, which is what lets one test
  // go through several failures.
  ScopedCheckThrows throws;
  // The default constructor checks nothing, so an entry may exist without key or source; only the
  // setters and the other constructor insist on them.
  LocalizationEntryInfo entry;
  // The setter drops the cached text first and checks the key before storing anything, so a
  // refused call keeps the old identity but loses the cache.
  EXPECT_THROW(entry.SetIdentity(WideString(u"NS"), WideString()), CheckFailedError);
  EXPECT_THROW(entry.SetSourceString(WideString()), CheckFailedError);
  EXPECT_THROW(entry.AddLocalizedString(WideString(), WideString(u"x")), CheckFailedError);
  EXPECT_THROW(entry.RemoveLocalizedString(WideString()), CheckFailedError);
  WideString found;
  EXPECT_THROW(entry.FindMetadata(WideString(), found), CheckFailedError);
  EXPECT_THROW(LocalizationEntryInfo(LocalizationCategory::kCore, WideString(), WideString(u"k"), WideString()),
               CheckFailedError);
  // An empty namespace is allowed.
  EXPECT_NO_THROW(entry.SetIdentity(WideString(), WideString(u"k")));
}

TEST(LocalizationEntryInfoTest, ValidateSaysWhatIsMissing) {
  LocalizationEntryInfo entry;
  LocalizedText error;
  EXPECT_FALSE(entry.Validate(&error));
  // Copied out because the next failed validation assigns a new text to the same error object.
  const std::u16string noKey(error.ToString().Chars());
  entry.SetIdentity(WideString(), WideString(u"k"));
  // The key is tested first, so the missing source is reported only now that a key is set. The two
  // messages must differ.
  EXPECT_FALSE(entry.Validate(&error));
  EXPECT_NE(std::u16string(error.ToString().Chars()), noKey);
  entry.SetSourceString(WideString(u"s"));
  EXPECT_TRUE(entry.Validate(&error));
  // An entry without key and source caches the empty text.
  LocalizationEntryInfo invalid;
  // Validation fails before the service is fetched, so nothing is registered and the cache is set
  // to the empty text.
  invalid.RebuildCachedText();
  EXPECT_TRUE(invalid.GetCachedText().IsEmpty());
}

// Marks the service as loaded for one scope, so that building an entry's text registers it with
// immediate effect instead of leaving it to wait for the first load.
class ScopedServiceLoaded {
 public:
  // The old flag is read in the initializer, before the body overwrites it.
  ScopedServiceLoaded() : previous_(GetLocalizationService()->GetInitialized()) {
    GetLocalizationService()->SetInitialized(1);
  }
  // Runs also when a failed ASSERT leaves the test early, so later tests find the flag as it was.
  ~ScopedServiceLoaded() { GetLocalizationService()->SetInitialized(previous_); }

 private:
  uint8 previous_;
};

TEST(LocalizationEntryInfoTest, AMovedFromEntryHoldsTheSharedEmptyText) {
  ScopedServiceLoaded loaded;
  LocalizationEntryInfo entry(LocalizationCategory::kApplication, WideString(u"MovedNS"), WideString(u"Key"),
                              WideString(u"Moved source"));
  entry.RebuildCachedText();
  ASSERT_FALSE(entry.GetCachedText().IsEmpty());
  // The entry class declares no move of its own, so this runs the move constructor of its cached
  // text, which refills the source with the shared empty data.
  LocalizationEntryInfo moved(std::move(entry));
  EXPECT_EQ(std::u16string(moved.GetCachedText().ToString().Chars()), u"Moved source");
  // The data handle must not be null after the move, since reading a text dereferences it without
  // a test.
  ASSERT_FALSE(entry.GetCachedText().GetData().IsEmpty());
  EXPECT_EQ(entry.GetCachedText().GetData(), LocalizedText::EmptyData().GetData());
  EXPECT_TRUE(entry.GetCachedText().ToString().IsEmpty());
  LocalizationEntryInfo assigned;
  assigned = std::move(moved);
  EXPECT_EQ(moved.GetCachedText().GetData(), LocalizedText::EmptyData().GetData());
  EXPECT_EQ(std::u16string(assigned.GetCachedText().ToString().Chars()), u"Moved source");
}

TEST(LocalizationEntryInfoTest, GetTextRegistersOnceUntilASetterClearsTheCache) {
  ScopedServiceLoaded loaded;
  LocalizationService* service = GetLocalizationService();
  LocalizationEntryInfo entry(LocalizationCategory::kApplication, WideString(u"EntryInfoTest"),
                              WideString(u"Greeting"), WideString(u"Hello"));
  const LocalizedText text = entry.GetText();
  EXPECT_EQ(std::u16string(text.ToString().Chars()), u"Hello");
  const TextIdentity identity = LocalizationEntryIdentity(entry);
  // Compares addresses, not characters: the text must share the display string the service holds
  // for this identity, since a mere copy would miss later changes.
  EXPECT_EQ(text.GetDisplayStringAsIs().Chars(),
            service->FindDisplayString(identity.textNamespace, identity.key, nullptr)->Get().Chars());
  LocalizationEntryFields stored;
  ASSERT_TRUE(service->GetRuntimeProvider()->FindEntry(identity, &stored));

  // A translation added afterwards keeps the cached text; the next GetText does not register.
  entry.AddLocalizedString(WideString(u"de"), WideString(u"Hallo"));
  // Again a comparison of addresses: adding a translation leaves the cached text on the same
  // display string.
  EXPECT_EQ(&entry.GetCachedText().GetDisplayStringAsIs(), &text.GetDisplayStringAsIs());
  const uint16 revision = service->GetTextRevision();
  entry.GetText();
  EXPECT_EQ(service->GetTextRevision(), revision);
  ASSERT_TRUE(service->GetRuntimeProvider()->FindEntry(identity, &stored));
  // The provider's entry still lacks the German text, which shows that the second GetText returned
  // the cache without registering.
  EXPECT_EQ(stored.FindLocalizedString(WideString(u"de")), nullptr);

  // A new source clears it: the next GetText registers the entry again.
  entry.SetSourceString(WideString(u"Hello there"));
  EXPECT_TRUE(entry.GetCachedText().IsEmpty());
  // Only asks for some text, not for the new source: a display string registered earlier with
  // another source keeps its text until the next load.
  EXPECT_FALSE(entry.GetText().IsEmpty());
  ASSERT_TRUE(service->GetRuntimeProvider()->FindEntry(identity, &stored));
  EXPECT_EQ(std::u16string(stored.GetSourceString().Chars()), u"Hello there");
  // Registering again carries the whole entry, so the translation added earlier arrives now; the
  // lookup ignores case, so DE finds de.
  EXPECT_NE(stored.FindLocalizedString(WideString(u"DE")), nullptr);
}

// The cached text is the caller's too: asking for it again reads it for the caller, and a
// reference the caller holds from its ToString outlives replacements of its string.
TEST(LocalizationEntryInfoTest, GetTextAgainLeavesAHeldReferenceAlone) {
  ScopedServiceLoaded loaded;
  LocalizationEntryInfo entry(LocalizationCategory::kApplication, WideString(u"EntryInfoTest"),
                              WideString(u"Held"), WideString(u"Held text"));
  const LocalizedText text = entry.GetText();
  DisplayString& shown = text.GetData()->GetDisplayStringObject();
  auto show = [&shown](const char16* string) {
    // Publishing needs the display string's writer lock, as when a stale text is rebuilt.
    const std::lock_guard<std::mutex> hold(shown.WriterLock());
    shown.Publish(WideString(string));
  };
  show(u"held one");
  // Must stay a reference. A copy would survive anything and the test would prove nothing.
  const WideString& held = text.ToString();
  show(u"held two");
  // Tests the cached text for emptiness as an inner read. Counted as the caller's own read, it
  // would move the caller's hold from the first string to the second.
  entry.GetText();
  const int32 waiting = CountReplacedDisplayStringsWaiting();
  show(u"held three");
  // The third publish adds one replaced string to those waiting. A rise of less than one would
  // mean that an earlier string was freed by it.
  ASSERT_EQ(CountReplacedDisplayStringsWaiting(), waiting + 1) << "the string the caller holds was freed";
  EXPECT_EQ(std::u16string(held.Chars()), u"held one");
}

// Before the first load the text shows its source; the entry waits for that load, whose
// translation then reaches the text.
TEST(LocalizationEntryInfoTest, GetTextBeforeTheFirstLoadShowsTheSource) {
  LocalizationService* service = GetLocalizationService();
  const uint8 previous = service->GetInitialized();
  service->SetInitialized(0);
  LocalizationEntryInfo entry(LocalizationCategory::kApplication, WideString(u"EntryInfoEarly"),
                              WideString(u"Greeting"), WideString(u"Hello"));
  entry.AddLocalizedString(WideString(u"de"), WideString(u"Hallo"));
  // With the flag at 0 the entry is stored without being applied, and the text is made from the
  // source under the same identity.
  const LocalizedText text = entry.GetText();
  EXPECT_EQ(std::u16string(text.ToString().Chars()), u"Hello");
  const TextIdentity identity = LocalizationEntryIdentity(entry);
  LocalizationEntryFields stored;
  ASSERT_TRUE(service->GetRuntimeProvider()->FindEntry(identity, &stored));
  EXPECT_NE(stored.FindLocalizedString(WideString(u"de")), nullptr);
  // As the load applies the German text.
  LocalizationEntryTable table;
  AddLocalizationEntry(table, identity.textNamespace, identity.key, WideString(u"Hello"), WideString(u"Hallo"),
                       0, PooledTextKey());
  service->ApplyLocalizationTable(table, true);
  // This copy was taken before the table was applied, yet it changes too, because it shares the
  // identity's display string.
  EXPECT_EQ(std::u16string(text.ToString().Chars()), u"Hallo");
  // The cache is not empty, so this returns it without registering again; it follows the table
  // through the same shared string.
  EXPECT_EQ(std::u16string(entry.GetText().ToString().Chars()), u"Hallo");
  service->SetInitialized(previous);
}

}  // namespace
}  // namespace keel
