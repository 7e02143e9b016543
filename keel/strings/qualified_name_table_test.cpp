/*
 * Fills one table with two entries and runs both public lookups over spellings that hit and
 * spellings that miss.
 */
#include "keel/strings/qualified_name_table.h"

#include <gtest/gtest.h>

#include <string>

namespace keel {
namespace {

TEST(QualifiedNameTableTest, NamesAreFoundWithOrWithoutTheTablesQualifierAndWithoutCase) {
  QualifiedNameTable table(WideString(u"Colors"));
  EXPECT_EQ(table.FindValueByName(WideString(u"red")), 0);  // an empty table
  table.Add(WideString(u"Red"), MakeCounted<QualifiedNameEntry>(QualifiedNameEntry{WideString(u"#f00"), 1}));
  // This key holds a space itself, so a lookup may remove only the table's own name, not
  // everything up to the first space.
  table.Add(WideString(u"Dark Blue"),
            MakeCounted<QualifiedNameEntry>(QualifiedNameEntry{WideString(u"#008"), 2}));
  struct Case {
    const char16* name;
    int32 value;
    const char16* text;
  };
  // "COLORS dark blue" loses its 7-unit prefix and leaves "dark blue"; "Colors" alone is shorter
  // than the prefix, stays whole and misses.
  for (const Case& c : {Case{u"red", 1, u"#f00"}, Case{u"Colors Red", 1, u"#f00"},
                        Case{u"colors RED", 1, u"#f00"}, Case{u"COLORS dark blue", 2, u"#008"},
                        Case{u"Dark Blue", 2, u"#008"}, Case{u"ColorsRed", 0, u""},
                        Case{u"Colors", 0, u""}, Case{u"Shapes Red", 0, u""},
                        Case{u"", 0, u""}}) {
    EXPECT_EQ(table.FindValueByName(WideString(c.name)), c.value) << std::u16string(c.name).size();
    EXPECT_EQ(std::u16string(table.FindTextByName(WideString(c.name)).Chars()), c.text);
  }
}

}  // namespace
}  // namespace keel
