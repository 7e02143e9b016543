/*
 * Exercises trimming, prefix and suffix removal, splitting, line ranges and path joining on
 * WideString, mostly through tables of inputs and expected texts. Results are turned into standard
 * strings for comparison, while counts, capacities and block addresses are checked directly where
 * memory behaviour matters. The fixture turns off the rounding of block sizes, which the exact
 * capacity figures depend on. Where a test expects a failed check, it first declares a
 * ScopedCheckThrows, so that the failure arrives as an exception; those lines stand at the end of
 * their tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/containers/internal/block_rounding.h"
#include "keel/strings/text_testing.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

// Copies the parts into a standard vector, so that one comparison covers their number, order and
// text, empty parts included.
std::vector<std::u16string> Parts(const GrowableArray<WideString>& parts) {
  std::vector<std::u16string> texts;
  for (const WideString& part : parts) texts.push_back(Text(part));
  return texts;
}

using Texts = std::vector<std::u16string>;

// Exact capacities, so that shrinking shows.
class WideStringSplitTest : public ::testing::Test {
 protected:
  internal::ScopedBlockRounding rounding_{&internal::RoundNothing};
};

// Runs each text through the copying, in-place and moving forms, which must agree. The set reaches
// beyond ASCII to the no-break and ideographic spaces, but leaves out the zero width space U+200B.
TEST_F(WideStringSplitTest, TrimmingUsesTheLibraryWhiteSpaceSet) {
  struct Case {
    const char16* text;
    const char16* start;
    const char16* end;
    const char16* both;
  };
  const Case cases[] = {
      {u"  a b  ", u"a b  ", u"  a b", u"a b"},
      {u"\t\r\n\v\fx\u00a0\u3000", u"x\u00a0\u3000", u"\t\r\n\v\fx", u"x"},
      {u"\u2028\u0085x\u200a\u205f", u"x\u200a\u205f", u"\u2028\u0085x", u"x"},
      {u"\u200bx\u200b", u"\u200bx\u200b", u"\u200bx\u200b", u"\u200bx\u200b"},  // not white space
      {u"x", u"x", u"x", u"x"},
      {u"   ", u"", u"", u""},
      {u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    const WideString s(c.text);
    EXPECT_EQ(Text(s.TrimStart()), c.start) << Show(c.text);
    EXPECT_EQ(Text(s.TrimEnd()), c.end);
    EXPECT_EQ(Text(s.Trim()), c.both);
    // Three separate strings, since each in-place call changes the one it works on.
    WideString a(c.text), b(c.text), d(c.text);
    a.TrimStartInPlace();
    b.TrimEndInPlace();
    d.TrimInPlace();
    EXPECT_EQ(Text(a), c.start);
    EXPECT_EQ(Text(b), c.end);
    EXPECT_EQ(Text(d), c.both);
    EXPECT_EQ(Text(WideString(c.text).TrimStartMoved()), c.start);
    EXPECT_EQ(Text(WideString(c.text).TrimEndMoved()), c.end);
    EXPECT_EQ(Text(WideString(c.text).TrimMoved()), c.both);
  }
  WideString spaces(u"     ");
  spaces.TrimInPlace();
  // Trimming in place leaves the terminator behind, so the count is 1 and not 0.
  EXPECT_EQ(spaces.Count(), 1);
  // 200 spaces with room for 3 more units, so that the append fits and the later trim has a large
  // block to give back.
  WideString padded(WideString(200, u' '), 3);
  padded.AppendUnits(u"abc", 3);
  padded.TrimStartInPlace();
  EXPECT_EQ(Text(padded), u"abc");
  // Three units and the terminator.
  EXPECT_EQ(padded.Capacity(), 4);  // shrunk after the removal
}

TEST_F(WideStringSplitTest, TrimQuotes) {
  struct Case {
    const char16* text;
    const char16* expected;
    bool removed;
  };
  const Case cases[] = {{u"\"", u"", true},
                        {u"\"\"", u"", true},
                        {u"ab", u"ab", false},
                        {u"\"ab\"", u"ab", true},
                        {u"\"ab", u"ab", true},
                        {u"ab\"", u"ab", true},
                        {u"\"\"ab\"\"", u"\"ab\"", true},
                        {u"", u"", false}};
  for (const Case& c : cases) {
    // Set to the opposite of the expected value, so that a call which fails to write the flag is
    // caught.
    bool removed = !c.removed;
    WideString s(c.text);
    const int32 capacity = s.Capacity();
    s.TrimQuotesInPlace(&removed);
    EXPECT_EQ(Text(s), c.expected) << Show(c.text);
    EXPECT_EQ(removed, c.removed);
    // Quotes are removed without shrinking, unlike the white space trims.
    EXPECT_EQ(s.Capacity(), capacity);
    removed = !c.removed;
    EXPECT_EQ(Text(WideString(c.text).TrimQuotes(&removed)), c.expected);
    EXPECT_EQ(removed, c.removed);
    // Also covers the call without a flag, which must not write through the missing pointer.
    EXPECT_EQ(Text(WideString(c.text).TrimQuotesMoved()), c.expected);
  }
  WideString quote(u"\"");
  quote.TrimQuotesInPlace();
  EXPECT_EQ(quote.Count(), 1);
}

// Each strip works on what the one before it left, so the order of the calls matters:
// "Config/Game.ini" becomes "Game.ini", then "Game", then empty.
TEST_F(WideStringSplitTest, TrimToNullTerminatorStripsAndRemoveSpaces) {
  const char16 units[] = {u'a', u'b', 0, u'c'};
  WideString s(units, 4);
  s.TrimToNullTerminator();
  // The units a and b and the embedded zero, which is now the terminator.
  EXPECT_EQ(s.Count(), 3);
  EXPECT_EQ(Text(s), u"ab");
  const char16 leading[] = {u'x', 0, u'c'};
  WideString z(leading, 3);
  // The zero is written into a finished string, so that the text starts with one while the count
  // still covers all the units.
  z.CharArray()[0] = 0;
  z.TrimToNullTerminator();
  // A zero in first place gives count 0, where the other ways of emptying a string here leave 1.
  EXPECT_EQ(z.Count(), 0);
  WideString plain(u"abc");
  plain.TrimToNullTerminator();
  EXPECT_EQ(Text(plain), u"abc");

  WideString path(u"Config/Game.ini");
  EXPECT_TRUE(path.StripPrefix(u"config/", kInsensitive));
  EXPECT_EQ(Text(path), u"Game.ini");
  EXPECT_FALSE(path.StripPrefix(u"x", kSensitive));
  // An empty prefix counts as no match, so the result tells whether anything was removed.
  EXPECT_FALSE(path.StripPrefix(u"", kSensitive));
  // The cast selects the pointer overload; a bare nullptr could also convert to a WideString.
  EXPECT_FALSE(path.StripPrefix(static_cast<const char16*>(nullptr), kSensitive));
  EXPECT_FALSE(path.StripSuffix(u".INI", kSensitive));
  EXPECT_TRUE(path.StripSuffix(WideString(u".INI"), kInsensitive));
  EXPECT_EQ(Text(path), u"Game");
  EXPECT_TRUE(path.StripSuffix(u"Game", kSensitive));
  EXPECT_EQ(path.Count(), 1);
  WideString again(u"abab");
  EXPECT_TRUE(again.StripPrefix(WideString(u"ab"), kSensitive));
  EXPECT_EQ(Text(again), u"ab");

  WideString spaced(u" a b ");
  spaced.RemoveSpaces();
  EXPECT_EQ(Text(spaced), u"ab");
  EXPECT_EQ(spaced.Count(), 3);
  WideString onlySpaces(u"   ");
  onlySpaces.RemoveSpaces();
  EXPECT_EQ(onlySpaces.Count(), 1);
  WideString tabs(u"a\tb c");
  tabs.RemoveSpaces();
  // The tab stays, since only the plain space is removed.
  EXPECT_EQ(Text(tabs), u"a\tbc");
}

// Covers both directions, a missing output, a failed search and outputs that alias the source or
// each other.
TEST_F(WideStringSplitTest, SplitAtDelimiter) {
  WideString s(u"a=b=c");
  WideString left, right;
  EXPECT_TRUE(s.SplitAtDelimiter(WideString(u"="), &left, &right, kSensitive));
  EXPECT_EQ(Text(left), u"a");
  EXPECT_EQ(Text(right), u"b=c");
  EXPECT_TRUE(
      s.SplitAtDelimiter(WideString(u"="), &left, &right, kSensitive, ScanDirection::Backward));
  EXPECT_EQ(Text(left), u"a=b");
  EXPECT_EQ(Text(right), u"c");
  WideString keys(u"nameSEPvalue");
  // The delimiter differs in case from the text; "value" shows that its three units were skipped
  // all the same.
  EXPECT_TRUE(keys.SplitAtDelimiter(WideString(u"sep"), nullptr, &right, kInsensitive));
  EXPECT_EQ(Text(right), u"value");
  left = WideString(u"kept");
  EXPECT_FALSE(s.SplitAtDelimiter(WideString(u":"), &left, &right, kSensitive));
  // A failed search leaves the earlier contents of the outputs alone.
  EXPECT_EQ(Text(left), u"kept");

  // Either output may be the string itself.
  WideString pair(u"a=b");
  // Writing "a" into pair must not disturb the "b" still to be delivered to right.
  EXPECT_TRUE(pair.SplitAtDelimiter(WideString(u"="), &pair, &right, kSensitive));
  EXPECT_EQ(Text(pair), u"a");
  EXPECT_EQ(Text(right), u"b");
  WideString other(u"a=b");
  EXPECT_TRUE(other.SplitAtDelimiter(WideString(u"="), &left, &other, kSensitive));
  EXPECT_EQ(Text(left), u"a");
  EXPECT_EQ(Text(other), u"b");

  ScopedCheckThrows checks;
  // One string for both outputs is refused, as the second write would wipe out the first.
  EXPECT_THROW(s.SplitAtDelimiter(WideString(u"="), &left, &left, kSensitive), CheckFailedError);
}

// Uses one array throughout, so each comparison also shows that the parts of the split before are
// gone.
TEST_F(WideStringSplitTest, SplitAtEveryOccurrence) {
  GrowableArray<WideString> out;
  EXPECT_EQ(WideString(u"axxb").SplitToArrayMulti(out, u"x", false), 3);
  EXPECT_EQ(Parts(out), (Texts{u"a", u"", u"b"}));
  EXPECT_EQ(WideString(u"axxb").SplitToArrayMulti(out, u"x", true), 2);
  EXPECT_EQ(Parts(out), (Texts{u"a", u"b"}));
  EXPECT_EQ(WideString(u"a, b, c").SplitToArrayMulti(out, u", ", false), 3);
  EXPECT_EQ(Parts(out), (Texts{u"a", u"b", u"c"}));
  EXPECT_EQ(WideString(u",a,").SplitToArrayMulti(out, u",", false), 3);
  EXPECT_EQ(Parts(out), (Texts{u"", u"a", u""}));
  EXPECT_EQ(WideString(u"abc").SplitToArrayMulti(out, u"x", false), 1);
  EXPECT_EQ(Parts(out), (Texts{u"abc"}));
  EXPECT_EQ(WideString().SplitToArrayMulti(out, u"x", false), 0);
  // An empty delimiter gives no parts, even though the text isn't empty.
  EXPECT_EQ(WideString(u"abc").SplitToArrayMulti(out, u"", false), 0);
  // The array is emptied first and keeps its block; each part is sized exactly.
  EXPECT_EQ(WideString(u"aa bbb").SplitToArrayMulti(out, u" ", false), 2);
  const WideString* block = out.Data();
  // "bbb" takes three units and a terminator.
  EXPECT_EQ(out[1].Capacity(), 4);
  EXPECT_EQ(WideString(u"c d").SplitToArrayMulti(out, u" ", false), 2);
  // Both splits give two parts, so the second fits the block of the first and the address must not
  // change.
  EXPECT_EQ(out.Data(), block);
  EXPECT_EQ(Parts(out), (Texts{u"c", u"d"}));

  ScopedCheckThrows checks;
  EXPECT_THROW(WideString(u"a").SplitToArrayMulti(out, nullptr, false), CheckFailedError);
  // The source is an element of out, which emptying the array would destroy; the check has to fire
  // before that.
  EXPECT_THROW(out[0].SplitToArrayMulti(out, u" ", false), CheckFailedError);
}

// Covers the delimiter list and the two calls built on it, which supply the default and the line
// break delimiters.
TEST_F(WideStringSplitTest, SplitAtAnyOfSeveralDelimiters) {
  GrowableArray<WideString> out;
  const char16* b[] = {u"b"};
  EXPECT_EQ(WideString(u"ab").SplitToArray(out, b, 1, false), 2);
  EXPECT_EQ(Parts(out), (Texts{u"a", u""}));
  EXPECT_EQ(WideString(u"ab").SplitToArray(out, b, 1, true), 1);
  EXPECT_EQ(Parts(out), (Texts{u"a"}));

  // Tried in list order at each unit; empty and null delimiters are skipped, never looped on.
  const char16* several[] = {u"", nullptr, u"--", u"-", u";"};
  // "--" stands before "-", so the double dash is one delimiter and leaves no empty part between a
  // and b; the two semicolons do leave one, which makes five.
  EXPECT_EQ(WideString(u"a--b-c;;d").SplitToArray(out, several, 5, false), 5);
  EXPECT_EQ(Parts(out), (Texts{u"a", u"b", u"c", u"", u"d"}));
  const char16* onlyEmpty[] = {u""};
  // With no usable delimiter the text comes back whole, where SplitToArrayMulti gives no parts for
  // an empty one.
  EXPECT_EQ(WideString(u"abc").SplitToArray(out, onlyEmpty, 1, false), 1);
  EXPECT_EQ(Parts(out), (Texts{u"abc"}));

  // A string with a block but no text gives one empty part; one without a block none.
  WideString lone(0, u'x');
  // The lone terminator has a block, so the closing part is added; dropEmpty on the next line
  // removes it again.
  EXPECT_EQ(lone.SplitToArray(out, b, 1, false), 1);
  EXPECT_EQ(lone.SplitToArray(out, b, 1, true), 0);
  EXPECT_EQ(WideString().SplitToArray(out, b, 1, false), 0);

  // Neighbouring delimiters and those at both ends would leave empty parts, which dropEmpty
  // removes, so three words remain.
  EXPECT_EQ(WideString(u" set  r.Value\t1\r\n").SplitToArrayDefaultDelimiters(out, nullptr, true),
            3);
  EXPECT_EQ(Parts(out), (Texts{u"set", u"r.Value", u"1"}));
  EXPECT_EQ(WideString(u"a b,c").SplitToArrayDefaultDelimiters(out, u",", false), 3);
  EXPECT_EQ(Parts(out), (Texts{u"a", u"b", u"c"}));
  // An empty extra is ignored: only the space splits, giving "a" and "b,c".
  EXPECT_EQ(WideString(u"a b,c").SplitToArrayDefaultDelimiters(out, u"", false), 2);

  // The carriage return and line feed after "one" count as a single break, and the final line feed
  // adds an empty fifth part.
  EXPECT_EQ(WideString(u"one\r\ntwo\nthree\rfour\n").SplitToArrayFixedList(out, false), 5);
  EXPECT_EQ(Parts(out), (Texts{u"one", u"two", u"three", u"four", u""}));
  EXPECT_EQ(WideString(u"one\n\ntwo").SplitToArrayFixedList(out, true), 2);

  ScopedCheckThrows checks;
  EXPECT_THROW(WideString(u"a").SplitToArray(out, nullptr, 1, false), CheckFailedError);
}

// Ranges are half-open and leave out the break. In "\r\r\n\n" the first return stands alone and
// the second pairs with the line feed after it, so the starts are 0, 1, 3 and 4.
TEST_F(WideStringSplitTest, LineRangesWithEveryLineBreak) {
  struct Case {
    std::u16string text;
    std::vector<LineRange> expected;
  };
  const Case cases[] = {
      {u"a\r\nb", {{0, 1}, {3, 4}}},
      {u"a\n", {{0, 1}, {2, 2}}},
      {u"", {{0, 0}}},
      {u"\r\r\n\n", {{0, 0}, {1, 1}, {3, 3}, {4, 4}}},
      {u"a\vb\fc\rd\u0085e\u2028f\u2029g",
       {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}}},
      {u"\n\r", {{0, 0}, {1, 1}, {2, 2}}},
      {u"a\tb", {{0, 3}}},
  };
  for (const Case& c : cases) {
    GrowableArray<LineRange> out;
    WideString(c.text.data(), int32(c.text.size())).LineRanges(out);
    // Stops the test on a wrong count, as the loop below indexes expected by the positions in out.
    ASSERT_EQ(out.Count(), int32(c.expected.size())) << std::string(c.text.begin(), c.text.end());
    for (int32 i = 0; i < out.Count(); ++i) EXPECT_EQ(out[i], c.expected[size_t(i)]) << i;
  }
  // out is appended to, not emptied.
  GrowableArray<LineRange> out;
  WideString(u"a").LineRanges(out);
  WideString(u"b\nc").LineRanges(out);
  // One range from the first call and two from the second.
  EXPECT_EQ(out.Count(), 3);
}

// The table crosses bases with and without a final slash with parts that are plain, empty or start
// with a slash. It also fixes what may look odd: an empty part adds a slash to "a" but not to an
// empty base, and "a/" with "/b" keeps both slashes.
TEST_F(WideStringSplitTest, PathJoining) {
  struct Case {
    const char16* base;
    const char16* part;
    const char16* expected;
  };
  const Case cases[] = {
      {u"a", u"b", u"a/b"},     {u"a/", u"b", u"a/b"}, {u"a", u"/b", u"a/b"},
      {u"a\\", u"b", u"a\\b"},  {u"", u"b", u"b"},     {u"a", u"", u"a/"},
      {u"a/", u"", u"a/"},      {u"", u"", u""},       {u"a/", u"/b", u"a//b"},
      {u"a", u"\\b", u"a/\\b"},
  };
  for (const Case& c : cases) {
    WideString s(c.base);
    s.AppendPath(c.part);
    EXPECT_EQ(Text(s), c.expected) << Show(c.base) << " + " << Show(c.part);
    WideString t(c.base);
    t.AppendPath(WideString(c.part));
    EXPECT_EQ(Text(t), c.expected);
  }
  // One exact resize for the separator and the part.
  WideString s(u"dir");
  s.AppendPath(u"file.txt", 8);
  // 3 units, a separator, 8 units and the terminator.
  EXPECT_EQ(s.Capacity(), 13);
  WideString lone(0, u'x');
  lone.AppendPath(u"b");
  // An empty base gets no separator even when it has a block, so only b and the terminator are
  // counted.
  EXPECT_EQ(lone.Count(), 2);
  // A part taken from the string itself survives the resize.
  WideString self(u"abc");
  self.AppendPath(self);
  EXPECT_EQ(Text(self), u"abc/abc");

  ScopedCheckThrows checks;
  // Null with a length of 1 reaches the pointer-and-length form; the next line goes through the
  // form that measures the text itself.
  EXPECT_THROW(s.AppendPath(nullptr, 1), CheckFailedError);
  EXPECT_THROW(s.AppendPath(static_cast<const char16*>(nullptr)), CheckFailedError);
}

}  // namespace
}  // namespace keel
