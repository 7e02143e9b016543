/*
 * Runs tables of names through the removal, copy and replacement of a final bracketed part. The
 * rows centre on which '[' is taken as the opening one and on texts that only look as if they had
 * a suffix.
 */
#include "keel/strings/bracketed_suffix.h"

#include <gtest/gtest.h>

#include "keel/strings/text_testing.h"

namespace keel {
namespace {

TEST(BracketedSuffixTest, RemovesOnlyAFinalRunFromTheLastOpeningBracket) {
  const struct {
    const char16* in;
    const char16* out;
  } cases[] = {
      {u"", u""},
      {u"Menu", u"Menu"},
      {u"Menu [Demo]", u"Menu"},
      {u"Menu\t [Demo]", u"Menu"},
      {u"[Demo]", u""},
      {u"Menu]", u"Menu]"},                   // no '[' at all
      {u"Menu [a] [b]", u"Menu [a]"},         // only from the last '['
      {u"Menu [a[b]", u"Menu [a"},
      {u"Menu [Demo] x", u"Menu [Demo] x"},   // not at the end
      {u"Menu\u3000[Demo]", u"Menu"},         // wide white space
  };
  for (const auto& c : cases) {
    WideString text(c.in);
    StringRemoveBracketedSuffix(text);
    EXPECT_EQ(Text(text), c.out) << Show(c.in);
    // The copying form gets a fresh string, because text was already shortened in place above.
    EXPECT_EQ(Text(StringCopyWithoutBracketedSuffix(WideString(c.in))), c.out);
  }
}

TEST(BracketedSuffixTest, ReplacesTheSuffixOrAppendsOnlyWhenAsked) {
  // The append flag matters only where no suffix is found: "Menu]" has no '[', so it counts as a
  // name without one and gets " [Game]" added, while "[]" is a suffix with empty content and is
  // filled.
  const struct {
    const char16* in;
    bool append;
    const char16* out;
  } cases[] = {
      {u"Menu [Demo]", false, u"Menu [Game]"},
      {u"Menu [a] [b]", false, u"Menu [a] [Game]"},
      {u"Menu", false, u"Menu"},
      {u"Menu", true, u"Menu [Game]"},
      {u"Menu]", true, u"Menu] [Game]"},
      {u"[]", false, u"[Game]"},
      {u"", true, u"[Game]"},
      {u"", false, u""},
  };
  for (const auto& c : cases) {
    WideString out;
    StringReplaceBracketedSuffix(&out, WideString(c.in), WideString(u"Game"), c.append);
    EXPECT_EQ(Text(out), c.out) << Show(c.in);
  }
}

}  // namespace
}  // namespace keel
