/*
 * Checks the document model in memory: text or values go in, and the tests read back order, merge
 * results, equality, layer keys and ownership. Most documents are built by CombinedDocument from
 * short ini texts and read through ValuesOf, while the section and hierarchy tests drive those
 * types directly. The last test also listens to the created and destroyed callbacks, which are
 * shared by the whole process, so its counter has to be registered before the first document it
 * counts.
 */
#include "keel/config/ini_document.h"

#include <gtest/gtest.h>

#include "keel/config/config_testing.h"

namespace keel {
namespace {

using Values = std::vector<std::u16string>;

TEST(IniDocumentTest, ValuesOfAKeyComeInTheOrderAdded) {
  IniSection section;
  const NameValue key = NameValue::FromText(u"Key");
  for (const char16* text : {u"one", u"two", u"three"}) section.Add(key, SettingValue(text));
  GrowableArray<WideString> texts;
  section.MultiFindTexts(key, &texts, true);
  ASSERT_EQ(texts.Count(), 3);
  EXPECT_EQ(Units(texts[0]), u"one");
  EXPECT_EQ(Units(texts[2]), u"three");
  // The single-value reads take the newest.
  EXPECT_EQ(Units(section.FindFirst(key)->rawText), u"three");
  // Four entries but two distinct keys: the three values of Key count once.
  GrowableArray<NameValue> keys;
  section.Add(NameValue::FromText(u"Other"), SettingValue(u"x"));
  EXPECT_EQ(section.GetUniqueKeys(&keys), 2);
}

TEST(IniDocumentTest, AddMissingEntriesCopiesOnlyMissingKeys) {
  IniDocument target = CombinedDocument(u"[S]\nKept=mine\n");
  // Cleared so that the flag checked at the end can only come from the merge.
  target.changed = 0;
  // The "." lines give Kept and New two values each. Kept is skipped whole because the target
  // already has that key, even with another value; New arrives with both values in order.
  const IniDocument source =
      CombinedDocument(u"[S]\n.Kept=a\n.Kept=b\n.New=1\n.New=2\n[T]\nOnly=%BASEDIR%x\n");
  IniDocument::AddMissingEntries(&target, &source);
  EXPECT_EQ(ValuesOf(target, u"S", u"Kept"), Values{u"mine"});
  EXPECT_EQ(ValuesOf(target, u"S", u"New"), (Values{u"1", u"2"}));
  const IniSection* only = target.FindSection(WideString(u"T"));
  ASSERT_NE(only, nullptr);
  const SettingValue* value = only->FindFirst(NameValue::FromText(u"Only"));
  // The copied value keeps its placeholder in rawText; the expansion is held apart in
  // resolvedText.
  EXPECT_EQ(Units(value->rawText), u"%BASEDIR%x");
  EXPECT_FALSE(value->resolvedText.IsEmpty());
  EXPECT_EQ(target.changed, 1);
}

TEST(IniDocumentTest, SectionEquality) {
  struct Case {
    const char16* a;
    const char16* b;
    bool equal;
  };
  // Case is ignored in section names but not in values: [S] equals [s], while abc differs from
  // ABC.
  const Case cases[] = {
      {u"[S]\nK=abc\n", u"[S]\nK=abc\n", true},
      {u"[S]\nK=\"\\\"abc\\\"\"\n", u"[S]\nK=abc\n", true},  // a value quoted equals it unquoted
      {u"[S]\nK=abc\n", u"[S]\nK=ABC\n", false},
      {u"[S]\nA=1\nB=2\n", u"[S]\nB=2\nA=1\n", false},  // slot order counts
      {u"[S]\nA=1\n", u"[S]\nA=1\nB=2\n", false},
      {u"[S]\nA=1\n", u"[s]\nA=1\n", true},
      {u"[S]\nA=1\n", u"[T]\nA=1\n", false},
  };
  for (const Case& c : cases) {
    const IniDocument a = CombinedDocument(c.a);
    const IniDocument b = CombinedDocument(c.b);
    EXPECT_EQ(IniSectionMap::Equals(a.sections, b.sections), c.equal) << Units(WideString(c.a)).size();
  }
}

TEST(IniDocumentTest, HierarchyKeys) {
  IniFileHierarchy hierarchy;
  // 3 * 10000 + 2 * 100 + 1 = 30201.
  EXPECT_EQ(hierarchy.AddStaticLayer({WideString(u"a.ini"), 0, WideString()}, 3, 2, 1), 30201);
  // The first run-time key is kLastStaticKey + 1, 80599 + 1.
  EXPECT_EQ(hierarchy.AddDynamicLayer({WideString(u"b.ini"), 0, WideString()}), 80600);
  EXPECT_EQ(hierarchy.AddDynamicLayer({WideString(u"c.ini"), 0, WideString()}), 80601);
  // The same three numbers give the same key, so d.ini replaces a.ini and three layers remain, not
  // four.
  EXPECT_EQ(hierarchy.AddStaticLayer({WideString(u"d.ini"), 1, WideString()}, 3, 2, 1), 30201);
  GrowableArray<int32> keys;
  EXPECT_EQ(hierarchy.GetKeys(&keys), 3);
  EXPECT_EQ(Units(hierarchy.layers.Find(30201)->fileName), u"d.ini");
}

// Counts the documents made and destroyed while it lives.
struct DocumentCounter {
  int created = 0;
  int destroyed = 0;
  // The callbacks hold this object's address, so it must stay where it was built, and the
  // destructor must unregister them.
  UniqueHandle createdHandle = IniDocumentCreatedCallbacks().Add(
      Callback<void(IniDocument*)>::BindLambda([this](IniDocument*) { ++created; }));
  UniqueHandle destroyedHandle = IniDocumentDestroyedCallbacks().Add(
      Callback<void(IniDocument*)>::BindLambda([this](IniDocument*) { ++destroyed; }));
  ~DocumentCounter() {
    IniDocumentCreatedCallbacks().RemoveByHandle(createdHandle);
    IniDocumentDestroyedCallbacks().RemoveByHandle(destroyedHandle);
  }
};

TEST(IniDocumentTest, CopiesOwnTheirBaselinesAndEveryDocumentIsAnnounced) {
  DocumentCounter counter;
  {
    IniDocument document = CombinedDocument(u"[S]\nK=top\n");
    document.baselineDocument = std::make_unique<IniDocument>(CombinedDocument(u"[S]\nK=base\n"));
    // A second level shows that the copy goes down the whole chain of baselines.
    document.baselineDocument->baselineDocument = std::make_unique<IniDocument>();
    IniDocument copy(document);
    ASSERT_NE(copy.baselineDocument, nullptr);
    EXPECT_NE(copy.baselineDocument.get(), document.baselineDocument.get());
    EXPECT_NE(copy.baselineDocument->baselineDocument, nullptr);
    // Destroys the source's chain; a baseline shared with the copy would be gone at the next read.
    document.baselineDocument.reset();
    EXPECT_EQ(ValuesOf(*copy.baselineDocument, u"S", u"K"), Values{u"base"});
  }
  // Compared after the inner block, when its documents have been destroyed.
  EXPECT_EQ(counter.created, counter.destroyed);
  // The document and its two nested baselines make three, the copy three more; temporaries may add
  // to the six.
  EXPECT_GE(counter.created, 6);
}

}  // namespace
}  // namespace keel
