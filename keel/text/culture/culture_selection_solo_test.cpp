// Culture selection from the command line and the main configuration file, over a temporary
// tree holding de and fr table files. A program of its own: it sets the command line and the
// process's configuration store.
#include <string>

#include "gtest/gtest.h"
#include "keel/config/config_testing.h"
#include "keel/config/ini_store.h"
#include "keel/diagnostics/command_line.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/strings/text_testing.h"
#include "keel/text/culture/culture.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/culture_selection.h"
#include "keel/text/culture/localization_loading.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/localization/text_table_load_handler.h"
#include "keel/text/localization/localization_directories.h"
#include "keel/text/localization/localization_provider.h"
#include "keel/text/localization/localization_resource_files.h"

namespace keel {
namespace {

// Runs the selection code against real table files in a scratch directory and an in-memory
// configuration store. The fixture makes de and fr the cultures with data, puts its own store in
// place of the global one and names a main file, which Configure then fills. The tests set a
// command line, call the selection functions and compare names and sources. The culture manager
// and the command line belong to the process and outlive a test, so tests that depend on the
// command line set it themselves.
class CultureSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tables are empty: a table file in a culture's directory is enough for that culture to
    // count as available.
    for (const char* culture : {"de", "fr"}) {
      scratch_.MakeDirectories(std::string("keel/") + culture);
      const std::string path = scratch_.Path(std::string("keel/") + culture + "/keel.ktexts");
      // Widens the path unit by unit, which holds for ASCII paths only.
      ASSERT_TRUE(SaveLocalizationTableFile(LocalizationEntryTable(),
                                            WideString(std::u16string(path.begin(), path.end()).c_str())));
    }
    GrowableArray<WideString> core;
    core.Add(WideString(scratch_.Wide("keel/").c_str()));
    SetLocalizationDirectories(LocalizationDirectoryKind::kCore, &core);
    // Empty lists for the other two kinds leave the scratch tree as the only source of cultures,
    // so the results do not depend on the machine.
    GrowableArray<WideString> none;
    SetLocalizationDirectories(LocalizationDirectoryKind::kApplication, &none);
    SetLocalizationDirectories(LocalizationDirectoryKind::kTools, &none);
    previous_ = GlobalConfigStore;
    GlobalConfigStore = &store_;
    // The file need not exist, because its document is put straight into the store. The name must
    // not be empty, though, or the selection code skips the file.
    GlobalIniFileNames[0] = WideString(u"/nowhere/Main.ini");
  }
  void TearDown() override {
    // store_ dies with the fixture, so the global pointer must not go on pointing at it.
    GlobalConfigStore = previous_;
    GlobalIniFileNames[0] = WideString();
  }
  void Configure(const char16* text) {
    // Adding under the same name has to replace the earlier document: the "[Other]" case expects
    // the default although earlier cases set Culture=fr.
    store_.AddDocument(GlobalIniFileNames[0], CombinedDocument(text));
  }

  ScratchDirectory scratch_;
  IniStore store_;
  IniStore* previous_ = nullptr;
};

TEST_F(CultureSelectionTest, CommandLineThenMainFileThenDefault) {
  struct Case {
    const char16* commandLine;
    const char16* mainFile;
    const char16* language;
    uint8 source;
  };
  // The rows pair neighbours in the precedence: specific key over Culture, command line over file,
  // -keel over -culture=, and -fallbackculture= over the file but under the other switches.
  const Case cases[] = {
      {u"host", u"[Localization]\nCulture=fr\n", u"fr", kCultureFromMainFile},
      {u"host", u"[Localization]\nLanguage=de\nCulture=fr\n", u"de", kCultureFromMainFile},
      {u"host -culture=de", u"[Localization]\nCulture=fr\n", u"de", kCultureFromCommandLine},
      {u"host -language=fr", u"[Localization]\n", u"fr", kCultureFromCommandLine},
      {u"host -keel -culture=de", u"[Localization]\n", u"keel", kCultureFromCommandLine},
      {u"host", u"[Other]\n", u"", kCultureFromDefault},
      {u"host -fallbackculture=de", u"[Localization]\nCulture=fr\n", u"de", kCultureFromCommandLine},
      {u"host -fallbackculture=de -language=fr", u"[Localization]\n", u"fr", kCultureFromCommandLine},
      {u"host -fallbackculture=de -culture=fr", u"[Localization]\n", u"fr", kCultureFromCommandLine},
  };
  for (const Case& c : cases) {
    CommandLineSet(c.commandLine);
    Configure(c.mainFile);
    // 99 is no valid source, so a step that forgets to set it fails the comparison below.
    uint8 source = 99;
    const WideString language = GetConfiguredLanguageName(&source);
    // Converted to a string so that the characters are compared, not the pointers.
    EXPECT_EQ(std::u16string(language.Chars()), c.language) << Show(c.commandLine);
    EXPECT_EQ(source, c.source) << Show(c.commandLine);
  }
}

TEST_F(CultureSelectionTest, SelectionSetsAvailableCultures) {
  CultureManager* manager = CultureManager::Get();
  struct Case {
    const char16* commandLine;
    const char16* language;
    const char16* locale;
  };
  // All rows run on one manager, so each must also overwrite what the row before it selected. The
  // second row has different names and so takes the path that sets language and locale separately.
  const Case cases[] = {
      {u"host -culture=de", u"de", u"de"},
      {u"host -language=fr -locale=de", u"fr", u"de"},
      // No data for it: the first available culture instead (the native "en" has none either).
      {u"host -culture=xx", u"de", u"de"},
      {u"host -keel", u"keel", u"keel"},
  };
  // A section without keys, so that only the command line decides.
  Configure(u"[Localization]\n");
  for (const Case& c : cases) {
    CommandLineSet(c.commandLine);
    // Without the application flag no provider is asked for a native culture, which leaves the
    // fallback "en" for the xx row.
    InitializeCultureFromSettings(kLocalizationLoadCore);
    EXPECT_EQ(std::u16string(manager->GetTextCulture()->GetName().Chars()), c.language) << Show(c.commandLine);
    EXPECT_EQ(std::u16string(manager->GetFormatCulture()->GetName().Chars()), c.locale) << Show(c.commandLine);
  }
}

TEST_F(CultureSelectionTest, SaveCultureWritesTheCommandLineCultureToTheMainFile) {
  Configure(u"[Localization]\n");
  uint8 source = 99;
  WideString stored;
  CommandLineSet(u"host -culture=de");
  GetConfiguredLanguageName(&source);
  // Without -saveculture, resolving a name must leave the file alone.
  EXPECT_FALSE(store_.GetString(u"Localization", u"Language", &stored, GlobalIniFileNames[0]));
  // The second line has -saveculture but no -culture=, so it must neither store fr nor disturb the
  // de stored by the first.
  for (const char16* line : {u"host -culture=de -saveculture", u"host -saveculture -language=fr"}) {
    CommandLineSet(line);
    GetConfiguredLanguageName(&source);
    // Each getter writes only its own key, so both have to run before both keys can be checked.
    GetConfiguredLocaleName(&source);
  }
  // Only -culture= is stored, under the language and the locale key.
  ASSERT_TRUE(store_.GetString(u"Localization", u"Language", &stored, GlobalIniFileNames[0]));
  EXPECT_EQ(std::u16string(stored.Chars()), u"de");
  ASSERT_TRUE(store_.GetString(u"Localization", u"Locale", &stored, GlobalIniFileNames[0]));
  EXPECT_EQ(std::u16string(stored.Chars()), u"de");
}

TEST_F(CultureSelectionTest, AGroupCultureComesFromTheFirstFileAndValueThatSetIt) {
  // Index 4 is the settings file, which is read before the main file at index 0.
  GlobalIniFileNames[4] = WideString(u"/nowhere/Settings.ini");
  store_.AddDocument(GlobalIniFileNames[4],
                     CombinedDocument(u"[Localization.GroupCultures]\nUi=fr\n.Ui=de\nEmpty=\n"));
  Configure(u"[Localization.GroupCultures]\nUi=de\nAudio=de\nEmpty=fr\n");
  // Joins the pairs in order, so the comparisons check their sequence as well as their content.
  auto show = [](const GrowableArray<GroupCultureSetting>& pairs) {
    std::u16string out;
    for (const GroupCultureSetting& pair : pairs) {
      out += std::u16string(pair.group.ToString().Chars()) + u"=" + pair.culture.Chars() + u" ";
    }
    return out;
  };
  // The settings file gives Ui=fr; its second Ui and its empty value add nothing. The main file's
  // Ui then comes too late, while Audio and Empty are new.
  EXPECT_EQ(show(CollectGroupCultureSettings(0)), u"Ui=fr Audio=de Empty=fr ");
  // The main file has level 4: a minimum above the settings file's 2 leaves only its pairs.
  EXPECT_EQ(show(CollectGroupCultureSettings(4)), u"Ui=de Audio=de Empty=fr ");
  GrowableArray<GroupCultureSetting> none;
  // Level 4 is below the minimum of 5, so the section is not read although it holds pairs.
  CollectIniSectionPairs(none, 5, GlobalIniFileNames[0], 4);
  EXPECT_EQ(none.Count(), 0);
  // TearDown clears only index 0, so this name has to be reset here or later tests would still see
  // a settings file.
  GlobalIniFileNames[4] = WideString();
}

TEST_F(CultureSelectionTest, CoreInitializationReadsTheStringTableRedirects) {
  // No culture key is given, so the culture expected below can come only from the command line.
  Configure(u"[Localization.StringTableRedirects]\nRedirect=(OldTableId=Selection.Old,NewTableId=Selection.New)\n");
  CommandLineSet(u"host -culture=de");
  // One call has to do both jobs checked below: load the redirects and run the culture selection.
  InitializeCoreLocalization();
  NameValue id = NameValue::FromText(u"Selection.Old");
  // Changes the id in place, so the old name is gone after the call.
  RedirectTextTableId(id);
  EXPECT_EQ(std::u16string(id.ToString().Chars()), u"Selection.New");
  EXPECT_EQ(std::u16string(CultureManager::Get()->GetTextCulture()->GetName().Chars()), u"de");
  EXPECT_EQ(GetLocalizationService()->GetInitialized(), 1);
}

}  // namespace
}  // namespace keel
