/*
 * Runs the recording layer over real scratch files and compares the exact text its outputs
 * receive. The fixture attaches two in-memory outputs to one layer, so that a case can check both
 * the lines and that the outputs agree. Initialize is tested apart from it, with the user state
 * directory moved to a scratch place and real output files read back. For asynchronous reads a
 * counting lower layer takes the place of the POSIX one and shows which requests came through.
 */
#include "keel/files/recording_file_layer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "keel/platform/posix_file_layer.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {
namespace {

// An output that keeps what is written to it; the text stays readable after the layer closed
// the handle.
class TextOutput final : public FileHandle {
 public:
  // The string belongs to the caller and has to outlive the handle, which the layer deletes.
  explicit TextOutput(std::string* text) : text_(text) {}
  // Writes only append, so the position is the length of the text.
  int64 Tell() override { return static_cast<int64>(text_->size()); }
  // The layer calls nothing but Write on its outputs, so the positioning and reading calls may
  // simply answer false.
  bool Seek(int64) override { return false; }
  bool SeekFromEnd(int64) override { return false; }
  bool Read(void*, int64) override { return false; }
  bool Write(const void* source, int64 bytes) override {
    text_->append(static_cast<const char*>(source), static_cast<size_t>(bytes));
    return true;
  }
  bool Flush(bool) override { return true; }
  bool Resize(int64) override { return false; }
  int64 Size() override { return Tell(); }

 private:
  std::string* text_;
};

class RecordingFileLayerTest : public ::testing::Test {
 protected:
  RecordingFileLayerTest() {
    layer_.SetLowerLayer(GetPosixFileLayer());
    layer_.AddOutput(new TextOutput(&first_));
    layer_.AddOutput(new TextOutput(&second_));
  }
  // Opens for reading through the layer, which is what records the name, and closes the file at
  // once. Deleting null does nothing, so a missing file needs no case of its own.
  bool Open(const std::string& relative) {
    FileHandle* handle = layer_.OpenForRead(scratch_.Wide(relative).c_str(), false);
    delete handle;
    return handle != nullptr;
  }
  std::string Line(const std::string& relative, int number) {
    return scratch_.Path(relative) + "\t" + std::to_string(number) + "\n";
  }

  ScratchDirectory scratch_;
  std::string first_;
  std::string second_;
  // Declared last and so destroyed first: the layer deletes its outputs while the strings they
  // point to still exist.
  RecordingFileLayer layer_;
};

TEST_F(RecordingFileLayerTest, EachNameIsRecordedOnceInOrderOfFirstOpen) {
  scratch_.Write("b.txt", "b");
  scratch_.Write("a.txt", "a");
  scratch_.Write("A.TXT", "a in capitals");
  EXPECT_TRUE(Open("b.txt"));
  EXPECT_TRUE(Open("a.txt"));
  EXPECT_TRUE(Open("b.txt"));
  EXPECT_TRUE(Open("A.TXT"));  // another file, but the same name without case
  EXPECT_FALSE(Open("missing.txt"));
  // An open for writing goes straight to the lower layer and must leave no line and no number.
  FileHandle* written = layer_.OpenForWrite(scratch_.Wide("new.txt").c_str(), false, false);
  ASSERT_NE(written, nullptr);
  delete written;

  // Four successful reads give two lines, since the second b.txt and A.TXT repeat names already
  // numbered.
  const std::string expected = Line("b.txt", 1) + Line("a.txt", 2);
  EXPECT_EQ(first_, expected);
  EXPECT_EQ(second_, expected);
  // This spelling was never opened; it finds number 2 because the lookup ignores case too.
  EXPECT_EQ(layer_.NumberOf(scratch_.Wide("A.txt").c_str()), 2);
  EXPECT_EQ(layer_.NumberOf(scratch_.Wide("new.txt").c_str()), 0);
  EXPECT_EQ(layer_.NumberOf(scratch_.Wide("missing.txt").c_str()), 0);
}

TEST_F(RecordingFileLayerTest, NamesOutsideAsciiAreWrittenWithQuestionMarks) {
  // No file is needed, as RecordName takes a bare name. Each of the two characters outside ASCII
  // becomes one question mark.
  layer_.RecordName(u"caf\u00e9/\u6587.txt");
  // Only the ASCII letters change case here, so this is the same name and adds no second line.
  layer_.RecordName(u"CAF\u00e9/\u6587.TXT");
  EXPECT_EQ(first_, "caf?/?.txt\t1\n");
}

// With no outputs the write loop has nothing to do, but numbering must go on as usual.
TEST(RecordingFileLayerNoOutputTest, NamesAreNumberedWithoutOutputs) {
  RecordingFileLayer layer;
  layer.SetLowerLayer(GetPosixFileLayer());
  layer.RecordName(u"one");
  layer.RecordName(u"two");
  layer.RecordName(u"ONE");
  EXPECT_EQ(layer.NumberOf(u"two"), 2);
  EXPECT_EQ(layer.NumberOf(u"One"), 1);
}

TEST_F(RecordingFileLayerTest, LinesFromManyThreadsComeInNumberOrder) {
  constexpr int kThreads = 8;
  constexpr int kNames = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      // For t = 0 the index is i * 7 % 200, and 7 shares no factor with 200, so that thread alone
      // goes through all 200 names (0, 7, 14 and so on). The count at the end rests on this.
      // Thread 1 starts 1, 15, 29, so new names arrive from several threads at once.
      for (int i = 0; i < kNames; ++i) {
        // Every thread records every name, in a different order.
        const std::string name = "name" + std::to_string((i * (t + 1) * 7 + t) % kNames);
        // The names are plain ASCII, so widening them character by character is enough.
        const std::u16string wide(name.begin(), name.end());
        layer_.RecordName(wide.c_str());
      }
    });
  }
  // The strings are read below without the layer's lock, so every writer has to be finished first.
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(first_, second_);
  std::istringstream lines(first_);
  std::string name;
  int number = 0;
  // Each line must carry exactly the next number, so a gap, a repeat or a swap fails. After the
  // last line expected is one past the count, 201 for 200 names.
  int expected = 1;
  while (lines >> name >> number) EXPECT_EQ(number, expected++);
  EXPECT_EQ(expected - 1, kNames);
}

TEST(RecordingFileLayerTargetsTest, TheCommandLineNamesTheTargets) {
  struct Case {
    const char16* commandLine;
    std::vector<std::u16string> targets;
  };
  // The pairs to watch are no switch against an empty value (the default target against none), and
  // "NONE" alone against "none" beside another name, where it is an ordinary target.
  const Case cases[] = {
      {nullptr, {u"default"}},
      {u"-OpenRecorder", {u"default"}},
      {u"-OpenRecorderTargets=a+b", {u"a", u"b"}},
      {u"-OpenRecorderTargets=+a++b+", {u"a", u"b"}},
      {u"-OpenRecorderTargets=NONE", {}},
      {u"-OpenRecorderTargets=Off", {}},
      {u"-OpenRecorderTargets=", {}},
      {u"-OpenRecorderTargets=none+a", {u"none", u"a"}},
  };
  for (const Case& c : cases) {
    const GrowableArray<WideString> names = RecordingFileLayer::TargetNames(c.commandLine);
    std::vector<std::u16string> got;
    for (const WideString& name : names) got.emplace_back(name.Chars());
    // The message tells only whether the command line was null; the differing lists show which
    // case failed.
    EXPECT_EQ(got, c.targets) << (c.commandLine != nullptr ? "with a command line" : "null");
  }
}

// Points the user state directory at a scratch directory while it lives.
class StateDirectoryOverride {
 public:
  explicit StateDirectoryOverride(const std::string& path) {
    // The old value is copied before setenv, which may overwrite the text getenv points to. The
    // flag tells an unset variable from an empty one, so the destructor can unset it again.
    if (const char* old = getenv("XDG_STATE_HOME")) saved_ = old, hadValue_ = true;
    setenv("XDG_STATE_HOME", path.c_str(), 1);
  }
  ~StateDirectoryOverride() {
    if (hadValue_) {
      setenv("XDG_STATE_HOME", saved_.c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
  }

 private:
  std::string saved_;
  bool hadValue_ = false;
};

TEST(RecordingFileLayerInitializeTest, OneOutputPerTargetInOrderAndUnsafeNamesRefused) {
  ScratchDirectory scratch;
  // Has to stand before Initialize, which asks for the user state directory when it builds the
  // output paths.
  StateDirectoryOverride state(scratch.Path());
  {
    // The inner block ends the layer's life, which closes the output files before they are read
    // back.
    RecordingFileLayer layer;
    // "b/c" and ".." would leave the output directory; the empty parts add nothing.
    ASSERT_TRUE(layer.Initialize(GetPosixFileLayer(),
                                 u"-OpenRecorderTargets=one++two+b/c+..+ -RecordOpenedFiles"));
    // Of the four names left after the empty parts drop out, "one" and "two" open and "b/c" and
    // ".." are refused.
    EXPECT_EQ(layer.OutputCount(), 2);
    layer.RecordName(u"x.txt");
  }
  EXPECT_EQ(scratch.Read("keel/OpenRecorder/one/OpenedFiles.txt"), "x.txt\t1\n");
  EXPECT_EQ(scratch.Read("keel/OpenRecorder/two/OpenedFiles.txt"), "x.txt\t1\n");
  // The name is checked before any directory is made, so a refused target leaves nothing on disk.
  EXPECT_FALSE(std::filesystem::exists(scratch.Path("keel/OpenRecorder/b")));
  // This is where the target ".." would have put its file: OpenRecorder/../OpenedFiles.txt.
  EXPECT_FALSE(std::filesystem::exists(scratch.Path("keel/OpenedFiles.txt")));

  RecordingFileLayer defaultTarget;
  ASSERT_TRUE(defaultTarget.Initialize(GetPosixFileLayer(), u"-OpenRecorder"));
  EXPECT_EQ(defaultTarget.OutputCount(), 1);
  EXPECT_TRUE(std::filesystem::exists(scratch.Path("keel/OpenRecorder/default/OpenedFiles.txt")));

  RecordingFileLayer none;
  ASSERT_TRUE(none.Initialize(GetPosixFileLayer(), u"-OpenRecorderTargets=none"));
  EXPECT_EQ(none.OutputCount(), 0);
}

TEST(RecordingFileLayerInitializeTest, ATargetThatCannotBeOpenedIsLeftOutAndTheAnswerIsStillTrue) {
  ScratchDirectory scratch;
  // A file where the directory of the first target should go: its output cannot be made.
  std::filesystem::create_directories(scratch.Path("keel/OpenRecorder"));
  scratch.Write("keel/OpenRecorder/blocked", "a file");
  StateDirectoryOverride state(scratch.Path());
  RecordingFileLayer layer;
  EXPECT_TRUE(layer.Initialize(GetPosixFileLayer(), u"-OpenRecorderTargets=blocked+open"));
  // Only "open" is counted, although it comes after the failed target: a failure does not end the
  // loop.
  EXPECT_EQ(layer.OutputCount(), 1);
}

// A lower layer whose asynchronous read handles only count their requests.
class CountingAsyncLayer final : public WrapperFileLayer {
 public:
  class Handle final : public AsyncReadHandle {
   public:
    explicit Handle(CountingAsyncLayer* layer) : layer_(layer) {}
    // Counting here lets the case see that deleting the wrapper deletes the lower handle with it.
    ~Handle() override { ++layer_->deleted; }
    AsyncFileRequest* CreateSizeRequest(AsyncFileCompletion&&) override {
      ++layer_->sizeRequests;
      // The wrapper hands the lower handle's answer back as it is, so null leaves the case no
      // request to clean up.
      return nullptr;
    }
    AsyncFileRequest* CreateReadRequest(int64, int64, int32 flags, AsyncFileCompletion&&,
                                        uint8*) override {
      layer_->readFlags.push_back(flags);
      return nullptr;
    }

   private:
    CountingAsyncLayer* layer_;
  };

  CountingAsyncLayer() { SetLowerLayer(GetPosixFileLayer()); }
  const char16* Name() const override { return u"CountingAsync"; }
  AsyncReadHandle* OpenForAsyncRead(const char16* path) override {
    // Null for a missing file lets the case check that the recording layer returns null as well
    // and does not wrap it.
    return HasFile(path) ? new Handle(this) : nullptr;
  }

  int sizeRequests = 0;
  std::vector<int32> readFlags;
  int deleted = 0;
};

TEST_F(RecordingFileLayerTest, AsynchronousReadsRecordTheirFileUnlessTheyPrecache) {
  CountingAsyncLayer lower;
  // Replaces the POSIX layer the fixture set; the two outputs stay attached.
  layer_.SetLowerLayer(&lower);
  scratch_.Write("a.dat", "a");
  scratch_.Write("b.dat", "b");
  EXPECT_EQ(layer_.OpenForAsyncRead(scratch_.Wide("missing.dat").c_str()), nullptr);

  AsyncReadHandle* a = layer_.OpenForAsyncRead(scratch_.Wide("a.dat").c_str());
  AsyncReadHandle* b = layer_.OpenForAsyncRead(scratch_.Wide("b.dat").c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(first_, "");  // opening a handle is no use of the file yet
  a->CreateSizeRequest(AsyncFileCompletion());
  // The priority bits beside the precache flag show that the flag is tested by its bit and not by
  // equality.
  b->CreateReadRequest(0, 1, AsyncReadHandle::kPrecacheRead | 3, AsyncFileCompletion(), nullptr);
  EXPECT_EQ(first_, "");
  a->CreateReadRequest(0, 1, 3, AsyncFileCompletion(), nullptr);
  b->CreateReadRequest(0, 1, 0, AsyncFileCompletion(), nullptr);
  // The file has its number by now, so this read goes down without a third line.
  a->CreateReadRequest(0, 1, 0, AsyncFileCompletion(), nullptr);
  // b.dat was asked for first, but only as a precache, so a.dat takes number 1.
  EXPECT_EQ(first_, Line("a.dat", 1) + Line("b.dat", 2));
  EXPECT_EQ(second_, first_);
  // Every request reached the lower handles unchanged.
  EXPECT_EQ(lower.sizeRequests, 1);
  // In call order: b's precache, a with 3, b with 0, a with 0. The unrecorded precache went down
  // like the rest.
  EXPECT_EQ(lower.readFlags, (std::vector<int32>{AsyncReadHandle::kPrecacheRead | 3, 3, 0, 0}));
  // The lower handles raise a counter in lower when they go, so they must be deleted while that
  // local still exists.
  delete a;
  delete b;
  EXPECT_EQ(lower.deleted, 2);
}

}  // namespace
}  // namespace keel
