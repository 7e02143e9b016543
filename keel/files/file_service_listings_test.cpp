/*
 * Checks the directory listings, the tree search, the callback walks and the newest-first
 * predicate against real files in a scratch directory. The fixture fills that directory before
 * each test, and most tests call its service and compare the names that come back. Listings arrive
 * in the storage's order, so they are sorted before a comparison unless the order itself is under
 * test. The two sorting tests go through FileService::Get() instead, because the predicate asks
 * that service for its times.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keel/containers/sorting.h"
#include "keel/files/faulty_file_layer_testing.h"
#include "keel/files/file_service.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {
namespace {

class FileServiceListingsTest : public FileServiceTest {
 protected:
  void SetUp() override {
    // The names cover an extension in two cases, a different extension, none at all, and one that
    // has ".txt" only in the middle.
    for (const char* name : {"a.txt", "b.TXT", "c.log", "noext", "d.txt.bak"}) {
      scratch_.Write(name, "x");
    }
    // A directory with a file's extension shows whether the files and directories flags are
    // obeyed, since the pattern "*.txt" fits it as well.
    scratch_.MakeDirectories("dir.txt");
  }
  // The texts of out, sorted (a directory lists in the storage's order), the scratch
  // directory's path cut off the front of each.
  std::vector<std::string> Sorted(const GrowableArray<WideString>& out) const {
    std::vector<std::string> texts;
    const std::string root = scratch_.Path() + "/";
    for (const WideString& text : out) {
      std::string narrow = NarrowTestText(text.Chars());
      // Only a leading root is cut, so a text that never was a path, such as "earlier", passes
      // through unchanged.
      if (narrow.compare(0, root.size(), root) == 0) narrow = narrow.substr(root.size());
      texts.push_back(narrow);
    }
    std::sort(texts.begin(), texts.end());
    return texts;
  }
  using Names = std::vector<std::string>;
};

TEST_F(FileServiceListingsTest, FindFilesByPattern) {
  struct Case {
    const char* pattern;
    bool files;
    bool directories;
    Names expected;
  };
  const Case cases[] = {
      {"*", true, true, {"a.txt", "b.TXT", "c.log", "d.txt.bak", "dir.txt", "noext"}},
      {"*.*", true, false, {"a.txt", "b.TXT", "c.log", "d.txt.bak", "noext"}},  // every name
      {"*.txt", true, false, {"a.txt", "b.TXT"}},  // case ignored
      {"*.txt", true, true, {"a.txt", "b.TXT", "dir.txt"}},
      {"*.txt", false, true, {"dir.txt"}},
      {"?.log", true, false, {"c.log"}},
      {"nothing*", true, true, {}},
  };
  for (const Case& c : cases) {
    // A fresh array for each case, because FindFiles appends and would carry names over from the
    // case before.
    GrowableArray<WideString> out;
    const std::u16string pattern = At(c.pattern);
    service_.FindFiles(&out, pattern.c_str(), c.files, c.directories);
    EXPECT_EQ(Sorted(out), c.expected) << c.pattern;
  }
  GrowableArray<WideString> none;
  // One array serves both calls: neither a missing directory nor an empty pattern may add a name.
  service_.FindFiles(&none, At("missing/*").c_str(), true, true);
  service_.FindFiles(&none, u"", true, true);
  EXPECT_EQ(none.Count(), 0);
}

TEST_F(FileServiceListingsTest, FindFilesAppends) {
  GrowableArray<WideString> out;
  out.Add(WideString(u"earlier"));
  service_.FindFiles(&out, At("*.log").c_str(), true, false);
  // The entry put in beforehand must survive; it stands second only because Sorted orders the
  // texts.
  EXPECT_EQ(Sorted(out), (Names{"c.log", "earlier"}));
}

TEST_F(FileServiceListingsTest, FindFilesWithExtension) {
  struct Case {
    const char16* extension;
    Names expected;
  };
  const Case cases[] = {
      {u"txt", {"a.txt", "b.TXT"}},
      {u".txt", {"a.txt", "b.TXT"}},  // with or without the dot
      {u"*.bak", {"d.txt.bak"}},      // a whole pattern
      {u"", {"a.txt", "b.TXT", "c.log", "d.txt.bak", "noext"}},
      {nullptr, {"a.txt", "b.TXT", "c.log", "d.txt.bak", "noext"}},
  };
  for (const Case& c : cases) {
    GrowableArray<WideString> out;
    // The directory is passed without a pattern; the method joins the two itself.
    service_.FindFilesWithExtension(&out, At().c_str(), c.extension);
    EXPECT_EQ(Sorted(out), c.expected);
  }
}

TEST_F(FileServiceListingsTest, EmptyDirectoryTextListsNothingAndAsksNoLayer) {
  // A layer that fails every walk it is asked for would show the call; none comes.
  class NoWalkLayer : public FaultyFileLayer {
   public:
    bool VisitDirectory(const char16*, EntryVisitor*) override {
      ++walks;
      return false;
    }
    int walks = 0;
  } layer;
  // A service of its own over the counting layer, so that walks counts just the calls made here.
  FileService service(&layer, 0);
  GrowableArray<WideString> out;
  service.FindFilesWithExtension(&out, u"", u"txt");
  service.FindFilesWithExtension(&out, nullptr, u"txt");
  EXPECT_EQ(out.Count(), 0);
  EXPECT_EQ(layer.walks, 0);
}

TEST_F(FileServiceListingsTest, TreeSearchIsPreOrderAndAppendsWhenAsked) {
  // A separate directory keeps the fixture's own ".txt" entries out of the results.
  ScratchDirectory tree;
  tree.MakeDirectories("one/two/three");
  tree.Write("hit.txt", "");
  tree.Write("one/hit.txt", "");
  tree.Write("one/two/hit.txt", "");
  tree.Write("one/two/three/hit.txt", "");
  tree.Write("one/two/three/miss.log", "");
  const std::string root = tree.Path();
  const std::u16string start = tree.Wide();

  GrowableArray<WideString> out;
  out.Add(WideString(u"earlier"));
  service_.FindFilesInTree(&out, start.c_str(), u"*.txt", true, false, false);
  std::vector<std::string> paths;
  for (const WideString& path : out) paths.push_back(NarrowTestText(path.Chars()));
  // The paths are compared unsorted, since the order is what is tested. Each directory holds one
  // match and at most one subdirectory, so the storage's order cannot change the outcome.
  EXPECT_EQ(paths, (Names{"earlier", root + "/hit.txt", root + "/one/hit.txt",
                          root + "/one/two/hit.txt", root + "/one/two/three/hit.txt"}));

  // Directories by name, and clearFirst.
  service_.FindFilesInTree(&out, start.c_str(), u"t*", false, true, true);
  paths.clear();
  for (const WideString& path : out) paths.push_back(NarrowTestText(path.Chars()));
  EXPECT_EQ(paths, (Names{root + "/one/two", root + "/one/two/three"}));
}

TEST_F(FileServiceListingsTest, FunctionWalks) {
  int entries = 0;
  auto count = [&](const char16*, bool) { return ++entries > 0; };
  EXPECT_TRUE(service_.VisitDirectory(At().c_str(), count));
  // Five files and dir.txt.
  EXPECT_EQ(entries, 6);
  int stopped = 0;
  // Answers true to the first entry and false to the second, which must end the walk at exactly
  // two calls and make it report false.
  auto stopAtTwo = [&](const char16*, bool) { return ++stopped < 2; };
  EXPECT_FALSE(service_.VisitTree(At().c_str(), stopAtTwo));
  EXPECT_EQ(stopped, 2);
  int directories = 0;
  auto countDirectories = [&](const char16*, const EntryInfo& info) {
    directories += info.IsDirectory() ? 1 : 0;
    return true;
  };
  EXPECT_TRUE(service_.VisitTreeWithInfo(At().c_str(), countDirectories));
  // Only dir.txt counts; the directory the walk starts from is not handed to the callback, or this
  // would be 2.
  EXPECT_EQ(directories, 1);
}

TEST_F(FileServiceListingsTest, PathsSortNewestFirst) {
  FileService* service = FileService::Get();
  // A day in the units of ModifiedTime: 86400 seconds of 10000000 units each.
  const int64 day = 864000000000;
  const int64 now = service->ModifiedTime(At().c_str());
  GrowableArray<WideString> paths;
  for (const char* name : {"middle", "old", "new", "twin"}) {
    scratch_.Write(name, "x");
    paths.Add(WideString(At(name).c_str()));
  }
  // Ages in days: middle 2, old 3, new and twin 1 each, so the last two tie.
  ASSERT_TRUE(service->SetModifiedTime(paths[0].Chars(), now - 2 * day));
  ASSERT_TRUE(service->SetModifiedTime(paths[1].Chars(), now - 3 * day));
  ASSERT_TRUE(service->SetModifiedTime(paths[2].Chars(), now - day));
  ASSERT_TRUE(service->SetModifiedTime(paths[3].Chars(), now - day));
  EXPECT_FALSE(CompareStringsByQueriedValueDescending(paths[2], paths[3]));  // equal times
  EXPECT_FALSE(CompareStringsByQueriedValueDescending(paths[3], paths[2]));
  EXPECT_TRUE(CompareStringsByQueriedValueDescending(paths[0], paths[1]));
  EXPECT_FALSE(CompareStringsByQueriedValueDescending(paths[1], paths[0]));

  IntroSort(paths.Data(), paths.Count(), &CompareStringsByQueriedValueDescending);
  // Only the last two places are checked: new and twin are equal to the predicate, so either may
  // come first.
  EXPECT_EQ(std::u16string(paths[2].Chars()), At("middle"));
  EXPECT_EQ(std::u16string(paths[3].Chars()), At("old"));
}

// Paths sorted newest first while their files are written: the predicate asks for both times
// at every comparison, so the order it reports changes under the sort. The sort cannot order
// them, but it stays inside the array and keeps every path.
TEST_F(FileServiceListingsTest, PathsSortedWhileTheirTimesChangeStayInTheArray) {
  FileService* service = FileService::Get();
  const int64 now = service->ModifiedTime(At().c_str());
  GrowableArray<WideString> paths;
  std::vector<std::u16string> names;
  for (int32 k = 0; k < 64; ++k) {
    const std::string name = "log" + std::to_string(k);
    scratch_.Write(name, "x");
    paths.Add(WideString(At(name).c_str()));
    names.push_back(At(name));
  }
  // A fixed start value gives the same sequence of numbers on every run.
  uint32 state = 3;
  int32 calls = 0;
  const auto newestFirstWhileWritten = [&](const WideString& a, const WideString& b) {
    ++calls;
    // The arithmetic wraps at 32 bits, and the top six bits pick one of the 64 names. From 3 the
    // first state is 1018897798: shifted by 26 it gives 15, and its remainder by 1000 is 798, so
    // log15 is dated 798 seconds before now.
    state = state * 1664525u + 1013904223u;
    // Another file of the set is written (or rotated) meanwhile.
    EXPECT_TRUE(service->SetModifiedTime(names[state >> 26].c_str(), now - int64(state % 1000) * 10000000));
    return CompareStringsByQueriedValueDescending(a, b);
  };
  IntroSort(paths.Data(), paths.Count(), newestFirstWhileWritten);
  // More calls than paths, so the times did change many times while the sort ran.
  EXPECT_GT(calls, 64);
  std::vector<std::u16string> sorted;
  for (const WideString& path : paths) sorted.push_back(std::u16string(path.Chars()));
  // No particular order can be expected, so both lists are sorted and compared as sets: a lost or
  // doubled path would show.
  std::sort(sorted.begin(), sorted.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(sorted, names);
}

}  // namespace
}  // namespace keel
