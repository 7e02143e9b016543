#include "keel/config/ini_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "keel/config/config_testing.h"

namespace keel {
namespace {

using Values = std::vector<std::u16string>;

// Each case: ini text, then the section and key read back and the values expected.
struct LineCase {
  const char16* text;
  const char16* section;
  const char16* key;
  Values values;
};

TEST(IniTextTest, LinesAndActions) {
  const LineCase cases[] = {
      // White space around key and value goes; nothing after "=" is an empty value.
      {u"[S]\n  Key  =  value here \t\n", u"S", u"Key", {u"value here"}},
      {u"[S]\r\nKey=\r\n", u"S", u"Key", {u""}},
      {u"[S]\nNoEquals\n=orphan\n", u"S", u"", {u"orphan"}},
      // Lines before the first header, comments, and headers that do not end in "]".
      {u"Key=early\n[S]\n;Key=comment\n[T] ; note\nKey=late\n", u"S", u"Key", {u"late"}},
      // An indented ";" is not a comment: the key starts with ";".
      {u"[S]\n  ;Key=x\n", u"S", u";Key", {u"x"}},
      // Section names: empty, with spaces, without case.
      {u"[]\nK=1\n", u"", u"K", {u"1"}},
      {u"[ A b ]\nK=2\n", u" a B ", u"K", {u"2"}},
      {u"[Sec]\nK=1\n[SEC]\nK=2\n", u"sec", u"K", {u"2"}},
      // A plain line replaces the newest value; "." adds, "+" adds unless identical.
      {u"[S]\nK=1\nK=2\n", u"S", u"K", {u"2"}},
      {u"[S]\n.K=1\n.K=2\nK=3\n", u"S", u"K", {u"1", u"3"}},
      {u"[S]\n+K=a\n+K=a\n+K=A\n", u"S", u"K", {u"a", u"A"}},
      {u"[S]\n.K=a\n.K=a\n", u"S", u"K", {u"a", u"a"}},
      // "-" removes the exact pair only; "!" removes every value and "." reuses the slot.
      {u"[S]\n.K=a\n.K=b\n-K=A\n-K=a\n", u"S", u"K", {u"b"}},
      {u"[S]\n.K=a\n.K=b\n!K=\n.K=c\n", u"S", u"K", {u"c"}},
      {u"[S]\n.K=a\n.X=b\n!K=\n.K=c\n.K=d\n", u"S", u"K", {u"c", u"d"}},
      // "~" before the action is skipped; white space after the action stays in the key.
      {u"[S]\n~.K=a\n~.K=b\n", u"S", u"K", {u"a", u"b"}},
      {u"[S]\n. K=a\n", u"S", u" K", {u"a"}},
      {u"[S]\n.~K=a\n", u"S", u"~K", {u"a"}},
      // Quoted values: escapes resolved, text after the closing quote dropped.
      {u"[S]\nK=\"a \\\"b\\\" \\\\ c\" tail\n", u"S", u"K", {u"a \"b\" \\ c"}},
      {u"[S]\nK=\" padded \"\n", u"S", u"K", {u" padded "}},
      {u"[S]\nK=\"unclosed\n", u"S", u"K", {u"unclosed"}},
  };
  for (const LineCase& c : cases) {
    const IniDocument document = CombinedDocument(c.text);
    EXPECT_EQ(ValuesOf(document, c.section, c.key), c.values) << Units(WideString(c.text)).size();
  }
}

// A removal frees room that a later value would take before values added earlier, and the
// next rebuild of the section's lookup (a section that grows, a copy) lists the values by
// room: no value takes such room, so a key's values stay in the order of their lines, and of
// the setters' calls.
TEST(IniTextTest, ValuesKeepTheirOrderAfterRemovals) {
  std::u16string more;
  for (char16_t c = u'A'; c <= u'T'; ++c) more += std::u16string(u"More") + c + u"=1\n";
  const struct {
    const char* what;
    std::function<void(IniDocument&)> make;
  } cases[] = {
      {"a key removed by a line", [&](IniDocument& document) {
         IniDocument::CombineText(document, WideString((u"[S]\nX=1\nK=a\n!X=\n.K=b\n.K=c\n" + more).c_str()));
       }},
      {"a key removed by a setter",
       [&](IniDocument& document) {
         IniDocument::CombineText(document, WideString(u"[S]\nX=1\nY=1\nK=a\n"));
         IniDocument::SetArray(document, u"S", u"X", GrowableArray<WideString>());
         GrowableArray<WideString> values;
         for (const char16* value : {u"a", u"b", u"c"}) values.Add(WideString(value));
         IniDocument::SetArray(document, u"S", u"K", values);
         IniDocument::CombineText(document, WideString((u"[S]\n" + more).c_str()));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IniDocument document;
    c.make(document);
    EXPECT_EQ(ValuesOf(document, u"S", u"K"), (Values{u"a", u"b", u"c"}));
    const IniDocument copy(document);
    EXPECT_EQ(ValuesOf(copy, u"S", u"K"), (Values{u"a", u"b", u"c"}));
  }
}

// Text runs to its length: a zero unit (a block of them is what a power loss leaves) ends its
// line as a break would, and every line after it is read, by both readers.
TEST(IniTextTest, ZeroUnitsEndTheirLineOnly) {
  using namespace std::string_literals;
  struct ZeroCase {
    std::u16string text;
    Values a;
    Values b;
  };
  const ZeroCase cases[] = {
      {u"[S]\nA=1\n\0\0\0\0\n[T]\nB=2\n"s, {u"1"}, {u"2"}},
      {u"[S]\nA=1\0[T]\nB=2"s, {u"1"}, {u"2"}},
      {u"[S]\nA=1\0\0\0B=x\n[T]\nB=2\r\n"s, {u"1"}, {u"2"}},
      {u"\0[S]\r\nA=\"q\0[T]\nB=2\n"s, {u"q"}, {u"2"}},
  };
  for (const ZeroCase& c : cases) {
    WideString text;  // built by appending: the constructor takes a leading zero as no text
    text.AppendUnits(c.text.data(), static_cast<int32>(c.text.size()));
    IniDocument combined;
    IniDocument::CombineText(combined, text);
    IniDocument parsed;
    IniDocument::ParseText(parsed, text);
    for (const IniDocument* document : {&combined, &parsed}) {
      EXPECT_EQ(ValuesOf(*document, u"S", u"A"), c.a) << c.text.size();
      EXPECT_EQ(ValuesOf(*document, u"T", u"B"), c.b) << c.text.size();
    }
  }
}

TEST(IniTextTest, ElementKeysReplaceTheElementTheyName) {
  const IniDocument document = CombinedDocument(
      u"[S]\n@Items=Id\n.Items=(Id=sword,Damage=1)\n.Items=(Id=shield,Damage=2)\n"
      u".Items=(Id=SWORD,Damage=5)\n.Items=(Name=none)\n");
  EXPECT_EQ(ValuesOf(document, u"S", u"Items"),
            (Values{u"(Id=SWORD,Damage=5)", u"(Id=shield,Damage=2)", u"(Name=none)"}));
}

TEST(IniTextTest, SuffixRulesApplyToSectionsReadLater) {
  const IniDocument document = CombinedDocument(
      u"[Early Weapons]\n.Items=(Id=a,V=1)\n.Items=(Id=a,V=2)\n"
      u"[Weapons]\n*Items=Id\n"
      u"[Late Weapons]\n.Items=(Id=a,V=1)\n.Items=(Id=a,V=2)\n");
  EXPECT_EQ(ValuesOf(document, u"Late Weapons", u"Items"), (Values{u"(Id=a,V=2)"}));
  EXPECT_EQ(ValuesOf(document, u"Early Weapons", u"Items"), (Values{u"(Id=a,V=1)", u"(Id=a,V=2)"}));
}

TEST(IniTextTest, CombineMarksChangedAndPlainParseKeepsPrefixes) {
  IniDocument combined = CombinedDocument(u"[S]\n");
  EXPECT_EQ(combined.changed, 0);
  IniDocument::CombineText(combined, WideString(u"[S]\n!Missing=\n"));
  EXPECT_EQ(combined.changed, 1);

  IniDocument plain;
  IniDocument::ParseText(plain, WideString(u"[S]\nK=1\nK=2\n.K=3\n~K=4\n"));
  EXPECT_EQ(plain.changed, 0);
  EXPECT_EQ(ValuesOf(plain, u"S", u"K"), (Values{u"1", u"2"}));
  EXPECT_EQ(ValuesOf(plain, u"S", u".K"), (Values{u"3"}));
  EXPECT_EQ(ValuesOf(plain, u"S", u"~K"), (Values{u"4"}));
}

TEST(IniTextTest, HostileLinesAreDroppedOrKept) {
  // A key too long to be a name is dropped; a long value is kept whole.
  WideString text(u"[S]\n");
  text.AppendUnits(WideString(5000, u'k').Chars(), 5000);
  text.AppendUnits(u"=1\nV=", 5);
  text.AppendUnits(WideString(100000, u'v').Chars(), 100000);
  text.AppendUnits(u"\n", 1);
  IniDocument document;
  IniDocument::CombineText(document, text);
  const IniSection* section = document.FindSection(WideString(u"S"));
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->entries.Count(), 1);
  EXPECT_EQ(ValuesOf(document, u"S", u"V")[0].size(), 100000u);
}

TEST(IniTextTest, WrittenLinesReadBackUnchanged) {
  struct Case {
    const char16* value;
    bool quoted;
  };
  const Case cases[] = {
      {u"plain", false},       {u"inner space", false}, {u"a/b", false},      {u"", false},
      {u" leading", true},     {u"trailing ", true},    {u"\ttab", true},     {u"ends\\", true},
      {u"http://x", true},     {u"{braces}", true},     {u"\"quoted\"", true}, {u"line\nbreak", true},
      {u"\ncarriage\r", true}, {u"a\"b", false},       {u"it's", false},
  };
  for (const Case& c : cases) {
    const WideString value(c.value);
    EXPECT_EQ(KeyValueNeedsQuotes(value), c.quoted) << Units(value).size();
    WideString text(u"[S]\r\n");
    AppendKeyValueLine(text, WideString(u"Key"), value);
    const IniDocument document = CombinedDocument(text.Chars());
    EXPECT_EQ(ValuesOf(document, u"S", u"Key"), Values{Units(value)});
  }
}

TEST(IniTextTest, LineBlocksTrimTrailingBreaks) {
  WideString text(u"[S]\r\nA=1\r\n\r\n\r\n");
  AppendKeyLineBlock(text, WideString(u"B"), WideString(u"2"));
  EXPECT_EQ(Units(text), u"[S]\r\nA=1\r\nB=2\r\n\r\n");
  WideString onlyBreaks(u"\r\n\r\n");
  TrimTrailingLineBreaks(onlyBreaks);
  EXPECT_TRUE(onlyBreaks.IsEmpty());
}

}  // namespace
}  // namespace keel
