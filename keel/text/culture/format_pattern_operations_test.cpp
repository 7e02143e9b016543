// The small operations around format patterns and texts: the definition's setters, the
// pattern's source, the modifier registry, argument arrays, string sets and text queries.
#include <string>

#include "gtest/gtest.h"
#include "keel/strings/string_array.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/format_argument.h"
#include "keel/text/culture/format_pattern_definition.h"
#include "keel/text/culture/text_queries.h"
#include "keel/text/values/keyed_text_lookup.h"

namespace keel {
namespace {

class PatternOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override { CultureManager::Get()->EnsureInitialized(); }
};

// Copies the result into a standard string, so that expectations compare characters and a failure
// can print them.
std::u16string Format(const CountedRef<CompiledFormatPattern>& pattern,
                      const GrowableArray<FormatArgValue>& args) {
  return std::u16string(FormatPatternWithOrderedArgs(pattern, args).Chars());
}

TEST_F(PatternOperationsTest, DefinitionSettersChainAndChangeTheGrammar) {
  CountedRef<FormatPatternDefinition> definition = MakeCounted<FormatPatternDefinition>();
  // Each setter returns the definition itself; the address comparison below would fail if one of
  // them returned a copy.
  FormatPatternDefinition& same =
      definition->SetEscapeChar(u'~').SetArgumentOpenChar(u'[').SetArgumentCloseChar(u']').SetModifierSeparator(u'!');
  EXPECT_EQ(&same, definition.Get());
  EXPECT_EQ(definition->EscapeChar(), u'~');
  EXPECT_EQ(definition->ArgumentOpenChar(), u'[');
  EXPECT_EQ(definition->ArgumentCloseChar(), u']');
  EXPECT_EQ(definition->ModifierSeparator(), u'!');

  GrowableArray<FormatArgValue> args;
  args.Add(FormatArgValue::FromText(LocalizedText::FromStringCopy(WideString(u"x"))));
  // With this grammar the braces are plain text, [0] is the argument and gives x, ~[ gives a bare
  // bracket and ~~ a single tilde.
  const auto custom = CompiledFormatPattern::MakeFromString(WideString(u"{0} [0] ~[ ~~"), definition);
  EXPECT_EQ(Format(custom, args), u"{0} x [ ~");
  // The shared default keeps its grammar.
  const auto plain = CompiledFormatPattern::MakeFromString(WideString(u"{0} [0]"));
  EXPECT_EQ(Format(plain, args), u"x [0]");
  EXPECT_EQ(GetDefaultFormatPatternDefinition()->ArgumentOpenChar(), u'{');
}

TEST_F(PatternOperationsTest, SourceOfAPattern) {
  const auto plain = CompiledFormatPattern::MakeFromString(WideString(u"{0} files"));
  const LocalizedText a = plain->GetSourceText();
  const LocalizedText b = plain->GetSourceText();
  EXPECT_EQ(std::u16string(a.ToString().Chars()), u"{0} files");
  EXPECT_NE(a.GetData().Get(), b.GetData().Get());  // two calls, two texts
  // Equal addresses show that the display string of a plain-string pattern is the stored source
  // itself and not a copy.
  EXPECT_EQ(&CompiledFormatPattern::GetSourceDisplayString(plain), &plain->GetSourceString());

  const LocalizedText source = LocalizedText::FromStringCopy(WideString(u"{0} of {1}"));
  const auto fromText = CompiledFormatPattern::MakeFromText(source);
  // A pattern made from a text hands back that same text data, unlike the plain-string pattern
  // above, which makes a new text for each call.
  EXPECT_EQ(fromText->GetSourceText().GetData().Get(), source.GetData().Get());
  EXPECT_EQ(std::u16string(CompiledFormatPattern::GetSourceDisplayString(fromText).Chars()), u"{0} of {1}");
}

FormatModifierRef NoModifier(const HashedStringView&, const CountedRef<FormatPatternDefinition>&) {
  return FormatModifierRef();
}

TEST_F(PatternOperationsTest, ModifierRegistryRegisterAndUnregister) {
  // A registry local to the test, so the names added and removed here stay out of the one that
  // patterns use.
  FormatModifierRegistry registry;
  WideString name(u"shout");
  const HashedStringView keyword = HashedStringView::Of(name.Chars(), name.Len());
  EXPECT_EQ(registry.Find(keyword), nullptr);
  registry.Register(keyword, &NoModifier);
  name = WideString(u"-----");  // the registry keeps its own characters
  // The probe points at other characters than the view that was registered, so finding it proves
  // that lookup goes by content.
  const HashedStringView probe = HashedStringView::Of(u"shout", 5);
  EXPECT_EQ(registry.Find(probe), &NoModifier);
  registry.Unregister(probe);
  EXPECT_EQ(registry.Find(probe), nullptr);
  registry.Unregister(probe);  // absent: nothing
  // A newly made registry already knows the built-in keywords, and removing another name leaves
  // them in place.
  EXPECT_NE(registry.Find(HashedStringView::Of(u"plural", 6)), nullptr);
}

TEST_F(PatternOperationsTest, ArgumentArraysGrowWithEmptyTexts) {
  GrowableArray<FormatArgValue> values;
  // Growing by count must leave usable values: text kind, with a text present that is empty. That
  // is why both references below format to nothing instead of staying as written.
  values.SetCount(2);
  for (const FormatArgValue& value : values) {
    EXPECT_EQ(value.tag, FormatArgValue::kText);
    EXPECT_EQ(value.hasText, 1);
    EXPECT_TRUE(value.text.IsEmpty());
  }
  EXPECT_EQ(Format(CompiledFormatPattern::MakeFromString(WideString(u"[{0}|{1}]")), values), u"[|]");
  values.SetCount(0);
  EXPECT_EQ(values.Count(), 0);

  GrowableArray<FormatArgRecord> records;
  // Records get the same treatment as values, and their number fields must read as zero even
  // though the kind is text.
  records.SetCount(3);
  for (const FormatArgRecord& record : records) {
    EXPECT_TRUE(record.name.IsEmpty());
    EXPECT_EQ(record.valueType, FormatArgRecord::kText);
    EXPECT_TRUE(record.textValue.IsEmpty());
    EXPECT_EQ(record.intValue, 0);
    EXPECT_EQ(record.floatValue, 0.0f);
    EXPECT_EQ(record.byteValue, 0);
  }
}

TEST_F(PatternOperationsTest, StringSetToArrayCopiesEveryLiveElement) {
  HashSet<WideString> set;
  for (const char16* s : {u"de", u"fr", u"it"}) set.Add(WideString(s));
  // Removing an element before the copy checks that its slot is skipped. The stale entry put in
  // the output checks that old contents are replaced: appending would give three entries, not two.
  set.Remove(WideString(u"fr"));
  StringArray out;
  out.Add(WideString(u"stale"));
  StringSetToArray(set, out);
  ASSERT_EQ(out.Count(), 2);
  // Only membership is tested, since the order in which a hash set yields its elements is not part
  // of the contract.
  EXPECT_TRUE(StringArrayContainsNoCase(out, WideString(u"de")));
  EXPECT_TRUE(StringArrayContainsNoCase(out, WideString(u"it")));
}

TEST_F(PatternOperationsTest, TextQueries) {
  const LocalizedText plain = LocalizedText::FromStringCopy(WideString(u"plain"));
  // A text made from a plain string has no namespace, and its source query falls back to the
  // display string.
  EXPECT_FALSE(FindTextNamespaceOfText(plain).has_value());
  EXPECT_EQ(std::u16string(GetSourceStringOrDisplayString(plain).Chars()), u"plain");

  const LocalizedText keyed = LocalizedText::MakeKeyed(WideString(u"Save"), PooledTextKey(u"QueryNS"),
                                                       PooledTextKey(u"SaveKey"), 0);
  // Asserted rather than expected, because the lines below dereference the result.
  ASSERT_TRUE(FindTextNamespaceOfText(keyed).has_value());
  EXPECT_EQ(std::u16string(FindTextNamespaceOfText(keyed)->Chars()), u"QueryNS");
  EXPECT_EQ(std::u16string(FindTextKeyOfText(keyed)->Chars()), u"SaveKey");
  const CountedRef<DisplayString> shared = GetSharedDisplayString(keyed);
  EXPECT_EQ(std::u16string(shared->Get().Chars()), u"Save");
  EXPECT_EQ(std::u16string(GetSourceStringOrDisplayString(keyed).Chars()), u"Save");
}

}  // namespace
}  // namespace keel
