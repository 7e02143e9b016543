/*
 * Runs the settings file functions on real files under a scratch directory and checks both their
 * answers and the text left on disk. The functions keep nothing between calls, so a test can seed
 * or replace SettingsValues.ini with scratch_.Write and the next call sees the new text. The
 * fixture also points XDG_RUNTIME_DIR into the scratch directory, which lets one test delete that
 * directory without touching the real one, and puts the old value back afterwards.
 */
#include "keel/config/settings_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "keel/config/config_files_testing.h"

namespace keel {
namespace {

class SettingsFileTest : public ConfigFilesTest {
 protected:
  void SetUp() override {
    ConfigFilesTest::SetUp();
    const char* previous = getenv("XDG_RUNTIME_DIR");
    // An unset variable and an empty one are kept apart, so that TearDown can restore either state
    // exactly.
    hadRuntime_ = previous != nullptr;
    // The text is copied before setenv runs, because changing the variable may invalidate the
    // pointer getenv returned.
    if (hadRuntime_) previousRuntime_ = previous;
    setenv("XDG_RUNTIME_DIR", scratch_.Path("run").c_str(), 1);
  }
  void TearDown() override {
    if (hadRuntime_) {
      setenv("XDG_RUNTIME_DIR", previousRuntime_.c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    ConfigFilesTest::TearDown();
  }
  bool hadRuntime_ = false;
  std::string previousRuntime_;
};

TEST_F(SettingsFileTest, ValuesAndSections) {
  const WideString sub(u"tool"), section(u"S"), key(u"K");
  WideString out(u"untouched");
  EXPECT_FALSE(SettingsFileGetValue(sub, section, key, &out));
  EXPECT_EQ(Units(out), u"untouched");
  // Neither the file nor its directory was made by this test: a missing file reads as empty, and
  // the save creates what is needed.
  EXPECT_TRUE(SettingsFileSetValue(sub, section, key, WideString(u"1")));
  EXPECT_TRUE(SettingsFileGetValue(sub, section, key, &out));
  EXPECT_EQ(Units(out), u"1");
  EXPECT_TRUE(scratch_.Exists("home/keel/tool/SettingsValues.ini"));

  // A key written three times: setting replaces its most recent value only; removing takes all
  // and answers false.
  scratch_.Write("home/keel/tool/SettingsValues.ini", "[S]\nK=a\nK=b\nK=c\n[T]\nX=1\n");
  EXPECT_TRUE(SettingsFileSetValue(sub, section, key, WideString(u"z")));
  EXPECT_EQ(scratch_.Read("home/keel/tool/SettingsValues.ini"), "[S]\nK=a\nK=b\nK=z\n[T]\nX=1\n");
  // K holds a, b and z here. All three go and the file is written, but the answer is true only
  // when exactly one value was removed.
  EXPECT_FALSE(SettingsFileRemoveKey(sub, section, key));
  EXPECT_FALSE(SettingsFileGetValue(sub, section, key, &out));
  EXPECT_FALSE(SettingsFileRemoveSection(sub, WideString(u"Missing")));
  // The file spells this section [T], so the removal relies on section names matching without
  // regard to case.
  EXPECT_TRUE(SettingsFileRemoveSection(sub, WideString(u"t")));
}

TEST_F(SettingsFileTest, ValuesSurviveAnEmptiedRuntimeDirectory) {
  scratch_.MakeDirectories("run/keel");
  ASSERT_TRUE(SettingsFileSetValue(WideString(u"tool"), WideString(u"S"), WideString(u"K"), WideString(u"kept")));
  std::filesystem::remove_all(scratch_.Path("run"));  // a logout
  WideString out;
  EXPECT_TRUE(SettingsFileGetValue(WideString(u"tool"), WideString(u"S"), WideString(u"K"), &out));
  EXPECT_EQ(Units(out), u"kept");
}

// A file that exists but cannot be read is left as it is, and no operation answers as if it
// had been done.
TEST_F(SettingsFileTest, AFileThatCannotBeReadIsLeftAndEveryOperationAnswersFalse) {
  const char* path = "home/keel/tool/SettingsValues.ini";
  const std::string text = "; kept\n[S]\nK=old\n";
  scratch_.MakeDirectories("home/keel/tool");
  scratch_.Write(path, text);
  const WideString sub(u"tool"), section(u"S"), key(u"K");
  WideString out;
  // Reading succeeds before the layer is in place, so the failures below come from the layer and
  // not from a wrong path or text.
  ASSERT_TRUE(SettingsFileGetValue(sub, section, key, &out));
  EXPECT_EQ(Units(out), u"old");
  UnreadableFileLayer unreadable(u"tool/SettingsValues.ini");
  out = WideString(u"untouched");
  EXPECT_FALSE(SettingsFileSetValue(sub, section, key, WideString(u"new")));
  // Section T is not in the file. If the failed read passed for an empty file, this call would add
  // T and replace the old text.
  EXPECT_FALSE(SettingsFileSetValue(sub, WideString(u"T"), key, WideString(u"new")));
  EXPECT_FALSE(SettingsFileRemoveKey(sub, section, key));
  EXPECT_FALSE(SettingsFileRemoveSection(sub, section));
  EXPECT_FALSE(SettingsFileGetValue(sub, section, key, &out));
  EXPECT_EQ(Units(out), u"untouched");
  EXPECT_EQ(scratch_.Read(path), text);
}

TEST_F(SettingsFileTest, SubDirectoriesStayInsideTheConfigurationDirectory) {
  // A leading "..", a leading separator and a ".." further in. The last one splits into a, .., ..
  // and b, and is refused at the first ".." without being resolved.
  for (const char16* sub : {u"../escape", u"/tmp/abs", u"a/../../b"}) {
    EXPECT_FALSE(SettingsFileSetValue(WideString(sub), WideString(u"S"), WideString(u"K"), WideString(u"1")));
  }
  EXPECT_FALSE(scratch_.Exists("escape"));
}

}  // namespace
}  // namespace keel
