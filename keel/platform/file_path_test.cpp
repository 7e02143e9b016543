/*
 * Table-driven tests of the path functions: each loop feeds its rows through the functions under
 * test and compares the result with the expected column. The expected values show the functions
 * working on the text of the path, with a backslash taken as a separator and letter case kept and
 * compared exactly. Null inputs have rows in every table but the relative one.
 */
#include "keel/platform/file_path.h"

#include <gtest/gtest.h>

#include <string>

namespace keel {
namespace {

TEST(FilePathTest, NormalForms) {
  struct Case {
    const char16* path;
    const char16* normal;
  };
  // A ".." cancels the name before it. With no name left to cancel it is kept in a relative path,
  // so "a/../../b" gives "../b", and dropped at the root, so "/../a" gives "/a". A path that
  // cancels out entirely becomes ".", while an empty or null one stays empty.
  const Case cases[] = {
      {u"a/b/c", u"a/b/c"},
      {u"a\\b\\c", u"a/b/c"},
      {u"a//b///c", u"a/b/c"},
      {u"a/./b/.", u"a/b"},
      {u"a/b/../c", u"a/c"},
      {u"a/b/../../c", u"c"},
      {u"a/..", u"."},
      {u".", u"."},
      {u"./", u"."},
      {u"../a", u"../a"},
      {u"../../a/../b", u"../../b"},
      {u"a/../../b", u"../b"},
      {u"/", u"/"},
      {u"//", u"/"},
      {u"/..", u"/"},
      {u"/../a", u"/a"},
      {u"/a/b/", u"/a/b"},
      {u"\\\\server\\share", u"/server/share"},
      {u"a/.../b", u"a/.../b"},  // three dots are a name
      {u"a/..b/c", u"a/..b/c"},
      {u"Mixed/CASE/../Kept", u"Mixed/Kept"},
      {u"", u""},
      {nullptr, u""},
  };
  for (const Case& c : cases) {
    const WideString normal = NormalizeFilePath(c.path);
    // The message is built only when the comparison fails, and measuring c.path would be undefined
    // for the null row, hence the check.
    EXPECT_EQ(std::u16string(normal.Chars()), std::u16string(c.normal))
        << (c.path != nullptr ? std::string(c.path, c.path + std::u16string(c.path).size()) : "null");
  }
}

TEST(FilePathTest, PartBelowRoot) {
  struct Case {
    const char16* path;
    const char16* root;
    int32 index;
  };
  // The index is where the remainder starts, past the separator: "/a/b/c" below "/a/b" gives 5,
  // the position of "c". A path equal to its root gives its own length, 4 for "/a/b". "/a/bc"
  // gives -1 because the root must end at a whole name.
  const Case cases[] = {
      {u"/a/b/c", u"/a/b", 5},  {u"/a/b", u"/a/b", 4},     {u"/a/bc", u"/a/b", -1},
      {u"/a", u"/a/b", -1},     {u"/A/b/c", u"/a/b", -1},  // names compare exactly
      {u"/x", u"/", 1},         {u"/", u"/", 1},           {u"a/b", u"a", 2},
      {u"a/b", u"", -1},        {u"a", nullptr, -1},       {nullptr, u"a", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathPartBelowRoot(c.path, c.root), c.index);
  }
}

TEST(FilePathTest, RelativeToDirectory) {
  struct Case {
    const char16* path;
    const char16* directory;
    const char16* relative;
  };
  // Each directory name after the last shared one costs a "..": from "/x/y/z" to "/x" that is two.
  // Dots and doubled separators are resolved first, so "/x//y/./z/../w" counts as "/x/y/w" and
  // gives "w".
  const Case cases[] = {
      {u"/x/y/a/b", u"/x/y", u"a/b"},
      {u"/x/y/a/b", u"/x/y/", u"a/b"},
      {u"/x/c", u"/x/y", u"../c"},
      {u"/x/y", u"/x/y", u"."},
      {u"/x", u"/x/y/z", u"../.."},
      {u"/xa/b", u"/x", u"../xa/b"},  // a shared prefix of a name is not a shared name
      {u"/a/b", u"/", u"a/b"},
      {u"/", u"/a", u".."},
      {u"/X/y", u"/x/y", u"../../X/y"},  // names compare exactly
      {u"/x//y/./z/../w", u"/x/y", u"w"},
      {u"a/b", u"/x", u"a/b"},  // relative: no common root
      {u"/a/b", u"x", u"/a/b"},
      {u"", u"/x", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::u16string(PathRelativeToDirectory(c.path, c.directory).Chars()),
              std::u16string(c.relative))
        << std::string(c.path, c.path + std::u16string(c.path).size());
  }
}

TEST(FilePathTest, DirectoryAndFileNameParts) {
  struct Case {
    const char16* path;
    const char16* directory;
    const char16* name;
  };
  // The split is at the last separator, so "a/b/" has the directory "a/b" and an empty name.
  // Without a separator the directory is ".", and for "/c" the root keeps its slash.
  const Case cases[] = {
      {u"a/b/c.txt", u"a/b", u"c.txt"}, {u"c.txt", u".", u"c.txt"}, {u"/c", u"/", u"c"},
      {u"a\\b", u"a", u"b"},            {u"a/b/", u"a/b", u""},     {u"", u".", u""},
      {nullptr, u".", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::u16string(PathDirectoryPart(c.path).Chars()), std::u16string(c.directory));
    EXPECT_EQ(std::u16string(PathFileNamePart(c.path)), std::u16string(c.name));
  }
}

}  // namespace
}  // namespace keel
