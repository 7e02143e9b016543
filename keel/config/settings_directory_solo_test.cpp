// A program of its own: the settings directory is worked out once per process, here after the
// user's directories were pointed at a scratch directory.
#include "keel/config/settings_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "keel/config/application_name.h"
#include "keel/config/config_testing.h"
#include "keel/config/ini_store.h"
#include "keel/platform/base_directory.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {
namespace {

class SettingsDirectoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new ScratchDirectory();
    setenv("XDG_CONFIG_HOME", scratch_->Path("config").c_str(), 1);
    setenv("XDG_STATE_HOME", scratch_->Path("state").c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  static ScratchDirectory* scratch_;
};

ScratchDirectory* SettingsDirectoryTest::scratch_ = nullptr;

TEST_F(SettingsDirectoryTest, SettingsFilesLieInTheConfigurationDirectory) {
  const std::u16string directory = SettingsDirectoryPath();
  EXPECT_EQ(directory, scratch_->Wide("config/keel/"));
  // Worked out once: the same characters at the same place.
  EXPECT_EQ(SettingsDirectoryPath(), SettingsDirectoryPath());
  EXPECT_FALSE(SettingsFileExists(WideString(u"tool.ini")));
  EXPECT_EQ(LoadSettingsFileText(WideString(u"tool.ini")).Len(), 0);
  scratch_->MakeDirectories("config/keel");
  scratch_->Write("config/keel/tool.ini", "[S]\nK=1\n");
  EXPECT_TRUE(SettingsFileExists(WideString(u"tool.ini")));
  EXPECT_EQ(Units(LoadSettingsFileText(WideString(u"tool.ini"))), u"[S]\nK=1\n");
}

TEST_F(SettingsDirectoryTest, BaseDirectoryTextEndsWithOneSeparator) {
  const std::u16string text = BaseDirectoryText();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), u'/');
  EXPECT_NE(text.substr(text.size() >= 2 ? text.size() - 2 : 0), u"//");
}

TEST_F(SettingsDirectoryTest, PathRootIsTheOverrideElseTheStateDirectoryOfTheApplication) {
  const std::u16string state = scratch_->Wide("state/keel/");
  SetApplicationName(nullptr);
  const char16* unnamed = CachedPathRootText();
  EXPECT_EQ(std::u16string(unnamed), state);
  SetApplicationName(u"Demo");
  // The name is taken when the text is worked out again: after the override changes, and
  // once the configuration store becomes ready.
  EXPECT_EQ(std::u16string(CachedPathRootText()), state);
  SetPathRootOverride(WideString(u"/data/root/"));
  const char16* overridden = CachedPathRootText();
  EXPECT_EQ(std::u16string(overridden), u"/data/root/");
  IniStore store(1);
  store.readyForUse = 1;
  IniStore* previous = GlobalConfigStore;
  GlobalConfigStore = &store;
  EXPECT_EQ(std::u16string(CachedPathRootText()), u"/data/root/");  // the override stays
  SetPathRootOverride(WideString());
  EXPECT_EQ(std::u16string(CachedPathRootText()), state + u"Demo/");
  GlobalConfigStore = previous;
  // Texts handed out earlier still hold what they held.
  EXPECT_EQ(std::u16string(unnamed), state);
  EXPECT_EQ(std::u16string(overridden), u"/data/root/");
  SetApplicationName(nullptr);
}

}  // namespace
}  // namespace keel
