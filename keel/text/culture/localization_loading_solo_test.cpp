// Loading localization data on changes of culture, over a temporary tree of table files. A
// program of its own: it binds the process-wide service to the culture manager.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "keel/config/config_testing.h"
#include "keel/config/ini_store.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/string_hash.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/culture_selection.h"
#include "keel/text/culture/localization_loading.h"
#include "keel/text/localization/file_localization_provider.h"
#include "keel/text/localization/localization_content.h"
#include "keel/text/localization/localization_directories.h"
#include "keel/text/localization/localization_paths.h"
#include "keel/text/localization/localization_resource_files.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/values/localization_entry_info.h"
#include "keel/text/values/localized_text.h"

namespace keel {
namespace {

// Drives the localization service through culture changes, runtime entries, extra providers and
// announced content, with table files written to a scratch directory. LoadingTest writes the core
// tables, and ContentTest adds an in-memory configuration and two pieces of content on top. The
// tests share one process-wide service and culture manager, so each registers the available
// cultures, binds the service and marks it loaded before it expects a change of culture to load
// anything. What is shown is then read back through display strings or texts. Wide widens char by
// char, which suits the ASCII paths and ids used here.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Points the core localization directory at the scratch tree, with tables for de, fr and en. The
// tables differ on purpose: German has both texts, French lacks Quit in its main table, and
// English has only Save, so the text shown tells which table it came from.
class LoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = scratch_.Path("loc/keel");
    WriteTable("de", {{u"Save", u"Speichern"}, {u"Quit", u"Beenden"}});
    WriteTable("fr", {{u"Save", u"Enregistrer"}});
    // Quit is missing from the plain French table, so a shown "Quitter" proves that the overlay
    // table was merged in.
    WriteTable("linux/overlay/fr", {{u"Quit", u"Quitter"}});
    // Differs from the source text "Save", so that the English translation cannot be mistaken for
    // the untranslated source.
    WriteTable("en", {{u"Save", u"Save it"}});
    scratch_.MakeDirectories("loc/keel/it");  // no table file: not a culture
    ASSERT_TRUE(SaveLocalizationDescriptorFile({WideString(u"en"), WideString(u"keel")},
                                               WideString(Wide(core_ + "/keel.locdesc").c_str())));
    GrowableArray<WideString> core;
    core.Add(WideString(Wide(core_ + "/").c_str()));
    SetLocalizationDirectories(LocalizationDirectoryKind::kCore, &core);
    // Empty lists for the other two kinds leave the scratch tree as the one source of table files.
    GrowableArray<WideString> none;
    SetLocalizationDirectories(LocalizationDirectoryKind::kApplication, &none);
    SetLocalizationDirectories(LocalizationDirectoryKind::kTools, &none);
  }

  // The key doubles as the source text, and the entries all go under Menu. For "de" the table
  // lands in loc/keel/de/keel.ktexts. core_ has to be set before the first call, because the path
  // is built from it.
  void WriteTable(const std::string& culture,
                  std::initializer_list<std::pair<const char16*, const char16*>> texts) {
    LocalizationEntryTable table;
    for (const auto& [key, text] : texts) {
      AddLocalizationEntry(table, PooledTextKey(u"Menu"), PooledTextKey(key), WideString(key),
                           WideString(text), 0, PooledTextKey());
    }
    scratch_.MakeDirectories("loc/keel/" + culture);
    ASSERT_TRUE(SaveLocalizationTableFile(table, WideString(Wide(core_ + "/" + culture + "/keel.ktexts").c_str())));
  }

  ScratchDirectory scratch_;
  std::string core_;
};

// Returns a copy, so the result stays usable after the display string is replaced by the next
// change of culture.
std::u16string Shown(const CountedRef<DisplayString>& d) { return std::u16string(d->Get().Chars()); }

// Holds two display strings across several changes of culture and expects the same objects to show
// each new language, with no second lookup.
TEST_F(LoadingTest, CultureChangesReloadTheSameDisplayStrings) {
  LocalizationService* service = GetLocalizationService();
  GrowableArray<WideString> available;
  service->GetAvailableCultureNames(available, kLocalizationLoadCore);
  ASSERT_EQ(available.Count(), 3);  // de, en, fr
  AddAvailableCulturesToManager(available);
  BindLocalizationServiceToCultureChanges();

  const WideString saveSource(u"Save");
  const WideString quitSource(u"Quit");
  // The source text is passed along, and it is what the display string shows until a load brings a
  // translation.
  const CountedRef<DisplayString> save = service->FindOrAddDisplayString(PooledTextKey(u"Menu"), PooledTextKey(u"Save"), &saveSource);
  const CountedRef<DisplayString> quit = service->FindOrAddDisplayString(PooledTextKey(u"Menu"), PooledTextKey(u"Quit"), &quitSource);

  CultureManager* manager = CultureManager::Get();
  // Before the first load a change only advances the revision.
  uint16 revision = service->GetTextRevision();
  ASSERT_TRUE(manager->SetTextCulture(WideString(u"de")));
  EXPECT_EQ(Shown(save), u"Save");
  EXPECT_NE(service->GetTextRevision(), revision);

  // Marks the service loaded without loading anything, so the texts arrive only with the next
  // change. That change goes to French, because German is already current.
  service->SetInitialized(1);
  ASSERT_TRUE(manager->SetTextCulture(WideString(u"fr")));
  EXPECT_EQ(Shown(save), u"Enregistrer");
  EXPECT_EQ(Shown(quit), u"Quitter");  // from the overlay copy
  revision = service->GetTextRevision();
  ASSERT_TRUE(manager->SetTextCulture(WideString(u"de")));
  EXPECT_EQ(Shown(save), u"Speichern");
  EXPECT_EQ(Shown(quit), u"Beenden");
  // revision + 1 is computed as an int, so 65535 would give 65536; the cast brings it back to 0,
  // as a 16-bit counter has it.
  EXPECT_EQ(service->GetTextRevision(), static_cast<uint16>(revision + 1));  // one advance

  // The built-in culture pseudo-localizes what is shown; the next culture restores it.
  ASSERT_TRUE(manager->SetTextCulture(WideString(u"keel")));
  EXPECT_EQ(Shown(save).front(), u'\u2021');
  ASSERT_TRUE(manager->SetTextCulture(WideString(u"fr")));
  EXPECT_EQ(Shown(save), u"Enregistrer");

  // A culture that is not there (no data) leaves the shown texts as they are.
  EXPECT_FALSE(manager->SetTextCulture(WideString(u"it")));
  EXPECT_EQ(Shown(save), u"Enregistrer");
}

// Readers on eight threads see whole texts while the culture switches a hundred times.
TEST_F(LoadingTest, ReadersDuringCultureSwitches) {
  LocalizationService* service = GetLocalizationService();
  GrowableArray<WideString> available;
  service->GetAvailableCultureNames(available, kLocalizationLoadCore);
  AddAvailableCulturesToManager(available);
  BindLocalizationServiceToCultureChanges();
  service->SetInitialized(1);
  // Keyed to Menu and Save, so the text follows whatever the service currently shows for that
  // identity.
  const LocalizedText save =
      LocalizedText::MakeKeyed(WideString(u"Save"), PooledTextKey(u"Menu"), PooledTextKey(u"Save"), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        // Copied right after ToString and before this thread reads the text again, so the check
        // below works on a string of its own.
        const std::u16string shown(save.ToString().Chars());
        // The source text and the three translations in the tables are the possible whole strings;
        // anything else would be a mix or a damaged read.
        if (shown != u"Save" && shown != u"Save it" && shown != u"Speichern" && shown != u"Enregistrer") ++bad;
      }
    });
  }
  CultureManager* manager = CultureManager::Get();
  // Even steps select German and odd ones French. The last step is 99, so French is current at the
  // end, which the final check relies on.
  for (int i = 0; i < 100; ++i) manager->SetTextCulture(WideString(i % 2 == 0 ? u"de" : u"fr"));
  stop = true;
  // The readers are joined before the count of bad reads is checked, so no thread can still add to
  // it.
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(std::u16string(save.ToString().Chars()), u"Enregistrer");
}

// Both odd names would lead to the real German table if they were joined: "../keel/de" ends in
// loc/keel/de, and "../de/keel.ktexts" goes up and back into de. An empty table therefore shows
// that the name was refused and not that the file was missing. The plain names then load the
// table's two entries, Save and Quit.
TEST_F(LoadingTest, HostilePathComponentsAreNotJoined) {
  LocalizationEntryTable table;
  LoadCultureResourceFiles(table, WideString(Wide(core_ + "/").c_str()), WideString(u"../keel/de"),
                           WideString(u"keel.ktexts"), 0);
  LoadCultureResourceFiles(table, WideString(Wide(core_ + "/").c_str()), WideString(u"de"),
                           WideString(u"../de/keel.ktexts"), 0);
  EXPECT_EQ(table.Count(), 0);
  LoadCultureResourceFiles(table, WideString(Wide(core_ + "/").c_str()), WideString(u"de"),
                           WideString(u"keel.ktexts"), 0);
  EXPECT_EQ(table.Count(), 2);
}

// The loaded service with German current.
void LoadGerman() {
  LocalizationService* service = GetLocalizationService();
  GrowableArray<WideString> available;
  service->GetAvailableCultureNames(available, kLocalizationLoadCore);
  AddAvailableCulturesToManager(available);
  BindLocalizationServiceToCultureChanges();
  service->SetInitialized(1);
  ASSERT_TRUE(CultureManager::Get()->SetTextCulture(WideString(u"de")));
}

// Looks the identity up without adding it, so asking does not create an entry. "(none)" stands for
// no display string at all, which differs from one that shows its source text.
std::u16string ShownText(const char16* key) {
  const CountedRef<DisplayString> display =
      GetLocalizationService()->FindDisplayString(PooledTextKey(u"Menu"), PooledTextKey(key), nullptr);
  return display.IsEmpty() ? u"(none)" : std::u16string(display->Get().Chars());
}

TEST_F(LoadingTest, RuntimeEntriesFollowTheCurrentLanguage) {
  LoadGerman();
  LocalizationEntryInfo run(LocalizationCategory::kCore, WideString(u"Menu"), WideString(u"Run"),
                            WideString(u"Run"), WideString(u"en"));
  run.AddLocalizedString(WideString(u"de"), WideString(u"Laufen"));
  LocalizationEntryInfo only(LocalizationCategory::kCore, WideString(u"Menu"), WideString(u"Only"),
                             WideString(u"Only"), WideString(u"en"));
  only.AddLocalizedString(WideString(u"it"), WideString(u"Solo"));
  // Only has an Italian translation and nothing for German. With this set it gets no display
  // string, whereas Run, which lacks French, falls back to its source further down.
  only.SetTranslationsOnly(true);
  const LocalizationEntryInfo entries[] = {run, only};
  RegisterLocalizationEntryInfos(entries, 2, true);
  EXPECT_EQ(ShownText(u"Run"), u"Laufen");
  EXPECT_EQ(ShownText(u"Only"), u"(none)");
  EXPECT_EQ(std::u16string(run.GetText().ToString().Chars()), u"Laufen");

  // Later loads merge the entry: French has no translation, so the source shows.
  CultureManager* manager = CultureManager::Get();
  ASSERT_TRUE(manager->SetTextCulture(WideString(u"fr")));
  EXPECT_EQ(ShownText(u"Run"), u"Run");
  ASSERT_TRUE(manager->SetTextCulture(WideString(u"de")));
  EXPECT_EQ(ShownText(u"Run"), u"Laufen");
}

class ContentSource final : public LocalizationContentSource {
 public:
  ContentSource(int32 id, bool hasContent) : id_(id), hasContent_(hasContent) {}
  const WideString& GetName() const override { return name_; }
  int32 GetContentId(const char16* purpose, uint64 context0, uint64 context1) const override {
    EXPECT_EQ(std::u16string(purpose), kLocalizationContentPurpose);
    EXPECT_EQ(context0, 11u);
    EXPECT_EQ(context1, 22u);
    return id_;
  }
  bool HasContent() const override { return hasContent_; }

 private:
  WideString name_{u"TestPack"};
  int32 id_;
  bool hasContent_;
};

// A provider above the file provider that gives its own text for Save, and asks for a full
// load when asked about an identity while needsReload is set.
class TestProvider final : public LocalizationProvider {
 public:
  int32 GetPriority() const override { return 500; }
  void AddAvailableCultureNames(uint8, CultureNameSet&) const override {}
  void LoadLocalizationEntries(uint8, const GrowableArray<WideString>&, LocalizationEntryTable&,
                               LocalizationEntryTable& localized) const override {
    // Counts the full loads, which the tests use to tell a reload from a query. The method is
    // const, hence the mutable counter.
    ++loads;
    AddLocalizationEntry(localized, PooledTextKey(u"Menu"), PooledTextKey(u"Save"), WideString(u"Save"),
                         WideString(u"Sichern"), -500, PooledTextKey());
  }
  // Leaves both tables untouched in either case; the return value alone says whether a full load
  // is wanted.
  int32 QueryIdentity(uint8, const GrowableArray<WideString>&, const TextIdentity&, LocalizationEntryTable&,
                      LocalizationEntryTable&) const override {
    return needsReload ? kLocalizationQueryNeedsReload : 0;
  }
  mutable int loads = 0;
  bool needsReload = false;
};

// Puts its own store in place of the global configuration, naming Pack as a localization path, and
// writes German tables for contents 7 and 8. The files exist from the start, so whether their
// texts show depends on the announcements in each test.
class ContentTest : public LoadingTest {
 protected:
  void SetUp() override {
    LoadingTest::SetUp();
    previous_ = GlobalConfigStore;
    GlobalConfigStore = &store_;
    // The document is added to the store under this same name, so the settings come from memory
    // and the path need not exist.
    GlobalIniFileNames[1] = WideString(u"/nowhere/App.ini");
    store_.AddDocument(GlobalIniFileNames[1], CombinedDocument(u"[Localization]\nLocalizationPaths=Pack\n"));
    const WideString base(scratch_.Wide("content/").c_str());
    SetContentBaseDirectory(&base);
    for (const char* id : {"7", "8"}) {
      LocalizationEntryTable table;
      // The id is part of the text, so "Öffnen 7" and "Öffnen 8" show which content's file
      // supplied it.
      AddLocalizationEntry(table, PooledTextKey(u"Menu"), PooledTextKey(u"Open"), WideString(u"Open"),
                           WideString((u"\u00D6ffnen " + Wide(id)).c_str()), 0, PooledTextKey());
      // Differs from the "Laufen" of the runtime entry for the same key, which makes it visible
      // which of the two wins.
      AddLocalizationEntry(table, PooledTextKey(u"Menu"), PooledTextKey(u"Run"), WideString(u"Run"),
                           WideString(u"Rennen"), 0, PooledTextKey());
      const std::string dir = std::string("content/localization/Pack/") + id + "/de";
      scratch_.MakeDirectories(dir);
      ASSERT_TRUE(SaveLocalizationTableFile(table, WideString(Wide(scratch_.Path(dir + "/" + id + ".ktexts")).c_str())));
    }
  }
  // store_ belongs to the fixture, so the global pointer has to be put back before the fixture is
  // destroyed.
  void TearDown() override {
    SetContentBaseDirectory(nullptr);
    GlobalConfigStore = previous_;
    GlobalIniFileNames[1] = WideString();
  }

  IniStore store_;
  IniStore* previous_ = nullptr;
};

TEST_F(ContentTest, AnnouncedContentLoadsItsTranslations) {
  LoadGerman();
  LocalizationService* service = GetLocalizationService();
  // An Application entry: content brings Application texts, and only those are asked for.
  LocalizationEntryInfo run(LocalizationCategory::kApplication, WideString(u"Menu"), WideString(u"Run"),
                            WideString(u"Run"), WideString(u"en"));
  run.AddLocalizedString(WideString(u"de"), WideString(u"Laufen"));
  service->RegisterEntryInfo(run, true);
  LocalizationContentAddedList& announce = LocalizationContentAddedCallbacks();
  BindLocalizationServiceToContentAdded();
  const FileLocalizationProvider& files = *service->GetFileProvider();

  // Three announcements that must be ignored: id 0, a negative id, and a valid id without content.
  // The last uses 7 as well, so the acceptance further down also shows that the refusal left
  // nothing behind.
  for (ContentSource nothing : {ContentSource(0, true), ContentSource(-1, true), ContentSource(7, false)}) {
    announce.Broadcast(nothing, 11, 22);
  }
  EXPECT_EQ(files.GetContentIds().Count(), 0);
  EXPECT_EQ(ShownText(u"Open"), u"(none)");

  ContentSource pack(7, true);
  const uint16 revision = service->GetTextRevision();
  announce.Broadcast(pack, 11, 22);
  // Announced a second time on purpose: the id must be recorded once, which the count of 1 below
  // checks.
  announce.Broadcast(pack, 11, 22);
  ASSERT_EQ(files.GetContentIds().Count(), 1);
  EXPECT_EQ(files.GetContentIds()[0], 7);
  EXPECT_NE(service->GetTextRevision(), revision);
  EXPECT_EQ(ShownText(u"Open"), u"\u00D6ffnen 7");
  EXPECT_EQ(ShownText(u"Run"), u"Laufen");  // the runtime entry outranks the content's file

  // Later loads take the content directory too.
  const GrowableArray<WideString> paths = files.CollectLocalizationTablePaths();
  // Content 8 has its files on disk too but was not announced, so only the directory of 7 is
  // listed.
  ASSERT_EQ(paths.Count(), 1);
  EXPECT_EQ(std::u16string(paths[0].Chars()), scratch_.Wide("content/localization/Pack/7"));
}

// Contrasts the two ways an announcement can be handled. While the provider answers 0, content 7
// comes in with no full load and the counter stays at 1; once it asks for a reload, content 8
// raises the counter to 2.
TEST_F(ContentTest, AProviderAboveTheFilesCanAskForAFullLoad) {
  LoadGerman();
  LocalizationService* service = GetLocalizationService();
  const CountedRef<TestProvider> provider = MakeCounted<TestProvider>();
  // Registered with false, so nothing is loaded yet and its counter stays at 0; the second
  // provider passes true and is loaded at once.
  service->RegisterProvider(provider, false);
  EXPECT_EQ(provider->loads, 0);
  const CountedRef<TestProvider> reloading = MakeCounted<TestProvider>();
  service->RegisterProvider(reloading, true);
  EXPECT_EQ(reloading->loads, 1);
  EXPECT_EQ(ShownText(u"Save"), u"Sichern");

  BindLocalizationServiceToContentAdded();
  ContentSource first(7, true);
  LocalizationContentAddedCallbacks().Broadcast(first, 11, 22);
  EXPECT_EQ(reloading->loads, 1);
  // Set only after the first announcement, so that one provider goes through both paths.
  reloading->needsReload = true;
  ContentSource pack(8, true);
  LocalizationContentAddedCallbacks().Broadcast(pack, 11, 22);
  EXPECT_EQ(reloading->loads, 2);
  // The full load reads the files of both pieces of content, 7's first.
  EXPECT_EQ(ShownText(u"Open"), u"\u00D6ffnen 7");
}

}  // namespace
}  // namespace keel
