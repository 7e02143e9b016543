/*
 * Checks reading, writing and canonical text of booleans with literal tables, including null,
 * empty and partly numeric texts.
 */
#include "keel/strings/bool_text.h"

#include <gtest/gtest.h>

#include <string>

namespace keel {
namespace {

TEST(BoolTextTest, WordsInAnyCaseAndNumbers) {
  struct Case {
    const char16* text;
    bool value;
  };
  // A word must match whole, so "truex" falls through to the number, which is 0 without leading
  // digits; "7abc" reads as 7 and is true.
  const Case cases[] = {
      {u"true", true},   {u"YES", true},   {u"On", true},   {u"false", false}, {u"No", false},
      {u"OFF", false},   {u"1", true},     {u" 12", true},  {u"-3", true},     {u"0", false},
      {u"", false},      {nullptr, false}, {u"abc", false}, {u"truex", false}, {u"7abc", true},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToBool(c.text), c.value) << (c.text ? "text" : "null");
}

// Guards the link between the two directions: the text written for a value must be among the words
// read as that value.
TEST(BoolTextTest, WrittenTextsReadBack) {
  EXPECT_TRUE(TextToBool(BoolToText(true)));
  EXPECT_FALSE(TextToBool(BoolToText(false)));
}

}  // namespace
}  // namespace keel

namespace keel {
namespace {

TEST(BoolTextTest, CanonicalTextOfWords) {
  struct Case {
    const char16* text;
    const char16* canonical;  // null: the text itself comes back
  };
  const Case cases[] = {
      {u"TRUE", u"true"}, {u"yes", u"true"}, {u"oN", u"true"},  {u"False", u"false"},
      {u"NO", u"false"},  {u"off", u"false"}, {u"1", nullptr},   {u"", nullptr},
      {u"onx", nullptr},  {u"maybe", nullptr},
  };
  for (const Case& c : cases) {
    const char16* got = CanonicalBoolText(c.text);
    if (c.canonical == nullptr) {
      // This compares pointers, so the very text passed in must come back, not an equal copy.
      EXPECT_EQ(got, c.text);
    } else {
      EXPECT_EQ(std::u16string(got), std::u16string(c.canonical));
    }
  }
  EXPECT_EQ(CanonicalBoolText(nullptr), nullptr);
}

}  // namespace
}  // namespace keel
