/*
 * Checks the filter with hand-picked names and paths, then against a second, simpler statement of
 * the path rule on random sets. The tables pin the edges one at a time: case, component ends,
 * parents of included entries, and exclusion over inclusion. The random test looks for
 * combinations of them that the tables miss.
 */
#include "keel/strings/name_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace keel {
namespace {

NameFilter Filter(std::initializer_list<const char16*> included, std::initializer_list<const char16*> excluded) {
  NameFilter filter;
  for (const char16* name : included) filter.includedNames.Add(WideString(name));
  for (const char16* name : excluded) filter.excludedNames.Add(WideString(name));
  return filter;
}

TEST(NameFilterTest, NamesMatchWholeAndWithoutCase) {
  NameFilter open;
  EXPECT_TRUE(open.IsNameAllowed(u"anything"));
  EXPECT_TRUE(open.IsPathAllowed(u"any/path", false));
  open.blockCount = 1;
  EXPECT_FALSE(open.IsNameAllowed(u"anything"));
  EXPECT_FALSE(open.IsPathAllowed(u"any/path", false));

  // Only whole names match here, so "alpha2" is refused although it starts with an included name.
  // The null text matches no entry and is refused as well.
  const NameFilter alpha = Filter({u"alpha"}, {u"beta"});
  EXPECT_TRUE(alpha.IsNameAllowed(u"ALPHA"));
  EXPECT_TRUE(alpha.IsNameAllowed(NameValue::FromText(u"Alpha")));
  EXPECT_FALSE(alpha.IsNameAllowed(u"alpha2"));
  EXPECT_FALSE(alpha.IsNameAllowed(static_cast<const char16*>(nullptr)));
  const NameFilter noBeta = Filter({}, {u"beta"});
  EXPECT_FALSE(noBeta.IsNameAllowed(u"Beta"));
  EXPECT_TRUE(noBeta.IsNameAllowed(u"beta2"));
}

TEST(NameFilterTest, PathsMatchByDirectoryPrefix) {
  struct Case {
    NameFilter filter;
    const char16* path;
    bool allowParent;
    bool allowed;
  };
  // Each row isolates one rule. "alphabet/x" and "a/devices" share a prefix that stops inside a
  // component, "a" passes for "a/b" only with parents allowed, and "ab/c" is no child of "a". The
  // backslash row shows that it does not end a component, and the last row that one covering entry
  // among several is enough.
  const Case cases[] = {
      {Filter({u"alpha"}, {}), u"alpha/x", false, true},
      {Filter({u"alpha"}, {}), u"ALPHA/x", false, true},
      {Filter({u"alpha"}, {}), u"alphabet/x", false, false},
      {Filter({u"alpha"}, {}), u"alpha", false, true},
      {Filter({u"a/b"}, {}), u"a", true, true},
      {Filter({u"a/b"}, {}), u"a", false, false},
      {Filter({u"ab/c"}, {}), u"a", true, false},
      {Filter({}, {u"a/dev"}), u"a/dev/x", false, false},
      {Filter({}, {u"a/dev"}), u"a/devices", false, true},
      {Filter({}, {u"a/dev"}), u"a/dev", false, false},
      {Filter({u"a"}, {u"a/dev"}), u"a/dev/x", false, false},
      {Filter({u"a"}, {}), u"a\\x", false, false},
      {Filter({u"x", u"a"}, {}), u"a/y", false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.filter.IsPathAllowed(c.path, c.allowParent), c.allowed)
        << std::string(c.path, c.path + std::char_traits<char16>::length(c.path));
  }
}

// "Covers" told directly: the path is the entry, or starts with the entry and a "/".
std::u16string Lower(std::u16string s) {
  for (char16& c : s) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16>(c + 32);
  }
  return s;
}
bool ReferenceCovers(const std::u16string& entry, const std::u16string& path) {
  const std::u16string e = Lower(entry);
  const std::u16string p = Lower(path);
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  return p == e || p.rfind(e + u"/", 0) == 0;
}

TEST(NameFilterTest, PathsAgreeWithADirectReferenceOnRandomSets) {
  // The fixed seed makes a failing round repeat on the next run.
  std::mt19937 random(35);
  // So few units make matches frequent, and the set mixes both cases of one letter with the real
  // separator and the one that must not count.
  const char16 alphabet[] = u"aAb/\\";
  const auto word = [&](int most) {
    std::u16string s(1 + random() % most, u'a');
    // The modulus of 5 leaves out the array's terminator, so a word never holds a zero unit.
    for (char16& c : s) c = alphabet[random() % 5];
    return s;
  };
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::u16string> included;
    std::vector<std::u16string> excluded;
    NameFilter filter;
    // Zero to two entries, so the empty included set, which lets everything through, comes up
    // often.
    for (int i = 0, n = static_cast<int>(random() % 3); i < n; ++i) {
      included.push_back(word(5));
      filter.includedNames.Add(WideString(included.back().c_str()));
    }
    for (int i = 0, n = static_cast<int>(random() % 3); i < n; ++i) {
      excluded.push_back(word(5));
      filter.excludedNames.Add(WideString(excluded.back().c_str()));
    }
    const std::u16string path = word(7);
    const bool parent = (random() & 1) != 0;
    bool expected = included.empty();
    // This restates the rule without the block counter, which stays 0 here. The exclusions are
    // applied last, so they override the inclusion.
    for (const auto& e : included) expected = expected || ReferenceCovers(e, path) || (parent && ReferenceCovers(path, e));
    for (const auto& x : excluded) expected = expected && !ReferenceCovers(x, path);
    ASSERT_EQ(filter.IsPathAllowed(path.c_str(), parent), expected) << "round " << round;
  }
}

}  // namespace
}  // namespace keel
