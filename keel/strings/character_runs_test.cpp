/*
 * Compares the marks appended for short texts with full expected lists, written as pairs of class
 * and index.
 */
#include "keel/strings/character_runs.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "keel/strings/wide_string.h"

namespace keel {
namespace {

std::vector<std::pair<int, int>> Marks(const WideString& text) {
  GrowableArray<CharacterClassMark> marks;
  marks.Add({9, -1});  // marks are appended after what the array holds
  CharacterRunClasses(text, marks);
  std::vector<std::pair<int, int>> out;
  for (const CharacterClassMark& mark : marks) out.push_back({mark.characterClass, mark.index});
  return out;
}

TEST(CharacterRunClassesTest, EachUnitGetsItsClassAndTheEndIsMarked) {
  using Expected = std::vector<std::pair<int, int>>;
  // U+00E9 is a letter but not an ASCII one, so it gets 4, while the no-break space U+00A0 counts
  // as white space and gets 1.
  EXPECT_EQ(Marks(WideString(u"a1 ,\x00E9\x00A0\x4E2D\tZ")),
            (Expected{{9, -1}, {0, 0}, {0, 1}, {1, 2}, {2, 3}, {4, 4}, {1, 5}, {4, 6}, {1, 7},
                      {0, 8}, {3, 9}}));
  EXPECT_EQ(Marks(WideString()), (Expected{{9, -1}, {3, 0}}));
  EXPECT_EQ(Marks(WideString(0, u'x')), (Expected{{9, -1}, {3, 0}}));  // a lone terminator
  // The two sides of the upper bound: 0x7F is outside the visible range, '~' (0x7E) is its last
  // unit.
  EXPECT_EQ(Marks(WideString(u"\x007F~")), (Expected{{9, -1}, {4, 0}, {2, 1}, {3, 2}}));
}

}  // namespace
}  // namespace keel
