/*
 * Checks the field parser on struct values, then feeds redirect lines to the loader's line
 * function and looks at both the warnings and the redirects that result. The redirects are shared
 * by the whole process, so the second test clears them at its end.
 */
#include "keel/text/localization/string_table_redirects.h"

#include <gtest/gtest.h>

#include "keel/diagnostics/console/console_testing.h"
#include "keel/strings/text_testing.h"
#include "keel/text/localization/text_table_load_handler.h"

namespace keel {
namespace {

TEST(StringTableRedirectsTest, FieldsOfAStructValue) {
  const WideString value(u"( TableId = Menu , OldKey=\"a\\\"b\",NewKey=\"c\")");
  WideString out;
  ASSERT_TRUE(FindStructValueField(value, u"TableId", &out));
  EXPECT_EQ(Text(out), u"Menu");
  ASSERT_TRUE(FindStructValueField(value, u"oldkey", &out));
  EXPECT_EQ(Text(out), u"a\"b");
  ASSERT_TRUE(FindStructValueField(value, u"NewKey", &out));
  EXPECT_EQ(Text(out), u"c");
  // The three failures are an absent field, a text without the opening bracket and a quote that is
  // never closed.
  EXPECT_FALSE(FindStructValueField(value, u"Missing", &out));
  EXPECT_FALSE(FindStructValueField(WideString(u"TableId=Menu"), u"TableId", &out));
  EXPECT_FALSE(FindStructValueField(WideString(u"(Key=\"open"), u"Key", &out));
}

TEST(StringTableRedirectsTest, LinesOfBothFormsAndTheirFaults) {
  RecordingLogDevice log;
  GetMainLogOutput().AddDevice(&log);
  struct Case {
    const char16* line;
    int warnings;
  };
  const Case cases[] = {
      {u"(OldTableId=R.Old,NewTableId=R.New)", 0},
      {u"(TableId=R.New,OldKey=\"a\",NewKey=\"b\")", 0},
      {u"(OldTableId=R.Lost,NewTableId=\"\")", 1},  // nothing added
      {u"(TableId=R.New,OldKey=\"\",NewKey=\"\")", 2},
      {u"(Something=1)", 1},
  };
  // The device's count grows over all lines, so the expected number is a running sum: 0, 0, 1, 3,
  // 4.
  int expected = 0;
  for (const Case& c : cases) {
    AddStringTableRedirectLine(WideString(c.line));
    expected += c.warnings;
    EXPECT_EQ(log.Count(kLogLevelWarning), expected) << Show(c.line);
  }
  // The device is a local of this test, so it must leave the shared output before it is destroyed.
  GetMainLogOutput().RemoveDevice(&log);
  NameValue id = NameValue::FromText(u"R.Old");
  WideString key(u"a");
  // The key redirect was added under R.New, so the table id has to be redirected first for "a" to
  // become "b".
  RedirectTextTableIdAndKey(id, key);
  EXPECT_TRUE(id == NameValue::FromText(u"R.New"));
  EXPECT_EQ(Text(key), u"b");
  NameValue lost = NameValue::FromText(u"R.Lost");
  RedirectTextTableIdAndKey(lost, key);
  EXPECT_TRUE(lost == NameValue::FromText(u"R.Lost"));
  ClearTextTableRedirects();
}

}  // namespace
}  // namespace keel
