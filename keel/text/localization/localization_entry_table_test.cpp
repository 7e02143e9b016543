/*
 * Checks which of two texts stays under one identity, when a conflict is logged, and that reserved
 * room is enough. The fixture's Add always writes to the same namespace and key, so each call
 * competes with the entry left by the one before. Log output is routed to a recording device, from
 * which the tests count the warnings. The reservation test goes round Add and makes its own keys,
 * since it needs many identities.
 */
#include "keel/text/localization/localization_entry_table.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "keel/diagnostics/recording_log_device_testing.h"
#include "keel/strings/text_testing.h"

namespace keel {
namespace {

class EntryTableTest : public ::testing::Test {
 protected:
  void Add(const char16* source, const char16* text, int32 priority, const char16* file) {
    AddLocalizationEntry(table_, ns_, key_, WideString(source), WideString(text), priority,
                         PooledTextKey(file));
  }
  // Find's result is used without a null test, so an Add must come first.
  const LocalizationEntry& Entry() { return *table_.Find(TextIdentity{ns_, key_}); }

  RecordingLogDevice log_;
  // Declared after log_ because it is built from it; it is also destroyed before it.
  ScopedErrorWarningDevice route_{log_};
  LocalizationEntryTable table_;
  PooledTextKey ns_{u"Menu"};
  PooledTextKey key_{u"Quit"};
};

TEST_F(EntryTableTest, LowerPriorityWinsWhicheverComesFirst) {
  // Low first tests that the later candidate is dropped; low second tests that it replaces text,
  // priority and file together.
  for (bool lowFirst : {true, false}) {
    table_.Clear();
    if (lowFirst) Add(u"Quit", u"Beenden", -1000, u"a");
    Add(u"Quit", u"Ende", 0, u"b");
    if (!lowFirst) Add(u"Quit", u"Beenden", -1000, u"a");
    ASSERT_EQ(table_.Count(), 1);
    EXPECT_EQ(std::u16string(Entry().text.Chars()), u"Beenden");
    EXPECT_EQ(Entry().priority, -1000);
    EXPECT_EQ(std::u16string(Entry().sourceFile.chars), u"a");
  }
  EXPECT_TRUE(log_.Texts(kLogLevelWarning).empty());
}

// The conflict report is on in tests (the start-up mode flag is never set): a tie keeps the
// first entry and warns once when text or source hash differ, never when both are equal.
TEST_F(EntryTableTest, TiesKeepTheFirstAndReportRealConflicts) {
  ASSERT_TRUE(IsLocalizationConflictReportOn());
  struct Case {
    const char16* source;
    const char16* text;
    size_t warnings;
  };
  // The second case changes only the text and the third only the source string, hence the hash, so
  // each half of the conflict test is proved alone.
  const Case cases[] = {{u"Quit", u"Beenden", 0}, {u"Quit", u"Ende", 1}, {u"Exit", u"Beenden", 1}};
  for (const Case& c : cases) {
    table_.Clear();
    // Without this, warnings of earlier cases would add to the count.
    log_.Clear();
    Add(u"Quit", u"Beenden", 3, u"first.ktexts");
    Add(c.source, c.text, 3, u"second.ktexts");
    EXPECT_EQ(std::u16string(Entry().text.Chars()), u"Beenden");
    EXPECT_EQ(std::u16string(Entry().sourceFile.chars), u"first.ktexts");
    const std::vector<std::u16string> warnings = log_.Texts(kLogLevelWarning);
    ASSERT_EQ(warnings.size(), c.warnings) << Show(c.text);
    if (c.warnings == 1) {
      EXPECT_NE(warnings[0].find(u"first.ktexts"), std::u16string::npos);
      EXPECT_NE(warnings[0].find(u"second.ktexts"), std::u16string::npos);
    }
  }
}

TEST_F(EntryTableTest, EmptyTextsOfCountZeroAndOneAreEqual) {
  // Hash and priority are the same in both, so only the texts could cause a warning.
  LocalizationEntry a{WideString(), PooledTextKey(), 7, 0};
  LocalizationEntry b{WideString(u""), PooledTextKey(), 7, 0};
  b.text.Reset(4);  // a kept block reads as the empty text
  EXPECT_FALSE(LocalizationEntryTakesPrecedence(ns_, key_, a, b));
  EXPECT_TRUE(log_.Texts(kLogLevelWarning).empty());
}

TEST_F(EntryTableTest, ReserveMakesRoomWithoutRehashing) {
  ReserveLocalizationEntries(table_, 1000);
  // Taken after the reservation and before the first entry, so an equal count at the end shows
  // that no growth took place.
  const int32 buckets = table_.BucketCount();
  for (int32 i = 0; i < 1000; ++i) {
    // Each i gives its own key: 0 gives \"kax\", 25 gives \"kzx\" and 26 gives \"kaxx\". A
    // repeated key would make the final count fall short of 1000.
    const std::u16string key = u"k" + std::u16string(1, char16(u'a' + i % 26)) + std::u16string(i / 26 + 1, u'x');
    AddLocalizationEntry(table_, ns_, PooledTextKey(key.c_str()), 0, WideString(u"t"), 0, PooledTextKey());
  }
  EXPECT_EQ(table_.Count(), 1000);
  EXPECT_EQ(table_.BucketCount(), buckets);
}

}  // namespace
}  // namespace keel
