/*
 * Checks macro expansion, its reverse for paths, and the macro table itself. Expected texts are
 * built from GetBaseDirectory at run time, so they hold wherever the test binary lies. Expansion
 * is tried both through the SettingValue constructor and through the copying function.
 */
#include "keel/config/setting_value.h"

#include <gtest/gtest.h>

#include "keel/config/config_testing.h"
#include "keel/platform/base_directory.h"

namespace keel {

TEST(SettingValueTest, KnownMacrosExpandInOnePass) {
  const std::u16string base = Units(GetBaseDirectory());
  struct Case {
    const char16* raw;
    std::u16string resolved;  // empty: no known macro
  };
  const Case cases[] = {
      {u"%BASEDIR%file.ini", base + u"file.ini"},
      {u"a%BASEDIR%b%BASEDIR%", u"a" + base + u"b" + base},
      {u"100% sure", u""},
      {u"%basedir%", u""},   // macros are case-sensitive
      {u"%UNKNOWN%", u""},
      {u"%BASEDIR", u""},
      {u"%%BASEDIR%%", u"%" + base + u"%"},
  };
  for (const Case& c : cases) {
    const SettingValue value(c.raw);
    EXPECT_EQ(Units(value.rawText), std::u16string(c.raw));
    EXPECT_EQ(Units(value.resolvedText), c.resolved) << Units(value.rawText).size();
    EXPECT_EQ(Units(value.EffectiveText()), c.resolved.empty() ? std::u16string(c.raw) : c.resolved);
  }
}

TEST(SettingValueTest, ManyMacrosInOneValue) {
  WideString raw;
  // Twenty macros make 41 pieces (20 times 2, plus an empty tail), well past the seven kept
  // inline, so the overflow array is exercised as well.
  for (int i = 0; i < 20; ++i) raw.AppendUnits(u"x%BASEDIR%", 10);
  const WideString expanded = ExpandDirectoryMacrosCopy(raw);
  EXPECT_EQ(expanded.Len(), 20 * (1 + GetBaseDirectory().Len()));
}

TEST(SettingValueTest, CollapseReplacesDirectoriesByMacros) {
  WideString path(GetBaseDirectory());
  path.AppendUnits(u"logs/a.txt", 10);
  WideString out;
  EXPECT_TRUE(CollapseDirectoryMacros(path, out));
  EXPECT_EQ(Units(out), u"%BASEDIR%logs/a.txt");
  EXPECT_EQ(Units(ExpandDirectoryMacrosCopy(out)), Units(path));
  // out still holds the previous result; it is overwritten even though nothing collapses.
  EXPECT_FALSE(CollapseDirectoryMacros(WideString(u"relative/path"), out));
  EXPECT_EQ(Units(out), u"relative/path");
}

TEST(SettingValueTest, MacroLengthsAndTexts) {
  const DirectoryMacro* table = DirectoryMacroTable();
  for (int32 i = 0; i < kDirectoryMacroCount; ++i) {
    EXPECT_EQ(std::u16string(table[i].macro).size(), size_t(table[i].length));
    // Entry 0 is the application name, which is no directory and has no closing slash.
    if (i > 0) {
      EXPECT_TRUE(table[i].directory.EndsWith(u"/", CaseMode::Sensitive)) << i;
    }
  }
}

}  // namespace keel
