/*
 * Checks that texts survive being written to configuration and read back, through the store and
 * through a document, and that a failed read or a repeated write has no side effect. A second test
 * pins the shared word table and the order of its pointers.
 */
#include "keel/text/culture/config_texts.h"

#include <gtest/gtest.h>

#include "keel/config/config_testing.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/number_texts.h"

namespace keel {
namespace {

TEST(ConfigTextsTest, TextsRoundTripThroughTheirLiteralForm) {
  CultureManager::Get();  // number texts need the culture manager
  IniStore store(1);
  const WideString file(u"/nowhere/Texts.ini");
  struct Row {
    const char* name;
    LocalizedText text;
  };
  // The rows cover embedded quotes, a culture-invariant text, a formatted number and a text
  // derived by a transformation.
  const Row rows[] = {
      {"plain", LocalizedText::FromString(WideString(u"hello \"you\""))},
      {"invariant", LocalizedText::AsCultureInvariant(WideString(u"fixed"))},
      {"number", LocalizedText::FromNumber(12.5)},
      {"upper", LocalizedText::FromPlainString(WideString(u"x")).ToUpper()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ConfigStoreSetText(store, u"S", u"T", row.text, file);
    LocalizedText back;
    ASSERT_TRUE(ConfigStoreGetText(store, u"S", u"T", &back, file));
    EXPECT_EQ(Units(back.ToString()), Units(row.text.ToString()));
    // Reads from a copy of the store's document, so this half tests the document reader on its
    // own.
    IniDocument document = *store.FindFile(file, false);
    LocalizedText fromDocument;
    ASSERT_TRUE(ConfigDocumentGetText(document, u"S", u"T", &fromDocument));
    EXPECT_EQ(Units(fromDocument.ToString()), Units(row.text.ToString()));
  }
  // Setting the same text again changes nothing.
  IniDocument* held = store.FindFile(file, false);
  // Cleared because the loop's writes may have marked the document. rows[3] is what the last pass
  // stored, so the next write brings an equal text.
  held->changed = 0;
  ConfigStoreSetText(store, u"S", u"T", rows[3].text, file);
  EXPECT_EQ(held->changed, 0);
  // Starts with a recognisable value, so any write to the output by the failed read would show.
  LocalizedText untouched = LocalizedText::FromString(WideString(u"kept"));
  EXPECT_FALSE(ConfigStoreGetText(store, u"S", u"Missing", &untouched, file));
  EXPECT_EQ(Units(untouched.ToString()), u"kept");
}

TEST(ConfigTextsTest, TheWordsAreKeyedTextsOfTheConfigurationWords) {
  const BoolWordTexts& words = BoolWordTexts::Get();
  EXPECT_EQ(&words, &BoolWordTexts::Get());
  EXPECT_EQ(words.first, &words.texts[0]);
  const char16* expected[5] = {u"true", u"false", u"yes", u"no", u"None"};
  for (int32 i = 0; i < 5; ++i) EXPECT_EQ(Units(words.texts[i].ToString()), expected[i]);
  for (int32 i = 0; i < 4; ++i) EXPECT_EQ(words.others[i], &words.texts[i + 1]);
}

}  // namespace
}  // namespace keel
