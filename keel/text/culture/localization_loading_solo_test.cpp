// Loading localization data on changes of culture, over a temporary tree of table files. A
// program of its own: it binds the process-wide service to the culture manager.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/string_hash.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/culture_selection.h"
#include "keel/text/culture/localization_loading.h"
#include "keel/text/localization/localization_directories.h"
#include "keel/text/localization/localization_paths.h"
#include "keel/text/localization/localization_resource_files.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/values/localized_text.h"

namespace keel {
namespace {

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class LoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_ = scratch_.Path("loc/keel");
    WriteTable("de", {{u"Save", u"Speichern"}, {u"Quit", u"Beenden"}});
    WriteTable("fr", {{u"Save", u"Enregistrer"}});
    WriteTable("linux/overlay/fr", {{u"Quit", u"Quitter"}});
    WriteTable("en", {{u"Save", u"Save it"}});
    scratch_.MakeDirectories("loc/keel/it");  // no table file: not a culture
    ASSERT_TRUE(SaveLocalizationDescriptorFile({WideString(u"en"), WideString(u"keel")},
                                               WideString(Wide(core_ + "/keel.locdesc").c_str())));
    GrowableArray<WideString> core;
    core.Add(WideString(Wide(core_ + "/").c_str()));
    SetLocalizationDirectories(LocalizationDirectoryKind::kCore, &core);
    GrowableArray<WideString> none;
    SetLocalizationDirectories(LocalizationDirectoryKind::kApplication, &none);
    SetLocalizationDirectories(LocalizationDirectoryKind::kTools, &none);
  }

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

std::u16string Shown(const CountedRef<DisplayString>& d) { return std::u16string(d->Get().Chars()); }

TEST_F(LoadingTest, CultureChangesReloadTheSameDisplayStrings) {
  LocalizationService* service = GetLocalizationService();
  GrowableArray<WideString> available;
  service->GetAvailableCultureNames(available, kLocalizationLoadCore);
  ASSERT_EQ(available.Count(), 3);  // de, en, fr
  AddAvailableCulturesToManager(available);
  BindLocalizationServiceToCultureChanges();

  const WideString saveSource(u"Save");
  const WideString quitSource(u"Quit");
  const CountedRef<DisplayString> save = service->FindOrAddDisplayString(PooledTextKey(u"Menu"), PooledTextKey(u"Save"), &saveSource);
  const CountedRef<DisplayString> quit = service->FindOrAddDisplayString(PooledTextKey(u"Menu"), PooledTextKey(u"Quit"), &quitSource);

  CultureManager* manager = CultureManager::Get();
  // Before the first load a change only advances the revision.
  uint16 revision = service->GetTextRevision();
  ASSERT_TRUE(manager->SetTextCulture(WideString(u"de")));
  EXPECT_EQ(Shown(save), u"Save");
  EXPECT_NE(service->GetTextRevision(), revision);

  service->SetInitialized(1);
  ASSERT_TRUE(manager->SetTextCulture(WideString(u"fr")));
  EXPECT_EQ(Shown(save), u"Enregistrer");
  EXPECT_EQ(Shown(quit), u"Quitter");  // from the overlay copy
  revision = service->GetTextRevision();
  ASSERT_TRUE(manager->SetTextCulture(WideString(u"de")));
  EXPECT_EQ(Shown(save), u"Speichern");
  EXPECT_EQ(Shown(quit), u"Beenden");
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
  const LocalizedText save =
      LocalizedText::MakeKeyed(WideString(u"Save"), PooledTextKey(u"Menu"), PooledTextKey(u"Save"), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::u16string shown(save.ToString().Chars());
        if (shown != u"Save" && shown != u"Save it" && shown != u"Speichern" && shown != u"Enregistrer") ++bad;
      }
    });
  }
  CultureManager* manager = CultureManager::Get();
  for (int i = 0; i < 100; ++i) manager->SetTextCulture(WideString(i % 2 == 0 ? u"de" : u"fr"));
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(std::u16string(save.ToString().Chars()), u"Enregistrer");
}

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

}  // namespace
}  // namespace keel
