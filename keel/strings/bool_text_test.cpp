#include "keel/strings/bool_text.h"

#include <gtest/gtest.h>

namespace keel {
namespace {

TEST(BoolTextTest, WordsInAnyCaseAndNumbers) {
  struct Case {
    const char16* text;
    bool value;
  };
  const Case cases[] = {
      {u"true", true},   {u"YES", true},   {u"On", true},   {u"false", false}, {u"No", false},
      {u"OFF", false},   {u"1", true},     {u" 12", true},  {u"-3", true},     {u"0", false},
      {u"", false},      {nullptr, false}, {u"abc", false}, {u"truex", false}, {u"7abc", true},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToBool(c.text), c.value) << (c.text ? "text" : "null");
}

TEST(BoolTextTest, WrittenTextsReadBack) {
  EXPECT_TRUE(TextToBool(BoolToText(true)));
  EXPECT_FALSE(TextToBool(BoolToText(false)));
}

}  // namespace
}  // namespace keel
