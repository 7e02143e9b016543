/*
 * Checks the line builder, the narrow buffer and the number and pointer texts through their public
 * calls. The builder test makes one run through rising and falling indentation levels and then
 * compares the stored lines by position, so a line added in the middle shifts the later
 * expectations. The buffer test reuses one buffer, because moving from inline storage to the heap
 * and back is what it checks.
 */
#include "keel/text/culture/text_lines_builder.h"

#include <gtest/gtest.h>

#include "keel/strings/text_testing.h"
#include "keel/text/culture/culture_manager.h"

namespace keel {
namespace {

TEST(TextLinesBuilderTest, IndentedStringAndTextLines) {
  CultureManager::Get();
  TextLinesBuilder builder;
  const LocalizedText keyed = LocalizedText::FromStringCopy(WideString(u"keyed"));
  builder.AppendTextLine(keyed);
  builder.AppendStringLine(WideString());
  builder.Indent();
  builder.Indent();
  builder.AppendStringLine(u"abc", 3);
  builder.AppendStringLine(NameValue::FromText(u"Name"));
  builder.Unindent();
  builder.AppendTextLine(keyed);
  GrowableArray<FormatArgValue> args;
  args.Add(FormatArgValue::FromInt64(1500));
  builder.AppendOrderedLine(CompiledFormatPattern::MakeFromString(WideString(u"n={0}")), args.Data(),
                            args.Count());
  builder.Unindent();
  // This takes the level from 0 to -1, so the empty line below is added at a negative level and
  // must still be stored without indentation.
  builder.Unindent();
  builder.AppendEmptyLine();

  const GrowableArray<LocalizedText>& lines = builder.GetLines();
  ASSERT_EQ(lines.Count(), 7);
  EXPECT_TRUE(lines[0].IdenticalTo(keyed));
  EXPECT_TRUE(lines[1].IsEmpty());
  EXPECT_EQ(lines[1].GetFlags(), LocalizedText::kFlagCultureInvariant);
  EXPECT_EQ(Text(lines[2].ToString()), u"        abc");
  EXPECT_NE(lines[2].GetFlags() & LocalizedText::kFlagCultureInvariant, 0u);
  EXPECT_EQ(Text(lines[3].ToString()), u"        Name");
  EXPECT_EQ(Text(lines[4].ToString()), u"    keyed");
  EXPECT_EQ(Text(lines[5].ToString()), u"    n=1,500");
  EXPECT_TRUE(lines[6].IsEmpty());
}

TEST(NarrowTextBufferTest, InlineUpTo128BytesThenHeap) {
  const std::u16string wide(200, u'x');
  NarrowTextBuffer buffer;
  buffer.Init(u"h\u00e9llo", 5, 1);
  EXPECT_STREQ(buffer.Chars(), "h?llo");
  buffer.Init(wide.c_str(), 127, 1);
  EXPECT_FALSE(buffer.UsesHeap());
  // 128 + 1 units is one more than the inline array holds. The converted units are all 'x' with no
  // zero among them, so a single unit is compared below and not a whole string.
  buffer.Init(wide.c_str(), 128, 1);
  EXPECT_TRUE(buffer.UsesHeap());
  EXPECT_EQ(buffer.Chars()[127], 'x');
  buffer.Init(u"ok", 2, 1);
  EXPECT_FALSE(buffer.UsesHeap());
  EXPECT_STREQ(buffer.Chars(), "ok");
}

TEST(TextUtilitiesTest, FloatDoubleAndPointerTexts) {
  EXPECT_EQ(Text(FloatToText(0.5f)), u"0.5");
  EXPECT_EQ(Text(DoubleToText(0.1)), u"0.10000000000000001");
  EXPECT_FALSE(PointerToText(nullptr).IsEmpty());
}

}  // namespace
}  // namespace keel
