/*
 * Builds configuration documents out of small scratch files and checks which value wins. A test
 * writes layer files under lib and app, and where needed a saved copy, then loads the Demo
 * document and reads its values back; the tests that need less call the hierarchy builder,
 * LoadLayers, CombineFile or GetSavedConfigFilePath directly. Files and command line must be in
 * place before the load, since the document is made from what is found at that moment. The
 * round-trip tests then write the document to the path the next load reads.
 */
#include "keel/config/config_layers.h"

#include <gtest/gtest.h>

#include "keel/config/config_files_testing.h"
#include "keel/config/ini_store.h"
#include "keel/config/ini_writer.h"

namespace keel {
namespace {

using Values = std::vector<std::u16string>;

// The saved copy's path appears twice here, as a name relative to the scratch directory for
// writing and reading, and as a full path for WriteDocument. Both must match the path Load derives
// from kSaved, or a test's saved file would go unnoticed.
class ConfigLayersTest : public ConfigFilesTest {
 protected:
  // The Demo document built from the scratch directories.
  bool Load(IniDocument& document, bool writeBack = false) {
    // The null platform selects the default one, which is why SavedName contains Linux64. Without
    // writeBack a load leaves the saved file alone, so tests that want one on disk call
    // WriteDocument.
    return LoadConfigDocument(document, u"Demo", Dir("lib").Chars(), Dir("app").Chars(), true, nullptr, writeBack,
                              Dir(kSaved).Chars());
  }
  static std::string SavedName() { return std::string(kSaved) + "/Linux64/Demo.ini"; }
  WideString SavedFile() const { return File(SavedName()); }
};

// A key is layer * 10000 + expansion * 100 + platform variant: 10100 is layer 1 with expansion 1,
// and 20002 is layer 2 for the third platform name. The test writes no files, so entries stand for
// possible paths, not for files found.
TEST_F(ConfigLayersTest, HierarchyKeysFollowLayersExpansionsAndPlatforms) {
  IniDocument document;
  IniDocument::BuildLayerHierarchy(&document, u"Demo", nullptr, Dir("lib").Chars(), Dir("app").Chars());
  const auto& layers = document.hierarchy.layers;
  // A single-file layer: one key, whatever the expansions and platforms.
  ASSERT_NE(layers.Find(0), nullptr);
  EXPECT_EQ(Units(layers.Find(0)->fileName), Units(File("lib/Base.ini")));
  EXPECT_EQ(layers.Find(100), nullptr);
  // A layer without the platform placeholder: variant 0 only, and the expansions that apply.
  EXPECT_EQ(Units(layers.Find(10000)->fileName), Units(File("lib/BaseDemo.ini")));
  EXPECT_NE(layers.Find(10100), nullptr);
  EXPECT_EQ(layers.Find(10200), nullptr);  // the expansion's text is not in the path
  EXPECT_EQ(layers.Find(10001), nullptr);
  // A platform layer: the related platforms first, the platform itself last.
  EXPECT_EQ(Units(layers.Find(20000)->fileName), Units(File("lib/platforms/Unix/BaseUnixDemo.ini")));
  EXPECT_EQ(Units(layers.Find(20002)->fileName), Units(File("lib/platforms/Linux64/BaseLinux64Demo.ini")));
  // Building again replaces the entries of equal keys.
  const int32 count = layers.Count();
  IniDocument::BuildLayerHierarchy(&document, u"Demo", nullptr, Dir("lib").Chars(), Dir("app").Chars());
  EXPECT_EQ(document.hierarchy.layers.Count(), count);
}

// List shows the two adding forms: Base.ini gives 1, then BaseDemo.ini adds 2, while its +List=1
// adds nothing because 1 is already there. A reads user in the document but stays lib in the
// baseline, which holds the layers without the saved file.
TEST_F(ConfigLayersTest, LaterLayersAndTheSavedFileWin) {
  scratch_.Write("lib/Base.ini", "[S]\nA=lib\nB=lib\n.List=1\n");
  scratch_.Write("lib/BaseDemo.ini", "[S]\nB=libdemo\n+List=2\n+List=1\n");
  scratch_.Write("app/DefaultDemo.ini", "[S]\nC=app\n");
  scratch_.Write(SavedName(), "[S]\nA=user\n");
  IniDocument document;
  ASSERT_TRUE(Load(document));
  EXPECT_EQ(ValuesOf(document, u"S", u"A"), Values{u"user"});
  EXPECT_EQ(ValuesOf(document, u"S", u"B"), Values{u"libdemo"});
  EXPECT_EQ(ValuesOf(document, u"S", u"C"), Values{u"app"});
  EXPECT_EQ(ValuesOf(document, u"S", u"List"), (Values{u"1", u"2"}));
  ASSERT_NE(document.baselineDocument, nullptr);
  EXPECT_EQ(ValuesOf(*document.baselineDocument, u"S", u"A"), Values{u"lib"});
  EXPECT_EQ(Units(document.name.ToString()), u"Demo");
}

// B still equals its default and so is left out of the saved file, yet the second load gets it
// from the layer. List must read back as the one element "only": the saved text has to replace the
// defaults 1 and 2, not add to them.
TEST_F(ConfigLayersTest, WrittenChangesReadBackAndDefaultsAreNotCopied) {
  scratch_.Write("lib/Base.ini", "[S]\nA=lib\nB=lib\n.List=1\n.List=2\n[ConfigFileVersion]\nVersion=1\n");
  IniDocument document;
  ASSERT_TRUE(Load(document));
  IniDocument::SetString(document, u"S", u"A", u"mine");
  GrowableArray<WideString> list;
  list.Add(WideString(u"only"));
  IniDocument::SetArray(document, u"S", u"List", list);
  ASSERT_TRUE(WriteDocument(document, SavedFile(), WideString()));
  EXPECT_EQ(document.changed, 0);
  const std::string saved = scratch_.Read(SavedName());
  EXPECT_EQ(saved.find("B="), std::string::npos) << saved;
  EXPECT_NE(saved.find("Version=1"), std::string::npos) << saved;  // the version is always written

  IniDocument again;
  ASSERT_TRUE(Load(again));
  EXPECT_EQ(ValuesOf(again, u"S", u"A"), Values{u"mine"});
  EXPECT_EQ(ValuesOf(again, u"S", u"B"), Values{u"lib"});
  EXPECT_EQ(ValuesOf(again, u"S", u"List"), Values{u"only"});
}

// The saved file has no version while the defaults have 2, so it counts as outdated. Keep survives
// because PreserveSection names it; Drop disappears as a whole section, and A falls back from user
// to lib.
TEST_F(ConfigLayersTest, OutdatedSavedFileKeepsOnlyItsPreservedSections) {
  scratch_.Write("lib/Base.ini", "[ConfigFileVersion]\nVersion=2\n.PreserveSection=Keep\n[S]\nA=lib\n");
  scratch_.Write(SavedName(), "[Keep]\nK=1\n[Drop]\nD=1\n[S]\nA=user\n");
  IniDocument document;
  ASSERT_TRUE(Load(document));
  EXPECT_EQ(ValuesOf(document, u"Keep", u"K"), Values{u"1"});
  EXPECT_EQ(document.FindSection(WideString(u"Drop")), nullptr);
  EXPECT_EQ(ValuesOf(document, u"S", u"A"), Values{u"lib"});
  EXPECT_EQ(ValuesOf(document, u"ConfigFileVersion", u"Version"), Values{u"2"});
}

// Saved version 3 against default version 2 is not outdated, so A keeps the user's value and the
// load just fills in New, which the saved file lacks.
TEST_F(ConfigLayersTest, NewerSavedFileKeepsItsValuesAndGetsMissingDefaults) {
  scratch_.Write("lib/Base.ini", "[ConfigFileVersion]\nVersion=2\n[S]\nA=lib\nNew=default\n");
  scratch_.Write(SavedName(), "[ConfigFileVersion]\nVersion=3\n[S]\nA=user\n");
  IniDocument document;
  ASSERT_TRUE(Load(document));
  EXPECT_EQ(ValuesOf(document, u"S", u"A"), Values{u"user"});
  EXPECT_EQ(ValuesOf(document, u"S", u"New"), Values{u"default"});
}

// The empty marker section is enough to ask for a refresh. The layers then go over the saved
// values, so A returns to lib, while Own has no default that could replace it.
TEST_F(ConfigLayersTest, RefreshMarkerAppliesTheLayersAgain) {
  scratch_.Write("lib/Base.ini", "[S]\nA=lib\n");
  scratch_.Write(SavedName(), "[RefreshLayers]\n[S]\nA=user\nOwn=kept\n");
  IniDocument document;
  ASSERT_TRUE(Load(document));
  EXPECT_EQ(ValuesOf(document, u"S", u"A"), Values{u"lib"});
  EXPECT_EQ(ValuesOf(document, u"S", u"Own"), Values{u"kept"});
}

TEST_F(ConfigLayersTest, RequiredLayersAndAbsentStacks) {
  IniFileHierarchy hierarchy;
  // The 1 inside the braces marks the layer as required; the 0 in the entry added later marks that
  // one as optional.
  hierarchy.AddStaticLayer({File("lib/Missing.ini"), 1, WideString()}, 1, 0, 0);
  IniDocument target;
  // Only a required layer, and it is absent: no optional layer exists, so nothing loads.
  EXPECT_TRUE(LoadLayers(hierarchy, &target));
  scratch_.Write("lib/Present.ini", "[S]\nA=1\n");
  hierarchy.AddStaticLayer({File("lib/Present.ini"), 0, WideString()}, 0, 0, 0);
  // With one optional layer present the stack is really loaded, so the absent required file now
  // counts. The target's hierarchy stays empty because it is set on success alone.
  EXPECT_FALSE(LoadLayers(hierarchy, &target));
  EXPECT_EQ(target.hierarchy.layers.Count(), 0);
}

// A line "#+name" pulls in another file ahead of the one that holds it, so B=common is replaced by
// B=top. A base that is absent or lies outside the directory is passed over and the rest of the
// file still loads; an absent file named in the call itself gives false.
TEST_F(ConfigLayersTest, BaseFilesLoadFirstAndStayInTheirDirectory) {
  scratch_.Write("outside.ini", "[S]\nSecret=1\n");
  scratch_.Write("lib/common.ini", "[S]\nA=common\nB=common\n");
  scratch_.Write("lib/top.ini", "#+common.ini\n[S]\nB=top\n");
  scratch_.Write("lib/escape.ini", "#+../outside.ini\n[S]\nC=escape\n");
  scratch_.Write("lib/missing.ini", "#+nothing.ini\n[S]\nD=1\n");
  IniDocument document;
  EXPECT_TRUE(IniDocument::CombineFile(&document, File("lib/top.ini")));
  EXPECT_TRUE(IniDocument::CombineFile(&document, File("lib/escape.ini")));
  EXPECT_TRUE(IniDocument::CombineFile(&document, File("lib/missing.ini")));
  EXPECT_FALSE(IniDocument::CombineFile(&document, File("lib/none.ini")));
  EXPECT_EQ(ValuesOf(document, u"S", u"A"), Values{u"common"});
  EXPECT_EQ(ValuesOf(document, u"S", u"B"), Values{u"top"});
  EXPECT_EQ(ValuesOf(document, u"S", u"C"), Values{u"escape"});
  EXPECT_EQ(ValuesOf(document, u"S", u"D"), Values{u"1"});
  EXPECT_TRUE(ValuesOf(document, u"S", u"Secret").empty());
}

TEST_F(ConfigLayersTest, CommandLineOverridesAreAppliedButNotWritten) {
  scratch_.Write("lib/Base.ini", "[S]\nA=lib\n");
  // The section may stand in brackets and the separator may be a double colon. "Bad" has no value
  // and "NoSeparator=1" no section, so both are skipped, and -ini:Other addresses another
  // document; that leaves the two records counted below.
  CommandLineSet(u"test -ini:Demo=[S]::A=fromline,S::B=two,Bad,NoSeparator=1 -ini:Other=S::A=other");
  IniDocument document;
  ASSERT_TRUE(Load(document));
  EXPECT_EQ(ValuesOf(document, u"S", u"A"), Values{u"fromline"});
  EXPECT_EQ(ValuesOf(document, u"S", u"B"), Values{u"two"});
  EXPECT_EQ(document.textRecords.Count(), 2);
  // An ordinary change gives the writer something to save, so the missing "fromline" is not merely
  // the result of an empty file.
  IniDocument::SetString(document, u"S", u"C", u"typed");
  ASSERT_TRUE(WriteDocument(document, SavedFile(), WideString()));
  const std::string saved = scratch_.Read(SavedName());
  EXPECT_EQ(saved.find("fromline"), std::string::npos) << saved;
  EXPECT_NE(saved.find("C=typed"), std::string::npos) << saved;
}

TEST_F(ConfigLayersTest, SavedFilePathAndItsSwitch) {
  EXPECT_EQ(Units(GetSavedConfigFilePath(u"Demo", nullptr, Dir(kSaved).Chars())),
            Units(File(std::string(kSaved) + "/Linux64/Demo.ini")));
  EXPECT_EQ(Units(GetSavedConfigFilePath(u"Demo", u"Other", Dir(kSaved).Chars())),
            Units(File(std::string(kSaved) + "/Other/Demo.ini")));
  // The switch name is the base name followed by Ini, and its path is taken as it stands, without
  // the directory or platform.
  CommandLineSet(u"test -DemoIni=/elsewhere/x.ini");
  EXPECT_EQ(Units(GetSavedConfigFilePath(u"Demo", nullptr, Dir(kSaved).Chars())), u"/elsewhere/x.ini");
}

}  // namespace
}  // namespace keel
