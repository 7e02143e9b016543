// The composite operations every file layer inherits, run over the platform layer and over
// test wrappers that watch or fail its primitive calls.
#include "keel/platform/file_layer.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/base/last_system_error.h"
#include "keel/platform/posix_file_layer.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/platform/wrapper_file_layer.h"

namespace keel {
namespace {

std::string NameAfterLastSlash(const char16* path) {
  const std::string text = NarrowTestText(path);
  return text.substr(text.rfind('/') + 1);
}

// A handle that passes every call on and records the sizes of the reads, or lies about its size.
class WatchedHandle : public FileHandle {
 public:
  WatchedHandle(FileHandle* inner, std::vector<int64>* reads, int64 fakeSize)
      : inner_(inner), reads_(reads), fakeSize_(fakeSize) {}
  ~WatchedHandle() override { delete inner_; }
  int64 Tell() override { return inner_->Tell(); }
  bool Seek(int64 position) override { return inner_->Seek(position); }
  bool SeekFromEnd(int64 offset) override { return inner_->SeekFromEnd(offset); }
  bool Read(void* destination, int64 bytes) override {
    reads_->push_back(bytes);
    return inner_->Read(destination, bytes);
  }
  bool Write(const void* source, int64 bytes) override { return inner_->Write(source, bytes); }
  bool Flush(bool fullFlush) override { return inner_->Flush(fullFlush); }
  bool Resize(int64 newSize) override { return inner_->Resize(newSize); }
  int64 Size() override { return fakeSize_ != 0 ? fakeSize_ : inner_->Size(); }

 private:
  FileHandle* inner_;
  std::vector<int64>* reads_;
  int64 fakeSize_;
};

// Over the platform layer: records calls, fails the removal of chosen names with chosen error
// codes and can make the sources it opens lie about their size. Composite operations run here,
// on this layer's primitives, not on the platform layer's.
class WatchingLayer : public WrapperFileLayer {
 public:
  WatchingLayer() { SetLowerLayer(GetPosixFileLayer()); }
  const char16* Name() const override { return u"Watching"; }
  using FileLayer::VisitDirectory;
  using FileLayer::VisitDirectoryWithInfo;
  using FileLayer::VisitTree;
  using FileLayer::VisitTreeWithInfo;

  bool VisitTree(const char16* dir, EntryVisitor* visitor) override {
    return FileLayer::VisitTree(dir, visitor);
  }
  bool VisitTreeWithInfo(const char16* dir, EntryInfoVisitor* visitor) override {
    return FileLayer::VisitTreeWithInfo(dir, visitor);
  }
  void FindFilesWithExtension(GrowableArray<WideString>* out, const char16* dir,
                              const char16* extension) override {
    FileLayer::FindFilesWithExtension(out, dir, extension);
  }
  void FindFilesInTreeWithExtension(GrowableArray<WideString>* out, const char16* dir,
                                    const char16* extension) override {
    FileLayer::FindFilesInTreeWithExtension(out, dir, extension);
  }
  bool RemoveDirectoryTree(const char16* path) override {
    return FileLayer::RemoveDirectoryTree(path);
  }
  bool MakeDirectoryTree(const char16* path) override { return FileLayer::MakeDirectoryTree(path); }
  bool CopyFile(const char16* to, const char16* from, bool readShareWrite,
                bool writeShareRead) override {
    return FileLayer::CopyFile(to, from, readShareWrite, writeShareRead);
  }
  bool CopyTree(const char16* destDir, const char16* sourceDir, bool overwrite) override {
    return FileLayer::CopyTree(destDir, sourceDir, overwrite);
  }

  bool MakeDirectory(const char16* path) override {
    made.push_back(NarrowTestText(path));
    return WrapperFileLayer::MakeDirectory(path);
  }
  bool VisitDirectory(const char16* dir, EntryVisitor* visitor) override {
    visitedDirectories.push_back(NarrowTestText(dir));
    return WrapperFileLayer::VisitDirectory(dir, visitor);
  }
  bool RemoveFile(const char16* path) override {
    const auto failure = failRemoval.find(NameAfterLastSlash(path));
    if (failure != failRemoval.end()) {
      failedRemovals.push_back(failure->second);
      SetLastSystemError(failure->second);
      return false;
    }
    return WrapperFileLayer::RemoveFile(path);
  }
  bool SetWriteProtected(const char16* path, bool protect) override {
    unprotected.push_back(NameAfterLastSlash(path));
    return WrapperFileLayer::SetWriteProtected(path, protect);
  }
  FileHandle* OpenForRead(const char16* path, bool shareWrite) override {
    FileHandle* handle = WrapperFileLayer::OpenForRead(path, shareWrite);
    return handle != nullptr ? new WatchedHandle(handle, &reads, fakeSize) : nullptr;
  }

  std::vector<std::string> made;
  std::vector<std::string> visitedDirectories;
  std::map<std::string, int32> failRemoval;
  std::vector<int32> failedRemovals;
  std::vector<std::string> unprotected;
  std::vector<int64> reads;
  int64 fakeSize = 0;
};

class FileLayerTest : public ::testing::Test {
 protected:
  std::u16string At(const std::string& relative = "") const { return scratch_.Wide(relative); }

  WatchingLayer layer_;
  ScratchDirectory scratch_;
};

TEST_F(FileLayerTest, MakeDirectoryTreeMakesEveryMissingLevel) {
  scratch_.MakeDirectories("a");
  EXPECT_TRUE(layer_.MakeDirectoryTree(At("a/b/c").c_str()));
  EXPECT_TRUE(layer_.HasDirectory(At("a/b/c").c_str()));
  // The deepest level fails, its parent is made, then the deepest level again.
  const std::vector<std::string> expected = {scratch_.Path("a/b/c"), scratch_.Path("a/b"),
                                             scratch_.Path("a/b/c")};
  EXPECT_EQ(layer_.made, expected);

  // An existing directory, and a path that normalises to one, are accepted at once.
  layer_.made.clear();
  EXPECT_TRUE(layer_.MakeDirectoryTree(At("a/b/c").c_str()));
  EXPECT_TRUE(layer_.MakeDirectoryTree(At("a//b/./x/../c/").c_str()));
  EXPECT_EQ(layer_.made.size(), 2u);
  EXPECT_TRUE(layer_.MakeDirectoryTree((At("a") + u"\\d\\e").c_str()));
  EXPECT_TRUE(layer_.HasDirectory(At("a/d/e").c_str()));
}

TEST_F(FileLayerTest, MakeDirectoryTreeFailsWithTheErrorOfTheCreation) {
  scratch_.Write("file", "x");
  // The deepest level that failed was the file itself.
  EXPECT_FALSE(layer_.MakeDirectoryTree(At("file/sub/deeper").c_str()));
  EXPECT_EQ(LastSystemError(), EEXIST);
  EXPECT_FALSE(layer_.MakeDirectoryTree(At("file").c_str()));
  EXPECT_EQ(LastSystemError(), EEXIST);
  EXPECT_FALSE(layer_.MakeDirectoryTree(u""));
  EXPECT_FALSE(layer_.MakeDirectoryTree(nullptr));

  // A path whose only separator is its first unit does not recurse.
  layer_.made.clear();
  EXPECT_TRUE(layer_.MakeDirectoryTree(u"/"));
  EXPECT_EQ(layer_.made, std::vector<std::string>{"/"});
}

TEST_F(FileLayerTest, RemoveDirectoryTreeRemovesEverything) {
  scratch_.MakeDirectories("tree/a/b/c");
  scratch_.MakeDirectories("tree/empty");
  scratch_.Write("tree/top.txt", "1");
  scratch_.Write("tree/a/b/c/deep.txt", "2");
  scratch_.Write("tree/a/readonly.txt", "3");
  ASSERT_EQ(chmod(scratch_.Path("tree/a/readonly.txt").c_str(), 0444), 0);
  EXPECT_TRUE(layer_.RemoveDirectoryTree(At("tree").c_str()));
  EXPECT_FALSE(scratch_.Exists("tree"));
  EXPECT_TRUE(layer_.unprotected.empty());  // nothing failed, nothing was unprotected

  EXPECT_TRUE(layer_.RemoveDirectoryTree(At("missing").c_str()));
}

TEST_F(FileLayerTest, RemoveDirectoryTreeRemovesLinksAsLinks) {
  scratch_.MakeDirectories("tree/sub");
  scratch_.MakeDirectories("target");
  scratch_.Write("target/precious.txt", "keep");
  scratch_.Write("lonely.txt", "keep too");
  ASSERT_TRUE(scratch_.Link("target", "tree/sub/dirlink"));
  ASSERT_TRUE(scratch_.Link("lonely.txt", "tree/filelink"));
  EXPECT_TRUE(layer_.RemoveDirectoryTree(At("tree").c_str()));
  EXPECT_FALSE(scratch_.Exists("tree"));
  EXPECT_EQ(scratch_.Read("target/precious.txt"), "keep");
  EXPECT_EQ(scratch_.Read("lonely.txt"), "keep too");

  // The platform layer removes a link given as the tree itself, and not what it names.
  ASSERT_TRUE(scratch_.Link("target", "toplink"));
  EXPECT_TRUE(GetPosixFileLayer()->RemoveDirectoryTree(At("toplink").c_str()));
  EXPECT_FALSE(scratch_.Exists("toplink"));
  EXPECT_EQ(scratch_.Read("target/precious.txt"), "keep");
}

TEST_F(FileLayerTest, RemoveDirectoryTreeKeepsTheFirstErrorAndGoesOn) {
  scratch_.MakeDirectories("tree/sub");
  scratch_.Write("tree/stuck1", "x");
  scratch_.Write("tree/sub/stuck2", "x");
  scratch_.Write("tree/free", "x");
  scratch_.Write("tree/sub/free", "x");
  layer_.failRemoval = {{"stuck1", EBUSY}, {"stuck2", EACCES}};
  EXPECT_FALSE(layer_.RemoveDirectoryTree(At("tree").c_str()));
  // Each stuck file was tried, unprotected and tried again; the walk went on past them.
  ASSERT_EQ(layer_.failedRemovals.size(), 4u);
  EXPECT_EQ(LastSystemError(), layer_.failedRemovals.front());
  std::vector<std::string> unprotected = layer_.unprotected;
  std::sort(unprotected.begin(), unprotected.end());
  EXPECT_EQ(unprotected, (std::vector<std::string>{"stuck1", "stuck2"}));
  EXPECT_FALSE(scratch_.Exists("tree/free"));
  EXPECT_FALSE(scratch_.Exists("tree/sub/free"));
  EXPECT_TRUE(scratch_.Exists("tree/stuck1"));
  EXPECT_TRUE(scratch_.Exists("tree/sub/stuck2"));

  layer_.failRemoval.clear();
  EXPECT_TRUE(layer_.RemoveDirectoryTree(At("tree").c_str()));
}

TEST_F(FileLayerTest, CopyFileOfEmptyAndLargeFiles) {
  scratch_.Write("empty", "");
  EXPECT_TRUE(layer_.CopyFile(At("empty.copy").c_str(), At("empty").c_str(), false, false));
  EXPECT_TRUE(scratch_.Exists("empty.copy"));
  EXPECT_EQ(scratch_.Read("empty.copy"), "");
  EXPECT_TRUE(layer_.reads.empty());

  std::string large(3 * 1048576 + 1000, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 7919) >> 3);
  scratch_.Write("large", large);
  EXPECT_TRUE(layer_.CopyFile(At("large.copy").c_str(), At("large").c_str(), false, false));
  EXPECT_EQ(scratch_.Read("large.copy"), large);
  EXPECT_EQ(layer_.reads, (std::vector<int64>{1048576, 1048576, 1048576, 1000}));

  // A small file is read in one piece of its own size.
  layer_.reads.clear();
  scratch_.Write("small", "abc");
  EXPECT_TRUE(layer_.CopyFile(At("small.copy").c_str(), At("small").c_str(), false, false));
  EXPECT_EQ(layer_.reads, std::vector<int64>{3});

  // The copy truncates an existing destination.
  scratch_.Write("longer", "a much longer text");
  EXPECT_TRUE(layer_.CopyFile(At("longer").c_str(), At("small").c_str(), false, false));
  EXPECT_EQ(scratch_.Read("longer"), "abc");
}

TEST_F(FileLayerTest, CopyFileFailures) {
  EXPECT_FALSE(layer_.CopyFile(At("to").c_str(), At("missing").c_str(), false, false));
  EXPECT_FALSE(scratch_.Exists("to"));
  scratch_.Write("from", "data");
  EXPECT_FALSE(layer_.CopyFile(At("no/dir/to").c_str(), At("from").c_str(), false, false));

  // A source that tells a negative size is a failed copy (and reported), not an empty one.
  layer_.fakeSize = -1;
  ScopedCheckThrows checks;
  EXPECT_FALSE(layer_.CopyFile(At("to").c_str(), At("from").c_str(), false, false));
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
  // A source that says it is longer than it is fails at the read.
  layer_.fakeSize = 10;
  EXPECT_FALSE(layer_.CopyFile(At("to").c_str(), At("from").c_str(), false, false));
}

TEST_F(FileLayerTest, CopyTreeCopiesEveryLevel) {
  scratch_.MakeDirectories("src/a/b");
  scratch_.MakeDirectories("src/empty");
  scratch_.Write("src/top.txt", "top");
  scratch_.Write("src/a/b/deep.txt", "deep");
  EXPECT_TRUE(layer_.CopyTree(At("dst").c_str(), At("src").c_str(), false));
  EXPECT_EQ(scratch_.Read("dst/top.txt"), "top");
  EXPECT_EQ(scratch_.Read("dst/a/b/deep.txt"), "deep");
  EXPECT_TRUE(layer_.HasDirectory(At("dst/empty").c_str()));

  // With overwrite an existing destination file is removed and copied again.
  scratch_.Write("src/top.txt", "new top");
  EXPECT_TRUE(layer_.CopyTree(At("dst").c_str(), At("src").c_str(), true));
  EXPECT_EQ(scratch_.Read("dst/top.txt"), "new top");
}

TEST_F(FileLayerTest, CopyTreeReplacesOnlyTheLeadingRoot) {
  // The source root's text comes back inside the entries' paths, in other case too.
  scratch_.MakeDirectories("x/x/X/x");
  scratch_.Write("x/x/X/x/x", "inner");
  scratch_.Write("x/x/x.x", "file");
  EXPECT_TRUE(layer_.CopyTree(At("y").c_str(), At("x/x").c_str(), false));
  EXPECT_EQ(scratch_.Read("y/X/x/x"), "inner");
  EXPECT_EQ(scratch_.Read("y/x.x"), "file");
  EXPECT_FALSE(scratch_.Exists("y/y"));

  // Roots given with a trailing separator or extra dots are normalised first.
  EXPECT_TRUE(layer_.CopyTree((At("z") + u"/").c_str(), (At("x/./x") + u"//").c_str(), false));
  EXPECT_EQ(scratch_.Read("z/X/x/x"), "inner");
}

TEST_F(FileLayerTest, CopyTreeRefusals) {
  // A missing source creates nothing.
  EXPECT_FALSE(layer_.CopyTree(At("dst").c_str(), At("missing").c_str(), false));
  EXPECT_FALSE(scratch_.Exists("dst"));
  EXPECT_TRUE(layer_.made.empty());

  // A destination inside the source, or the source itself, is refused before anything is made.
  scratch_.MakeDirectories("src/sub");
  scratch_.Write("src/file", "data");
  EXPECT_FALSE(layer_.CopyTree(At("src/sub/copy").c_str(), At("src").c_str(), true));
  EXPECT_FALSE(layer_.CopyTree(At("src").c_str(), At("src").c_str(), true));
  EXPECT_FALSE(layer_.CopyTree(At("src/../src/").c_str(), At("src").c_str(), true));
  EXPECT_TRUE(layer_.made.empty());
  EXPECT_EQ(scratch_.Read("src/file"), "data");
  // A sibling whose name starts with the source's is not inside it.
  EXPECT_TRUE(layer_.CopyTree(At("src2").c_str(), At("src").c_str(), false));
  EXPECT_EQ(scratch_.Read("src2/file"), "data");

  ScopedCheckThrows checks;
  EXPECT_THROW(layer_.CopyTree(nullptr, At("src").c_str(), false), CheckFailedError);
}

// Records the walk; may stop at a chosen entry.
class TreeRecorder : public EntryVisitor {
 public:
  explicit TreeRecorder(const std::string& root, const std::string& stopAt = "")
      : root_(root + "/"), stopAt_(stopAt) {}
  bool Visit(const char16* path, bool isDirectory) override {
    const std::string name = NarrowTestText(path).substr(root_.size());
    entries.push_back(name + (isDirectory ? "/" : ""));
    return name != stopAt_;
  }
  std::vector<std::string> entries;

 private:
  std::string root_;
  std::string stopAt_;
};

TEST_F(FileLayerTest, VisitTreeWalksPassByPass) {
  scratch_.MakeDirectories("t/a/a1");
  scratch_.MakeDirectories("t/b");
  scratch_.Write("t/f", "");
  scratch_.Write("t/a/a1/g", "");
  TreeRecorder recorder(scratch_.Path("t"));
  EXPECT_TRUE(layer_.VisitTree(At("t").c_str(), &recorder));
  std::vector<std::string> sorted = recorder.entries;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"a/", "a/a1/", "a/a1/g", "b/", "f"}));
  // Pass 1 is the root, pass 2 its directories, pass 3 theirs.
  ASSERT_EQ(layer_.visitedDirectories.size(), 4u);
  EXPECT_EQ(layer_.visitedDirectories[0], scratch_.Path("t"));
  EXPECT_EQ(layer_.visitedDirectories[3], scratch_.Path("t/a/a1"));

  // A false answer ends the walk after the current pass.
  layer_.visitedDirectories.clear();
  TreeRecorder stopper(scratch_.Path("t"), "a");
  EXPECT_FALSE(layer_.VisitTree(At("t").c_str(), &stopper));
  EXPECT_EQ(layer_.visitedDirectories.size(), 1u);

  // A directory without subdirectories takes one pass.
  layer_.visitedDirectories.clear();
  TreeRecorder flat(scratch_.Path("t/b"));
  EXPECT_TRUE(layer_.VisitTree(At("t/b").c_str(), &flat));
  EXPECT_EQ(layer_.visitedDirectories.size(), 1u);
  EXPECT_TRUE(flat.entries.empty());
}

TEST_F(FileLayerTest, VisitTreeWithInfoGoesDepthFirst) {
  scratch_.MakeDirectories("t/a/b");
  scratch_.Write("t/a/b/file", "12345");
  scratch_.Write("t/a/other", "1");
  struct Recorder : EntryInfoVisitor {
    bool Visit(const char16* path, const EntryInfo& info) override {
      paths.push_back(NameAfterLastSlash(path));
      sizes.push_back(info.byteCount);
      return paths.back() != stopAt;
    }
    std::vector<std::string> paths;
    std::vector<int64> sizes;
    std::string stopAt;
  } recorder;
  EXPECT_TRUE(layer_.VisitTreeWithInfo(At("t").c_str(), &recorder));
  ASSERT_EQ(recorder.paths.size(), 4u);
  EXPECT_EQ(recorder.paths[0], "a");
  // Right after each directory come its entries.
  const auto b = std::find(recorder.paths.begin(), recorder.paths.end(), "b");
  ASSERT_NE(b, recorder.paths.end());
  ASSERT_NE(b + 1, recorder.paths.end());
  EXPECT_EQ(*(b + 1), "file");
  EXPECT_EQ(recorder.sizes[b + 1 - recorder.paths.begin()], 5);

  Recorder stopper;
  stopper.stopAt = "b";
  EXPECT_FALSE(layer_.VisitTreeWithInfo(At("t").c_str(), &stopper));
  EXPECT_EQ(std::count(stopper.paths.begin(), stopper.paths.end(), "file"), 0);
}

TEST_F(FileLayerTest, WalksTakeFunctions) {
  scratch_.MakeDirectories("t/sub");
  scratch_.Write("t/sub/file", "123");
  std::vector<std::string> seen;
  auto record = [&](const char16* path, bool isDirectory) {
    seen.push_back(NameAfterLastSlash(path) + (isDirectory ? "/" : ""));
    return true;
  };
  EXPECT_TRUE(layer_.VisitDirectory(At("t").c_str(), record));
  EXPECT_EQ(seen, std::vector<std::string>{"sub/"});
  seen.clear();
  // The function form runs through this layer's own visitor form.
  layer_.visitedDirectories.clear();
  EXPECT_TRUE(layer_.VisitTree(At("t").c_str(), record));
  EXPECT_EQ(seen, (std::vector<std::string>{"sub/", "file"}));
  EXPECT_EQ(layer_.visitedDirectories.size(), 2u);

  std::vector<int64> sizes;
  auto sizesOf = [&](const char16*, const EntryInfo& info) {
    sizes.push_back(info.byteCount);
    return !info.IsDirectory();
  };
  EXPECT_TRUE(layer_.VisitTreeWithInfo(At("t/sub").c_str(), sizesOf));
  EXPECT_FALSE(layer_.VisitDirectoryWithInfo(At("t").c_str(), sizesOf));
  EXPECT_EQ(sizes, (std::vector<int64>{3, -1}));

  // The platform layer takes them as well.
  seen.clear();
  EXPECT_TRUE(GetPosixFileLayer()->VisitTree(At("t").c_str(), record));
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(FileLayerTest, FindFilesByExtension) {
  scratch_.MakeDirectories("d/sub.txt");
  scratch_.Write("d/a.txt", "");
  scratch_.Write("d/b.TXT", "");
  scratch_.Write("d/txt", "");
  scratch_.Write("d/sub.txt/c.txt", "");
  GrowableArray<WideString> found;
  found.Add(WideString(u"kept"));
  layer_.FindFilesWithExtension(&found, At("d").c_str(), u".txt");
  std::vector<std::string> names;
  for (const WideString& path : found) names.push_back(NarrowTestText(path.Chars()));
  std::sort(names.begin() + 1, names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"kept", scratch_.Path("d/a.txt")}));

  GrowableArray<WideString> all;
  layer_.FindFilesInTreeWithExtension(&all, At("d").c_str(), nullptr);
  EXPECT_EQ(all.Count(), 4);
  GrowableArray<WideString> inTree;
  layer_.FindFilesInTreeWithExtension(&inTree, At("d").c_str(), u".txt");
  EXPECT_EQ(inTree.Count(), 2);
}

}  // namespace
}  // namespace keel
