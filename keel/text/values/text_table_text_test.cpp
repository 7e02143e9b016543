#include "keel/text/values/text_table_text_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "keel/strings/text_testing.h"
#include "keel/text/localization/localization_culture_link.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/localization/string_table_registry.h"
#include "keel/text/values/localized_text.h"

namespace keel {
namespace {

// Static storage keeps these queries alive for as long as the pointer installed by SetUp is in
// use.
const LocalizationCultureQueries kCultures{[] { return true; }, [] { return false; },
                                           [](const WideString&) { return true; },
                                           [] { return GrowableArray<WideString>(); }};

NameValue Id(const char16* text) { return NameValue::FromText(text); }

class TextTableTextTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallLocalizationCultureQueries(&kCultures); }
  // The registry and the load handler outlive a single test, so whatever a test put there is taken
  // out again. A handler may be a local of the test's body, hence the reset to null before the
  // next test starts.
  void TearDown() override {
    for (const NameValue& id : registered_) GetStringTableRegistry()->Unregister(id);
    SetTextTableLoadHandler(nullptr);
    InstallLocalizationCultureQueries(nullptr);
  }
  // Notes the id first, so that TearDown unregisters it. Cleanup goes by id, not by table, so it
  // also removes a table that a test has since registered under the same id.
  CountedRef<LocalizationTable> Table(const char16* id, const char16* ns) {
    registered_.push_back(Id(id));
    return GetStringTableRegistry()->CreateStringTable(Id(id), WideString(ns));
  }
  std::vector<NameValue> registered_;
};

TEST_F(TextTableTextTest, ShowsItsEntryAndFollowsReplacements) {
  const CountedRef<LocalizationTable> table = Table(u"V.Menu", u"Menu");
  table->SetEntry(WideString(u"start"), WideString(u"Start"));
  const LocalizedText text = LocalizedText::FromStringTable(Id(u"V.Menu"), WideString(u"start"), 0);
  EXPECT_TRUE(text.IsFromTextTable());
  EXPECT_EQ(Text(text.ToString()), u"Start");
  EXPECT_EQ(Text(text.BuildInvariantDisplayString()), u"Start");
  // A replaced entry shows at once, without an advance of the revision.
  table->SetEntry(WideString(u"start"), WideString(u"Begin"));
  EXPECT_EQ(Text(text.ToString()), u"Begin");
  table->SetNamespace(WideString(u"Menu2"));
  table->SetEntry(WideString(u"start"), WideString(u"Go"));
  EXPECT_EQ(Text(text.ToString()), u"Go");
  GetLocalizationService()->AdvanceTextRevision();
  EXPECT_EQ(Text(text.ToString()), u"Go");

  NameValue id;
  WideString key;
  ASSERT_TRUE(LocalizedText::GetTableIdAndKey(text, &id, &key));
  EXPECT_TRUE(id == Id(u"V.Menu"));
  EXPECT_EQ(Text(key), u"start");
  // Unlike the call above, which reads the reference alone, this one first asks the registry which
  // entry owns the display string and falls back to the reference.
  ASSERT_TRUE(FindTableAndKeyOfText(text, &id, &key));
  EXPECT_TRUE(id == Id(u"V.Menu"));

  const LocalizedText same = LocalizedText::FromStringTable(Id(u"V.Menu"), WideString(u"start"), 0);
  EXPECT_TRUE(text.IdenticalTo(same, kTextCompareDeep));
  // The key differs only in the case of its first letter, and that makes it another entry.
  const LocalizedText other = LocalizedText::FromStringTable(Id(u"V.Menu"), WideString(u"Start"), 0);
  EXPECT_FALSE(text.IdenticalTo(other, kTextCompareDeep));
}

TEST_F(TextTableTextTest, TheTextShowsItsEntrysDisplayStringItselfNotACopy) {
  const CountedRef<LocalizationTable> table = Table(u"V.Own", u"Own");
  table->SetEntry(WideString(u"k"), WideString(u"first"));
  const LocalizedText text = LocalizedText::FromStringTable(Id(u"V.Own"), WideString(u"k"), 0);
  const LocalizedText same = LocalizedText::FromStringTable(Id(u"V.Own"), WideString(u"k"), 0);
  // Two texts of one entry show one display string: the same text even without deep compare.
  EXPECT_EQ(&text.GetData()->GetDisplayStringObject(), &same.GetData()->GetDisplayStringObject());
  EXPECT_TRUE(text.IdenticalTo(same));
  // Nothing to bring up to date: the string as it is already shows the replaced entry.
  table->SetEntry(WideString(u"k"), WideString(u"second"));
  EXPECT_EQ(Text(text.GetDisplayStringAsIs()), u"second");
  // Texts of different missing entries show the one missing-entry string, yet are not one text.
  const LocalizedText missing = LocalizedText::FromStringTable(Id(u"V.Own"), WideString(u"x"), 0);
  const LocalizedText alsoMissing = LocalizedText::FromStringTable(Id(u"V.Own"), WideString(u"y"), 0);
  EXPECT_EQ(&missing.GetData()->GetDisplayStringObject(), GetMissingTableEntryDisplayString().Get());
  EXPECT_FALSE(missing.IdenticalTo(alsoMissing));
  EXPECT_FALSE(missing.IdenticalTo(alsoMissing, kTextCompareDeep));
}

TEST_F(TextTableTextTest, AMissingEntryShowsTheMissingText) {
  Table(u"V.Empty", u"Empty");
  const LocalizedText text = LocalizedText::FromStringTable(Id(u"V.Empty"), WideString(u"none"), 0);
  // The missing-entry text is 28 units long; the threaded test below relies on this length to
  // recognise it.
  EXPECT_EQ(text.ToString().Len(), 28);
  EXPECT_EQ(Text(text.ToString()), Text(GetMissingTableEntryText()));
  EXPECT_EQ(text.GetDisplayStringRevision(), 0);
  EXPECT_EQ(Text(text.BuildInvariantDisplayString()), Text(GetMissingTableEntryText()));
  // Once the entry exists the text shows it.
  GetStringTableRegistry()->SetStringTableEntry(Id(u"V.Empty"), WideString(u"none"), WideString(u"now"));
  EXPECT_EQ(Text(text.ToString()), u"now");
}

TEST_F(TextTableTextTest, PlainTextsAreNotTableTexts) {
  const LocalizedText plain = LocalizedText::FromPlainString(WideString(u"plain"));
  // Recognisable starting values: both lookups must return at the check of the record's kind,
  // before they write to their outputs.
  NameValue id = Id(u"Untouched");
  WideString key(u"untouched");
  EXPECT_FALSE(LocalizedText::GetTableIdAndKey(plain, &id, &key));
  EXPECT_FALSE(FindTableAndKeyOfText(plain, &id, &key));
  EXPECT_TRUE(id == Id(u"Untouched"));
  EXPECT_EQ(Text(key), u"untouched");
}

// Loads requested by texts, completed when the test says so.
class HeldHandler final : public TextTableLoadHandler {
 public:
  bool IsReady() const override { return true; }
  // Takes the callback over and loads nothing, so the request stays open until CompleteAll.
  int32 RequestLoad(const TextTableLoadRequest& request, TextTableLoadedCallback& onLoaded) override {
    pending.emplace_back(request.tableId, std::move(onLoaded));
    return 1;
  }
  void LoadNow(const NameValue&) override {}
  void RedirectTableId(NameValue&) override {}
  void RedirectTableIdInContext(NameValue&, const uint8 (&)[16]) override {}
  bool IsTableKnown(NameValue) const override { return false; }
  bool IsLoaded(const void*) const override { return false; }
  bool AllowsReplacing(void*) const override { return false; }
  void CompleteAll() {
    for (auto& [id, callback] : pending) callback.ExecuteIfBound(id, NameValue());
    pending.clear();
  }
  std::vector<std::pair<NameValue, TextTableLoadedCallback>> pending;
};

TEST_F(TextTableTextTest, CompletionsAfterTheTextDiedOrItsRecordMoved) {
  HeldHandler handler;
  SetTextTableLoadHandler(&handler);
  {
    // The text dies with its request still open. Its record's destructor clears the reference's
    // back pointer, so the later completion has no record to call.
    const LocalizedText gone = LocalizedText::FromStringTable(Id(u"V.Late"), WideString(u"k"), 1);
  }
  LocalizedText kept = LocalizedText::FromStringTable(Id(u"V.Late"), WideString(u"k"), 1);
  EXPECT_EQ(Text(kept.ToString()), Text(GetMissingTableEntryText()));
  // A record moved away: the completion reaches the record at its new place.
  TextTableTextSource moved;
  moved.Bind(Id(u"V.Late"), WideString(u"k"), 1);
  // The move constructor points the reference at the new record and copies the stamp, so the move
  // alone does not make the record out of date.
  TextTableTextSource target(std::move(moved));
  EXPECT_FALSE(target.IsOutOfDate());
  // One request for each of the three bindings: gone, kept and moved. Neither reading the missing
  // text nor moving the record asks again.
  ASSERT_EQ(handler.pending.size(), 3u);
  Table(u"V.Late", u"Late")->SetEntry(WideString(u"k"), WideString(u"loaded"));
  handler.CompleteAll();
  // The completion stamps the record with the current revision minus one, which differs from the
  // current one even at the wrap: at revision 0 the stamp becomes 65535.
  EXPECT_TRUE(target.IsOutOfDate());
  EXPECT_EQ(Text(target.BuildDisplayString()), u"loaded");
  EXPECT_EQ(Text(kept.ToString()), u"loaded");
}

TEST_F(TextTableTextTest, ReadersWhileTheTableIsReplaced) {
  Table(u"V.Swap", u"Swap")->SetEntry(WideString(u"k"), WideString(u"a"));
  const LocalizedText text = LocalizedText::FromStringTable(Id(u"V.Swap"), WideString(u"k"), 0);
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  // The readers capture the text and the flag by reference, so they must be joined before either
  // goes out of scope.
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        // Between the removal and the registration the entry is missing.
        const int32 length = text.ToString().Len();
        // Length 1 is "a" or "b", 28 the missing-entry text; another length would mean a reader
        // saw something that was never a whole string.
        EXPECT_TRUE(length == 1 || length == 28) << length;
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    GetStringTableRegistry()->Unregister(Id(u"V.Swap"));
    // The new table gets its namespace and entry before it is registered, so readers cannot find
    // it half filled.
    const CountedRef<LocalizationTable> next = MakeSharedLocalizationTable();
    next->SetNamespace(WideString(i % 2 == 0 ? u"SwapB" : u"Swap"));
    next->SetEntry(WideString(u"k"), WideString(i % 2 == 0 ? u"b" : u"a"));
    GetStringTableRegistry()->Register(Id(u"V.Swap"), next);
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  // The loop ends with i = 299, an odd number, so the last table registered holds "a".
  EXPECT_EQ(Text(text.ToString()), u"a");
}

}  // namespace
}  // namespace keel
