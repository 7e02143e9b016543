#include "keel/text/localization/pseudo_localize.h"

#include <gtest/gtest.h>

#include <random>

#include "keel/strings/text_testing.h"

namespace keel {
namespace {

std::u16string Pseudo(const char16* text) {
  WideString s(text);
  return Text(PseudoLocalizeString(s));
}

TEST(PseudoLocalizeTest, MarksMapsAndKeepsArguments) {
  struct Case {
    const char16* in;
    const char16* out;
  };
  const Case cases[] = {
      {u"Settings {0} saved", u"\u20215377!n9$ \u00AB{0}\u00BB $@v3d\u2021"},
      {u"`{0}", u"\u2021`{0}\u2021"},          // the grave accent keeps the brace plain
      {u"``{0}", u"\u2021``\u00AB{0}\u00BB\u2021"},  // two cancel each other
      {u"a{b", u"\u2021@{8\u2021"},            // an unclosed brace is a plain character
      {u"{a{b}c", u"\u2021\u00AB{a{b}\u00BBc\u2021"},  // the next closing brace ends it
      {u"{a}b{c{d}", u"\u2021\u00AB{a}\u00BB8\u00AB{c{d}\u00BB\u2021"},
      {u"x{}{", u"\u2021x\u00AB{}\u00BB{\u2021"},
      {u"{{ {s", u"\u2021{{ {$\u2021"},          // none closes: all plain, mapped around them
      {u"`{a}{b}", u"\u2021`{@}\u00AB{b}\u00BB\u2021"},
      {u"", u""},
      {u"\u2021", u"\u2021\u2021\u2021"},      // one character is never taken for marked
      {u"\u2021x\u2021", u"\u2021x\u2021"},
      {u"{abet}", u"\u2021\u00AB{abet}\u00BB\u2021"},
      {u"ABEGIOSTZ abegiostz", u"\u2021483910572 @839!0$72\u2021"},
      {u"CDFHJKLMNPQRUVWXY cdfhjklmnpqruvwxy", u"\u2021CDFHJKLMNPQRUVWXY cdfhjklmnpqruvwxy\u2021"},
  };
  for (const Case& c : cases) EXPECT_EQ(Pseudo(c.in), c.out) << Show(c.in);
}

TEST(PseudoLocalizeTest, TwiceIsOnce) {
  std::mt19937 random(7);
  const char16 alphabet[] = u"aAbBeEgGiIoOsStTzZ{}`xy 0\u2021";
  for (int round = 0; round < 500; ++round) {
    WideString text;
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) text.AppendChar(alphabet[random() % (sizeof(alphabet) / 2 - 1)]);
    WideString once(text);
    PseudoLocalizeString(once);
    WideString twice(once);
    PseudoLocalizeString(twice);
    EXPECT_EQ(Text(twice), Text(once)) << Show(text.Chars());
  }
}

// The rules as plainly as they can be written, unit by unit into a growing string.
std::u16string PlainPseudo(const std::u16string& in) {
  if (in.empty() || (in.size() >= 2 && in.front() == u'\u2021' && in.back() == u'\u2021')) return in;
  const std::u16string_view letters = u"AaBbEeGgIiOoSsTtZz";
  const std::u16string_view signs = u"4@8833991!005$7722";
  std::u16string out(1, u'\u2021');
  bool escaped = false;
  for (size_t i = 0; i < in.size(); ++i) {
    const char16_t c = in[i];
    const size_t close = c == u'{' && !escaped ? in.find(u'}', i + 1) : std::u16string::npos;
    if (close != std::u16string::npos) {
      out += u'\u00AB';
      out.append(in, i, close - i + 1);
      out += u'\u00BB';
      i = close;
      continue;
    }
    escaped = c == u'`' ? !escaped : false;
    const size_t letter = letters.find(c);
    out += letter == std::u16string_view::npos ? c : signs[letter];
  }
  return out + u'\u2021';
}

// Long texts with many arguments grow the result past its first block; units above ASCII and
// zero-free units of every kind pass through.
TEST(PseudoLocalizeTest, AgreesWithThePlainRulesOnRandomTexts) {
  std::mt19937 random(11);
  const char16 alphabet[] = u"aAbBeEgGiIoOsStTzZ{}`xy 0\u2021\u00e9\uffff\x7f\x80";
  for (int round = 0; round < 3000; ++round) {
    std::u16string text;
    const int length = static_cast<int>(random() % (round % 10 == 0 ? 2000 : 40));
    for (int i = 0; i < length; ++i) text += alphabet[random() % (sizeof(alphabet) / 2 - 1)];
    WideString s(text.c_str());
    PseudoLocalizeString(s);
    ASSERT_EQ(Text(s), PlainPseudo(text)) << Show(text.c_str());
    ASSERT_EQ(s.Count(), text.empty() ? 0 : int32(Text(s).size()) + 1);
  }
}

}  // namespace
}  // namespace keel
