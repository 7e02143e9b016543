/*
 * Checks the lists through their file: one object adds values and saves, and a second object on
 * the same path shows what was really stored. Other tests seed the file by hand to reach long
 * lists, foreign sections and a failed read.
 */
#include "keel/config/settings_lists.h"

#include <gtest/gtest.h>

#include <string>

#include "keel/config/config_files_testing.h"

namespace keel {
namespace {

class SettingsListsTest : public ConfigFilesTest {};

std::vector<std::u16string> Texts(const GrowableArray<WideString>& values) {
  std::vector<std::u16string> out;
  for (const WideString& value : values) out.push_back(Units(value));
  return out;
}

TEST_F(SettingsListsTest, RecentValuesMoveToTheEndAndSurviveASave) {
  {
    SettingsLists lists(File("lists.ini"));
    lists.AddRecent(u"Files", u"a.txt");
    lists.AddRecent(u"Files", u"b.txt");
    // Matches a.txt without regard to case: the list goes from a.txt, b.txt to b.txt, A.TXT.
    lists.AddRecent(u"Files", u"A.TXT");
    // A null name is the empty name, so this value lands in the list that is read back with u""
    // below.
    lists.AddRecent(nullptr, u"unnamed");
  }
  SettingsLists again(File("lists.ini"));
  GrowableArray<WideString> out;
  again.Get(u"files", &out);
  EXPECT_EQ(Texts(out), (std::vector<std::u16string>{u"b.txt", u"A.TXT"}));
  again.Get(u"", &out);
  EXPECT_EQ(Texts(out), std::vector<std::u16string>{u"unnamed"});
  again.Get(u"Missing", &out);
  EXPECT_EQ(out.Count(), 0);
}

TEST_F(SettingsListsTest, LongListsKeepTheNewestAndForeignSectionsGo) {
  // The lower-case prefix shows that list sections are recognized without regard to case.
  std::string text = "[settingslist::Big]\n";
  for (int i = 0; i < 70; ++i) text += "Item=v" + std::to_string(i) + "\n";
  text += "[Other]\nK=1\n";
  scratch_.Write("lists.ini", text);
  SettingsLists lists(File("lists.ini"));
  lists.AddRecent(u"Big", u"new");
  GrowableArray<WideString> out;
  lists.Get(u"Big", &out);
  ASSERT_EQ(out.Count(), 65);
  // Of v0 to v69 the oldest 70 - 64 = 6 go, which leaves v6 first and the new value at index 64.
  EXPECT_EQ(Units(out[0]), u"v6");
  EXPECT_EQ(Units(out[64]), u"new");
  EXPECT_EQ(scratch_.Read("lists.ini").find("Other"), std::string::npos);
}

// Lists read from a file that cannot be read would be empty: they are never written over it.
TEST_F(SettingsListsTest, AFileThatCannotBeReadIsNeverWrittenOver) {
  const std::string text = "[SettingsList::Files]\nItem=kept.txt\n";
  scratch_.Write("lists.ini", text);
  GrowableArray<WideString> out;
  SettingsLists(File("lists.ini")).Get(u"Files", &out);
  ASSERT_EQ(Texts(out), std::vector<std::u16string>{u"kept.txt"});
  {
    // The layer lasts only for this block, so the objects created after it read the file normally.
    // Both calls inside must fail: AddRecent changes its list in memory but ends in the same
    // refused Save.
    UnreadableFileLayer unreadable(u"lists.ini");
    SettingsLists lists(File("lists.ini"));
    EXPECT_FALSE(lists.AddRecent(u"Files", u"new.txt"));
    EXPECT_FALSE(lists.Save());
  }
  EXPECT_EQ(scratch_.Read("lists.ini"), text);
  // Saved before anything was read, the lists are the file's.
  SettingsLists fresh(File("lists.ini"));
  EXPECT_TRUE(fresh.Save());
  SettingsLists again(File("lists.ini"));
  again.Get(u"Files", &out);
  EXPECT_EQ(Texts(out), std::vector<std::u16string>{u"kept.txt"});
}

}  // namespace
}  // namespace keel
