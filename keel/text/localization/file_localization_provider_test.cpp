// The file provider's Tools directories: the secondary list loads with the first, the optional
// one only when the settings ask for it, and otherwise gives its native texts alone.
#include <string>

#include "gtest/gtest.h"
#include "keel/config/config_testing.h"
#include "keel/config/ini_store.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/text/localization/file_localization_provider.h"
#include "keel/text/localization/localization_directories.h"
#include "keel/text/localization/localization_paths.h"
#include "keel/text/localization/localization_resource_files.h"

namespace keel {
namespace {

// Loads translation tables from real files under a scratch directory and checks which of them
// reach the provider's two tables. The fixture writes one directory for each of three lists,
// registers the directories by kind, and points the global config store at its own store. A test
// then puts an ini document into that store, runs the provider and looks texts up by namespace and
// key. The directory lists, store pointer and ini name are global, so the teardown must put them
// back before the fixture's members die.
class ToolsDirectoriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One directory per list, each with a German table; the optional one is authored in en.
    for (const char* name : {"tools", "secondary", "optional"}) {
      // Only the optional directory gets an en table as well, so a text starting with "en " can
      // have come from nowhere else.
      const std::string culture = std::string(name) == "optional" ? "en" : "de";
      WriteTable(name, "de", std::u16string(u"de ") + Wide(name));
      if (culture == "en") WriteTable(name, "en", std::u16string(u"en ") + Wide(name));
    }
    const std::string descriptor = scratch_.Path("optional/optional.locdesc");
    ASSERT_TRUE(SaveLocalizationDescriptorFile({WideString(u"en"), WideString(u"optional")},
                                               WideString(Wide(descriptor).c_str())));
    Set(LocalizationDirectoryKind::kTools, "tools/");
    Set(LocalizationDirectoryKind::kSecondaryTools, "secondary/");
    Set(LocalizationDirectoryKind::kOptionalTools, "optional/");
    previous_ = GlobalConfigStore;
    GlobalConfigStore = &store_;
    // The name is just the key under which a test adds its document to store_; no file is written
    // there.
    GlobalIniFileNames[0] = WideString(u"/nowhere/Main.ini");
  }
  void TearDown() override {
    for (LocalizationDirectoryKind kind : {LocalizationDirectoryKind::kTools, LocalizationDirectoryKind::kSecondaryTools,
                                           LocalizationDirectoryKind::kOptionalTools}) {
      SetLocalizationDirectories(kind, nullptr);
    }
    // The global pointer refers to a member of this fixture, so leaving it set would dangle in the
    // next test.
    GlobalConfigStore = previous_;
    GlobalIniFileNames[0] = WideString();
  }

  // Widens char by char, which is right for ASCII names and paths only.
  static std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

  // <dir>/<culture>/<dir>.ktexts with one text under Tools/<dir>.
  void WriteTable(const std::string& dir, const std::string& culture, const std::u16string& text) {
    LocalizationEntryTable table;
    AddLocalizationEntry(table, PooledTextKey(u"Tools"), PooledTextKey(Wide(dir).c_str()), WideString(u"src"),
                         WideString(text.c_str()), 0, PooledTextKey());
    // The folders must exist before the table is saved. The culture may hold several components:
    // directory cased3 with linux/overlay/PT-br gives cased3/linux/overlay/PT-br/cased3.ktexts.
    scratch_.MakeDirectories(dir + "/" + culture);
    ASSERT_TRUE(SaveLocalizationTableFile(
        table, WideString(Wide(scratch_.Path(dir + "/" + culture + "/" + dir + ".ktexts")).c_str())));
  }
  void Set(LocalizationDirectoryKind kind, const std::string& dir) {
    GrowableArray<WideString> list;
    list.Add(WideString(scratch_.Wide(dir).c_str()));
    SetLocalizationDirectories(kind, &list);
  }
  static std::u16string Text(const LocalizationEntryTable& table, const char16* key) {
    const LocalizationEntry* entry = table.Find(TextIdentity{PooledTextKey(u"Tools"), PooledTextKey(key)});
    // The marker tells a missing entry from one whose text is empty.
    return entry != nullptr ? std::u16string(entry->text.Chars()) : u"(none)";
  }

  ScratchDirectory scratch_;
  IniStore store_;
  IniStore* previous_ = nullptr;
};

TEST_F(ToolsDirectoriesTest, OptionalDirectoriesLoadOnlyWhenAskedFor) {
  FileLocalizationProvider provider;
  GrowableArray<WideString> chain;
  chain.Add(WideString(u"de"));
  const uint8 flags = kLocalizationLoadNative | kLocalizationLoadTools;
  struct Case {
    const char16* mainFile;
    const char16* optionalText;
  };
  for (const Case& c : {Case{u"[Localization]\n", u"(none)"},
                        Case{u"[Localization]\nLoadOptionalToolsLocalization=True\n", u"de optional"}}) {
    store_.AddDocument(GlobalIniFileNames[0], CombinedDocument(c.mainFile));
    // Fresh tables in each round, so a text left from the round before cannot satisfy the checks.
    LocalizationEntryTable native;
    LocalizationEntryTable localized;
    provider.LoadLocalizationEntries(flags, chain, native, localized);
    EXPECT_EQ(Text(localized, u"tools"), u"de tools");
    EXPECT_EQ(Text(localized, u"secondary"), u"de secondary");
    EXPECT_EQ(Text(localized, u"optional"), c.optionalText);
    // Held back or not, its descriptor gives the native texts.
    EXPECT_EQ(Text(native, u"optional"), u"en optional");
  }
}

// A culture's folder is found ignoring case, as the scan of available cultures finds it, in the
// plain place and under the alternate culture root.
TEST_F(ToolsDirectoriesTest, CultureFoldersMatchIgnoringCase) {
  struct Case {
    const char* folder;
    const char16* culture;
  };
  // Each case gets a directory of its own, cased0 to cased3. On a file system that ignores case,
  // DE, De and de would otherwise be one folder and a case could pass on another's table.
  int round = 0;
  // The first two cases vary the folder's case, the third the requested culture's, and the last
  // looks below the alternate root.
  for (const Case& c : {Case{"DE", u"de"}, Case{"De", u"de"}, Case{"de", u"DE"},
                        Case{"linux/overlay/PT-br", u"pt-BR"}}) {
    const std::string dir = "cased" + std::to_string(round++);
    WriteTable(dir, c.folder, u"found");
    LocalizationEntryTable table;
    LoadCultureResourceFiles(table, WideString(scratch_.Wide(dir + "/").c_str()), WideString(c.culture),
                             WideString(Wide(dir + ".ktexts").c_str()), 0);
    EXPECT_EQ(Text(table, Wide(dir).c_str()), u"found") << c.folder;
  }
}

}  // namespace
}  // namespace keel
