// Applying tables to the service's display strings.
#include <string>

#include "gtest/gtest.h"
#include "keel/strings/string_hash.h"
#include "keel/text/localization/localization_entry_table.h"
#include "keel/text/localization/localization_service.h"

namespace keel {
namespace {

// Drives the process-wide localization service through its public calls and checks what the
// display strings show afterwards. Each test registers strings in its own namespace, applies small
// tables built in memory, and reads back the text, flag, origin and identity. Because strings
// change in place, a reference taken before a table is applied shows the result after it.
std::u16string Text(const CountedRef<DisplayString>& display) { return std::u16string(display->Get().Chars()); }

class ApplyTest : public ::testing::Test {
 protected:
  // A fresh namespace per test: the service is process-wide.
  void SetUp() override {
    // Gives ApplyTestA, ApplyTestB and so on; the letters last for 26 tests.
    static int counter = 0;
    std::u16string name = u"ApplyTest" + std::u16string(1, char16(u'A' + counter++));
    ns_ = PooledTextKey(name.c_str());
  }
  // The source text also sets the hash that later table entries must match.
  CountedRef<DisplayString> Register(const char16* key, const char16* source) {
    const WideString text(source);
    return service_->FindOrAddDisplayString(ns_, PooledTextKey(key), &text);
  }
  void Add(LocalizationEntryTable& table, const char16* key, const char16* source, const char16* text,
           const char16* file = u"de.ktexts") {
    AddLocalizationEntry(table, ns_, PooledTextKey(key), WideString(source), WideString(text), 0,
                         PooledTextKey(file));
  }

  LocalizationService* service_ = GetLocalizationService();
  PooledTextKey ns_;
};

// One table covers the three outcomes: Save matches and is replaced, Quit was translated from
// another source and stays, New is unknown and gets created.
TEST_F(ApplyTest, MatchingSourcesReplaceInPlaceOthersStay) {
  const CountedRef<DisplayString> save = Register(u"Save", u"Save");
  const CountedRef<DisplayString> quit = Register(u"Quit", u"Quit");
  LocalizationEntryTable table;
  Add(table, u"Save", u"Save", u"Speichern");
  Add(table, u"Quit", u"Exit", u"Beenden");  // translates another source
  Add(table, u"New", u"New", u"Neu");
  const uint16 revision = service_->GetTextRevision();
  service_->ApplyLocalizationTable(table, true);
  // Applying drains the table, since its texts are moved into the display strings.
  EXPECT_EQ(table.Count(), 0);
  EXPECT_NE(service_->GetTextRevision(), revision);
  EXPECT_EQ(Text(save), u"Speichern");
  // The same object must still be registered, not a new one with the new text.
  EXPECT_EQ(service_->FindDisplayString(ns_, PooledTextKey(u"Save"), nullptr).Get(), save.Get());
  EXPECT_EQ(service_->GetBuiltInCultureFlag(ns_, PooledTextKey(u"Save")), 1);
  WideString origin;
  ASSERT_TRUE(service_->FindOriginKeyText(ns_, PooledTextKey(u"Save"), origin));
  EXPECT_EQ(std::u16string(origin.Chars()), u"de.ktexts");
  EXPECT_EQ(Text(quit), u"Quit");
  EXPECT_EQ(service_->GetBuiltInCultureFlag(ns_, PooledTextKey(u"Quit")), 0);
  const CountedRef<DisplayString> created = service_->FindDisplayString(ns_, PooledTextKey(u"New"), nullptr);
  ASSERT_FALSE(created.IsEmpty());
  EXPECT_EQ(Text(created), u"Neu");
  PooledTextKey foundNs;
  PooledTextKey foundKey;
  // A string created from a table must also be found in the reverse direction, from display string
  // to identity.
  EXPECT_TRUE(service_->FindPooledIdentityOfDisplayString(created.Get(), foundNs, foundKey));
  EXPECT_EQ(foundKey, PooledTextKey(u"New"));
}

TEST_F(ApplyTest, BuiltInPassHoldsTextsBackUntilTheNextNativeApply) {
  const CountedRef<DisplayString> save = Register(u"Save", u"Save");
  service_->PseudoLocalizeForBuiltInCulture();
  EXPECT_NE(Text(save), u"Save");
  // Pseudo-localized text begins with a double dagger, which the source does not have.
  EXPECT_EQ(Text(save).front(), u'\u2021');
  LocalizationEntryTable empty;
  // An empty native table is enough to bring the held-back text back.
  service_->ApplyNativeTable(empty, false);
  EXPECT_EQ(Text(save), u"Save");
  EXPECT_EQ(service_->GetBuiltInCultureFlag(ns_, PooledTextKey(u"Save")), 0);
  // A native text that matches wins over the held-back one.
  service_->PseudoLocalizeForBuiltInCulture();
  LocalizationEntryTable native;
  Add(native, u"Save", u"Save", u"Save!");
  service_->ApplyNativeTable(native, true);
  EXPECT_EQ(Text(save), u"Save!");
  // The matching native text discarded the held-back "Save", so another native pass has nothing to
  // restore. The table named empty can be reused because applying leaves it empty.
  service_->ApplyNativeTable(empty, false);
  EXPECT_EQ(Text(save), u"Save!");
}

TEST_F(ApplyTest, RegisterAndRebind) {
  const CountedRef<DisplayString> own = MakeCounted<DisplayString>(WideString(u"Loaded"));
  EXPECT_TRUE(service_->RegisterDisplayString(own, ns_, PooledTextKey(u"K")));
  // Repeating the same pair is accepted; only a conflict is refused.
  EXPECT_TRUE(service_->RegisterDisplayString(own, ns_, PooledTextKey(u"K")));
  const CountedRef<DisplayString> other = MakeCounted<DisplayString>(WideString(u"Other"));
  EXPECT_FALSE(service_->RegisterDisplayString(other, ns_, PooledTextKey(u"K")));
  EXPECT_EQ(service_->FindDisplayString(ns_, PooledTextKey(u"K"), nullptr).Get(), own.Get());

  const CountedRef<DisplayString> taken = Register(u"Taken", u"x");
  // The refusal comes before the new text is published, so the string still shows "Loaded".
  EXPECT_FALSE(service_->RebindDisplayString(own, WideString(u"New"), ns_, PooledTextKey(u"Taken")));
  EXPECT_EQ(Text(own), u"Loaded");
  // The string's own identity does not count as taken; only its text changes.
  EXPECT_TRUE(service_->RebindDisplayString(own, WideString(u"Same key"), ns_, PooledTextKey(u"K")));
  EXPECT_EQ(Text(own), u"Same key");
  EXPECT_TRUE(service_->RebindDisplayString(own, WideString(u"Moved"), ns_, PooledTextKey(u"K2")));
  // Moving to K2 frees K, and the same object is then found under the new key.
  EXPECT_EQ(service_->FindDisplayString(ns_, PooledTextKey(u"K"), nullptr).Get(), nullptr);
  EXPECT_EQ(service_->FindDisplayString(ns_, PooledTextKey(u"K2"), nullptr).Get(), own.Get());
  EXPECT_EQ(Text(own), u"Moved");
}

}  // namespace
}  // namespace keel
