#include "keel/text/values/localized_text.h"

#include <gtest/gtest.h>

#include "keel/strings/text_testing.h"

namespace keel {
namespace {

TEST(LocalizedTextTest, CopiesShareTheDataAndEmptyTextsShareOne) {
  const LocalizedText empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(LocalizedText().IdenticalTo(empty));
  const LocalizedText plainEmpty = LocalizedText::FromPlainString(WideString());
  EXPECT_EQ(plainEmpty.GetData(), empty.GetData());
  EXPECT_EQ(plainEmpty.GetFlags(), LocalizedText::kFlagCultureInvariant);

  WideString source(u"Hello");
  LocalizedText text = LocalizedText::FromStringCopy(source);
  source = u"changed";
  EXPECT_EQ(Text(text.ToString()), u"Hello");
  LocalizedText copy = text;
  EXPECT_TRUE(copy.IdenticalTo(text));
  EXPECT_EQ(text.GetData().GetController()->SharedCount(), 2);
  copy.Release();
  EXPECT_TRUE(copy.IsEmpty());
  EXPECT_EQ(text.GetData().GetController()->SharedCount(), 1);
  EXPECT_FALSE(LocalizedText::FromStringCopy(WideString(u"Hello")).IdenticalTo(text));
}

}  // namespace
}  // namespace keel
