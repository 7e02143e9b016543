/*
 * Checks the copying, collecting and recursing visitors by calling Visit directly, without a real
 * walk. ScriptedLayer writes each call it overrides into a text log and returns a preset answer,
 * so a test can compare the exact sequence of layer calls. ScriptedVisitor does the same for a
 * visitor that another one wraps. The logs grow until a test clears them, and the answers can be
 * changed between two calls.
 */
#include "keel/platform/directory_visitors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/platform/posix_file_layer.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/platform/wrapper_file_layer.h"

namespace keel {
namespace {

// Records the calls the visitors make and answers them from a script; touches no storage.
class ScriptedLayer : public WrapperFileLayer {
 public:
  // A wrapper needs a layer below it. Operations not overridden here would reach the POSIX layer,
  // so a visitor under test that calls a further operation needs an override for it too.
  ScriptedLayer() { SetLowerLayer(GetPosixFileLayer()); }
  const char16* Name() const override { return u"Scripted"; }

  // The visitor is left unnamed and gets no entries, so a recursion under test ends after one
  // level and its answer is walkAnswer alone.
  bool VisitDirectoryWithInfo(const char16* dir, EntryInfoVisitor*) override {
    calls.push_back("walk " + NarrowTestText(dir));
    return walkAnswer;
  }
  bool MakeDirectoryTree(const char16* path) override {
    calls.push_back("make " + NarrowTestText(path));
    return makeAnswer;
  }
  // False keeps a scripted creation failure a failure, while the log still shows that the fallback
  // was asked.
  bool HasDirectory(const char16* path) override {
    calls.push_back("dir? " + NarrowTestText(path));
    return false;
  }
  bool HasFile(const char16* path) override {
    calls.push_back("file? " + NarrowTestText(path));
    return hasFileAnswer;
  }
  bool RemoveFile(const char16* path) override {
    calls.push_back("remove " + NarrowTestText(path));
    return true;
  }
  bool CopyFile(const char16* to, const char16* from, bool, bool) override {
    calls.push_back("copy " + NarrowTestText(from) + " -> " + NarrowTestText(to));
    return copyAnswer;
  }

  std::vector<std::string> calls;
  bool walkAnswer = true;
  bool makeAnswer = true;
  bool hasFileAnswer = false;
  bool copyAnswer = true;
};

// Serves as either kind of inner visitor. Both Visit forms share one log and one answer, so a test
// need not care which form was called.
struct ScriptedVisitor : EntryVisitor, EntryInfoVisitor {
  bool Visit(const char16* path, bool) override {
    seen.push_back(NarrowTestText(path));
    return answer;
  }
  bool Visit(const char16* path, const EntryInfo&) override {
    seen.push_back(NarrowTestText(path));
    return answer;
  }
  std::vector<std::string> seen;
  bool answer = true;
};

TEST(DirectoryVisitorsTest, CopyTreeVisitorMapsTheRootPrefix) {
  ScriptedLayer layer;
  // The roots are named variables because CopyTreeVisitor keeps references to them; a temporary
  // would be gone before the first Visit.
  const WideString source(u"/data/src");
  const WideString destination(u"/backup");
  CopyTreeVisitor copy(&layer, source, destination, false);
  // Only the leading root is cut off: "/data/src/src/a.txt" leaves "src/a.txt", so the second
  // "src" must survive in "/backup/src/a.txt".
  EXPECT_TRUE(copy.Visit(u"/data/src/src/a.txt", false));
  EXPECT_TRUE(copy.Visit(u"/data/src/sub", true));
  // The root entry leaves nothing to append and maps to "/backup" itself.
  EXPECT_TRUE(copy.Visit(u"/data/src", true));
  // Entries outside the source root are refused without a call.
  EXPECT_FALSE(copy.Visit(u"/data/srcx/a", false));
  // The root is compared with case, so "SRC" is a different directory.
  EXPECT_FALSE(copy.Visit(u"/data/SRC/a", false));
  // With overwrite off, no "file?" or "remove" call may come before the copy.
  EXPECT_EQ(layer.calls,
            (std::vector<std::string>{"copy /data/src/src/a.txt -> /backup/src/a.txt",
                                      "make /backup/sub", "make /backup"}));

  // A failed directory falls back on HasDirectory; a failed copy stops the walk.
  layer.calls.clear();
  // Both answers turn false together, yet only the directory entry asks a second question; a
  // failed copy has no fallback.
  layer.makeAnswer = false;
  layer.copyAnswer = false;
  EXPECT_FALSE(copy.Visit(u"/data/src/d", true));
  EXPECT_FALSE(copy.Visit(u"/data/src/f", false));
  EXPECT_EQ(layer.calls, (std::vector<std::string>{"make /backup/d", "dir? /backup/d",
                                                   "copy /data/src/f -> /backup/f"}));

  // Overwrite removes an existing destination first; a destination root of "/" adds no
  // second separator.
  const WideString root(u"/");
  CopyTreeVisitor overwrite(&layer, source, root, true);
  layer.calls.clear();
  layer.hasFileAnswer = true;
  layer.copyAnswer = true;
  EXPECT_TRUE(overwrite.Visit(u"/data/src/f", false));
  EXPECT_EQ(layer.calls, (std::vector<std::string>{"file? /f", "remove /f",
                                                   "copy /data/src/f -> /f"}));
}

TEST(DirectoryVisitorsTest, CollectByPatternVisitor) {
  struct Case {
    const char16* pattern;
    const char16* path;
    bool isDirectory;
    bool files;
    bool directories;
    const char16* collected;  // null: nothing
  };
  const Case cases[] = {
      {u"*.txt", u"/d/a.txt", false, true, false, u"a.txt"},
      {u"*.txt", u"/d/A.TXT", false, true, false, u"A.TXT"},  // case ignored
      {u"*.txt", u"/d/a.txt.bak", false, true, false, nullptr},
      {u"*.txt", u"/d/dir.txt", true, true, false, nullptr},  // directories not accepted
      {u"*.txt", u"/d/dir.txt", true, false, true, u"dir.txt"},
      {u"*.txt", u"/d/a.txt", false, false, true, nullptr},  // files not accepted
      {u"a?c", u"/d.x/abc", false, true, true, u"abc"},       // only the name is matched
      {u"*", u"plain", false, true, false, u"plain"},
      {u"d*", u"/d/x", false, true, false, nullptr},
  };
  // Each row gets a fresh array and visitor, so a count of 1 can come only from that row.
  for (const Case& c : cases) {
    GrowableArray<WideString> out;
    const WideString pattern(c.pattern);
    CollectByPatternVisitor collect(&out, pattern, c.files, c.directories);
    // True is expected in the rows that collect nothing too: a mismatch skips the entry and must
    // not stop the walk.
    EXPECT_TRUE(collect.Visit(c.path, c.isDirectory));
    // A fatal assertion, because out[0] is read next and needs the element to exist.
    ASSERT_EQ(out.Count(), c.collected != nullptr ? 1 : 0) << NarrowTestText(c.path);
    if (c.collected != nullptr) {
      EXPECT_EQ(NarrowTestText(out[0].Chars()), NarrowTestText(c.collected));
    }
  }
}

TEST(DirectoryVisitorsTest, CollectBySuffixVisitor) {
  struct Case {
    const char16* suffix;
    const char16* path;
    bool isDirectory;
    bool collected;
  };
  // The rows around ".log" cover the length limits: "log" is one unit too short, while the path
  // ".log" is as long as the suffix and is compared from its first unit. An empty and a null
  // suffix both give length 0, which skips the comparison.
  const Case cases[] = {
      {u".log", u"a/b.log", false, true},   {u".log", u"a/b.LOG", false, false},
      {u".log", u"log", false, false},      {u".log", u".log", false, true},
      {u".log", u"a/c.log", true, false},   {u"", u"a/any", false, true},
      {nullptr, u"a/any", false, true},     {nullptr, u"a/dir", true, false},
  };
  for (const Case& c : cases) {
    GrowableArray<WideString> out;
    CollectBySuffixVisitor collect(&out, c.suffix);
    EXPECT_TRUE(collect.allowsParallelVisits);
    EXPECT_TRUE(collect.Visit(c.path, c.isDirectory));
    ASSERT_EQ(out.Count(), c.collected ? 1 : 0) << NarrowTestText(c.path);
    if (c.collected) {
      EXPECT_EQ(NarrowTestText(out[0].Chars()), NarrowTestText(c.path));
    }
  }
}

TEST(DirectoryVisitorsTest, CollectDirectoriesVisitorPassesOnAndCollects) {
  ScriptedVisitor inner;
  // Must be set before collect is built, because the constructor copies the flag once.
  inner.allowsParallelVisits = true;
  GrowableArray<WideString> pending;
  CollectDirectoriesVisitor collect(&inner, &pending);
  EXPECT_TRUE(collect.allowsParallelVisits);
  EXPECT_TRUE(collect.Visit(u"d1", true));
  EXPECT_TRUE(collect.Visit(u"f1", false));
  inner.answer = false;
  // The inner visitor still sees "d2", so it appears in seen but not in pending.
  EXPECT_FALSE(collect.Visit(u"d2", true));  // a stopped directory is not collected
  EXPECT_EQ(inner.seen, (std::vector<std::string>{"d1", "f1", "d2"}));
  ASSERT_EQ(pending.Count(), 1);
  EXPECT_EQ(NarrowTestText(pending[0].Chars()), "d1");
}

TEST(DirectoryVisitorsTest, RecurseVisitorWalksIntoDirectories) {
  ScriptedLayer layer;
  ScriptedVisitor inner;
  RecurseVisitor recurse(&layer, &inner);
  EntryInfo file;
  // Without the directory bit (4 & 1 is 0) the entry counts as a file; the directory below has
  // flags 5, and 5 & 1 is 1.
  file.flags = kEntryExists;
  EntryInfo directory;
  directory.flags = kEntryExists | kEntryIsDirectory;

  EXPECT_TRUE(recurse.Visit(u"f", file));
  EXPECT_TRUE(recurse.Visit(u"d", directory));
  layer.walkAnswer = false;
  EXPECT_FALSE(recurse.Visit(u"e", directory));  // the walk's answer is the visitor's
  // Now the inner answer alone decides: it is false before the layer is asked, so the log must
  // have no "walk g".
  inner.answer = false;
  EXPECT_FALSE(recurse.Visit(u"g", directory));  // a stopped directory is not walked
  EXPECT_EQ(layer.calls, (std::vector<std::string>{"walk d", "walk e"}));
}

}  // namespace
}  // namespace keel
