/*
 * Checks removing, copying, moving and rebasing against real files in a scratch directory, with a
 * layer whose counters make a chosen number of operations fail. The tests look at three things:
 * the answer, what is left on disk, and what the layer and the log recorded on the way, such as
 * files opened, renames tried and lines per level. Log counts add up within a test, so a later
 * expectation includes the lines of earlier steps. The rebasing test stands apart: it changes an
 * environment variable and puts it back at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "keel/files/faulty_file_layer_testing.h"
#include "keel/files/file_service.h"
#include "keel/platform/base_directory.h"
#include "keel/platform/file_path.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {
namespace {

class FileServiceOperationsTest : public FileServiceTest {
 protected:
  // Copies between two names in the scratch directory without overriding write protection, without
  // carrying attributes over and with no flags.
  CopyResult Copy(const std::string& dest, const std::string& source, bool replace,
                  CopyProgressSink* progress) {
    return service_.Copy(At(dest).c_str(), At(source).c_str(), replace, false, false, progress, 0,
                         0);
  }
};

// Records every update as a percentage; answers false to the update numbered cancelAt (0:
// never).
class RecordingSink final : public CopyProgressSink {
 public:
  explicit RecordingSink(int cancelAt = 0) : cancelAt_(cancelAt) {}
  bool Update(float fraction) override {
    // Rounded, because a fraction such as 0.32f times 100 need not come out as exactly 32.
    updates.push_back(static_cast<int>(std::lround(fraction * 100.0f)));
    // The update is recorded before it is judged, so the one that cancels is in the list too: with
    // cancelAt 2 the first answers true and the second false.
    return cancelAt_ == 0 || static_cast<int>(updates.size()) < cancelAt_;
  }
  std::vector<int> updates;

 private:
  int cancelAt_;
};

TEST_F(FileServiceOperationsTest, Remove) {
  scratch_.Write("f", "x");
  EXPECT_TRUE(service_.Remove(At("f").c_str(), true, false, false));
  EXPECT_FALSE(scratch_.Exists("f"));
  EXPECT_TRUE(service_.Remove(At("f").c_str(), false, false, false));  // missing is fine
  EXPECT_FALSE(service_.Remove(At("f").c_str(), true, false, false));   // unless required
  // Only the call that required the missing file has warned; the one that allowed it stayed
  // silent.
  EXPECT_EQ(log_.FileLines(kLogLevelWarning).size(), 1u);
  EXPECT_FALSE(service_.Remove(At("f").c_str(), true, false, true));  // quietly
  EXPECT_EQ(log_.FileLines(kLogLevelWarning).size(), 1u);

  scratch_.Write("ro", "x");
  layer_.SetWriteProtected(At("ro").c_str(), true);
  // The refusal is logged below the warning level, so it does not show in the warning counts of
  // this test.
  EXPECT_FALSE(service_.Remove(At("ro").c_str(), false, false, false));
  EXPECT_TRUE(scratch_.Exists("ro"));
  EXPECT_TRUE(service_.Remove(At("ro").c_str(), false, true, false));
  EXPECT_FALSE(scratch_.Exists("ro"));

  scratch_.Write("busy", "x");
  layer_.removeFailures = 1;
  EXPECT_FALSE(service_.Remove(At("busy").c_str(), false, false, false));
  // The missing file from before and now the busy one.
  EXPECT_EQ(log_.FileLines(kLogLevelWarning).size(), 2u);
}

TEST_F(FileServiceOperationsTest, CopyWithAndWithoutProgress) {
  // Large enough for four chunks, so that the sink gets percentages between 0 and 100.
  const std::string bytes(100000, 'q');
  scratch_.Write("src", bytes);
  // The directory "out" does not exist yet: the copy has to make it.
  EXPECT_EQ(Copy("out/plain", "src", false, nullptr), CopyResult::kDone);
  EXPECT_EQ(scratch_.Read("out/plain"), bytes);

  RecordingSink sink;
  EXPECT_EQ(Copy("out/progress", "src", false, &sink), CopyResult::kDone);
  EXPECT_EQ(scratch_.Read("out/progress"), bytes);
  // 0, then each new percentage before a chunk (32768 bytes of 100000 each), then the end.
  EXPECT_EQ(sink.updates, (std::vector<int>{0, 32, 65, 98, 100}));
}

TEST_F(FileServiceOperationsTest, CopyOntoItselfFails) {
  scratch_.Write("a.txt", "keep");
  scratch_.Write("A.txt", "other");
  RecordingSink sink;
  for (CopyProgressSink* progress : {static_cast<CopyProgressSink*>(nullptr),
                                     static_cast<CopyProgressSink*>(&sink)}) {
    // "./a.txt" spells the same file differently, so comparing the two texts would not be enough.
    // Replace is true, which leaves the identity check as the only reason to fail.
    EXPECT_EQ(service_.Copy(At("a.txt").c_str(), At("./a.txt").c_str(), true, false, false,
                            progress, 0, 0),
              CopyResult::kFailed);
  }
  // Neither route got as far as opening a file.
  EXPECT_TRUE(layer_.opened.empty());
  EXPECT_EQ(scratch_.Read("a.txt"), "keep");
  // Names differing in case are two files.
  EXPECT_EQ(Copy("A.txt", "a.txt", true, nullptr), CopyResult::kDone);
  EXPECT_EQ(scratch_.Read("A.txt"), "keep");
}

TEST_F(FileServiceOperationsTest, CopyCancelledAtTheFirstUpdateOpensNothing) {
  scratch_.Write("src", "bytes");
  // Cancels at the very first update, the 0 sent before the source is opened.
  RecordingSink sink(1);
  EXPECT_EQ(Copy("dest", "src", true, &sink), CopyResult::kCancelled);
  EXPECT_TRUE(layer_.opened.empty());
  EXPECT_FALSE(scratch_.Exists("dest"));
}

TEST_F(FileServiceOperationsTest, CopyOfAnEmptySourceCallsTheFinalUpdate) {
  scratch_.Write("empty", "");
  RecordingSink sink;
  EXPECT_EQ(Copy("dest", "empty", true, &sink), CopyResult::kDone);
  // No chunk means no percentage in between: just the opening 0 and the closing 100.
  EXPECT_EQ(sink.updates, (std::vector<int>{0, 100}));
  EXPECT_TRUE(scratch_.Exists("dest"));
  EXPECT_EQ(scratch_.Read("dest"), "");

  // Cancelled at that final update, the complete copy stays.
  scratch_.Write("src", "all of it");
  // Nine bytes fit in one chunk, whose percentage is 0 and is not reported. The second update is
  // therefore the final one, sent after both files are closed.
  RecordingSink late(2);
  EXPECT_EQ(Copy("late", "src", true, &late), CopyResult::kCancelled);
  EXPECT_EQ(scratch_.Read("late"), "all of it");
}

TEST_F(FileServiceOperationsTest, FailedOrCancelledTransferLeavesNoDestination) {
  scratch_.Write("src", std::string(100000, 'r'));
  // The first chunk has been written by the time this read fails, so a partial file would show if
  // the writer kept its data.
  layer_.failReadsFrom = 2;  // the second chunk's read
  RecordingSink sink;
  EXPECT_EQ(Copy("dest", "src", true, &sink), CopyResult::kFailed);
  EXPECT_FALSE(scratch_.Exists("dest"));
  layer_.failReadsFrom = 0;

  // The first update is the opening 0 and the second is 32, sent once two chunks are written.
  RecordingSink cancel(2);  // at the second chunk's percentage
  EXPECT_EQ(Copy("dest", "src", true, &cancel), CopyResult::kCancelled);
  EXPECT_FALSE(scratch_.Exists("dest"));
  // Only the source is left in the directory: no temporary file either.
  GrowableArray<WideString> names;
  service_.FindFiles(&names, At("*").c_str(), true, true);
  ASSERT_EQ(names.Count(), 1);
}

TEST_F(FileServiceOperationsTest, CopyWithoutReplaceKeepsAnExistingDestination) {
  scratch_.Write("src", "new");
  scratch_.Write("dest", "existing");
  RecordingSink sink;
  // Both routes must refuse: the direct copy with no sink, and the one that reports progress.
  for (CopyProgressSink* progress : {static_cast<CopyProgressSink*>(nullptr),
                                     static_cast<CopyProgressSink*>(&sink)}) {
    EXPECT_EQ(Copy("dest", "src", false, progress), CopyResult::kFailed);
    EXPECT_EQ(scratch_.Read("dest"), "existing");
  }
  EXPECT_TRUE(layer_.opened.empty());
  // The refusal comes before the opening update, so the sink has heard nothing.
  EXPECT_TRUE(sink.updates.empty());
  EXPECT_EQ(Copy("dest", "src", true, &sink), CopyResult::kDone);
  EXPECT_EQ(scratch_.Read("dest"), "new");
}

TEST_F(FileServiceOperationsTest, CopyOntoAWriteProtectedDestination) {
  scratch_.Write("src", "new");
  scratch_.Write("dest", "protected");
  layer_.SetWriteProtected(At("dest").c_str(), true);
  RecordingSink sink;
  // The two calls are refused in different places: without a sink by the check in Copy, with one
  // by the writer that cannot be opened.
  EXPECT_EQ(Copy("dest", "src", true, nullptr), CopyResult::kFailed);
  EXPECT_EQ(Copy("dest", "src", true, &sink), CopyResult::kFailed);
  EXPECT_EQ(scratch_.Read("dest"), "protected");
  // The same copy goes through once protection may be overridden.
  EXPECT_EQ(service_.Copy(At("dest").c_str(), At("src").c_str(), true, true, false, &sink, 0, 0),
            CopyResult::kDone);
  EXPECT_EQ(scratch_.Read("dest"), "new");

  // copyAttributes carries the source's protection over.
  layer_.SetWriteProtected(At("src").c_str(), true);
  EXPECT_EQ(service_.Copy(At("copy").c_str(), At("src").c_str(), false, false, true, nullptr, 0, 0),
            CopyResult::kDone);
  EXPECT_TRUE(layer_.IsWriteProtected(At("copy").c_str()));
}

TEST_F(FileServiceOperationsTest, MoveWithoutRetries) {
  scratch_.Write("src", "moving");
  // "sub" is missing at first, so the move also has to make the directory.
  EXPECT_TRUE(service_.Move(At("sub/dest").c_str(), At("src").c_str(), false, false, false, true));
  EXPECT_EQ(scratch_.Read("sub/dest"), "moving");
  EXPECT_FALSE(scratch_.Exists("src"));

  // Without replace an existing destination stays: the move fails.
  scratch_.Write("src", "second");
  EXPECT_FALSE(service_.Move(At("sub/dest").c_str(), At("src").c_str(), false, false, false, true));
  EXPECT_EQ(scratch_.Read("sub/dest"), "moving");
  EXPECT_EQ(scratch_.Read("src"), "second");
  // One rename that succeeded and one that was refused; with noRetry neither is repeated.
  EXPECT_EQ(layer_.renames, 1 + 1);

  EXPECT_TRUE(service_.Move(At("sub/dest").c_str(), At("src").c_str(), true, false, false, true));
  EXPECT_EQ(scratch_.Read("sub/dest"), "second");

  // With noRetry a destination that cannot be removed still gets the move tried.
  scratch_.Write("src", "third");
  layer_.removeFailures = 1;
  layer_.renames = 0;
  // The removal fails, the rename is tried all the same, and it fails because the destination is
  // still there.
  EXPECT_FALSE(service_.Move(At("sub/dest").c_str(), At("src").c_str(), true, false, false, true));
  EXPECT_EQ(layer_.renames, 1);
  // The warnings of a move belong to its retries, so noRetry leaves none.
  EXPECT_TRUE(log_.FileLines(kLogLevelWarning).empty());
}

// An existing destination is a final answer: it is not retried.
TEST_F(FileServiceOperationsTest, MoveDoesNotRetryAgainstAnExistingDestination) {
  scratch_.Write("src", "new");
  scratch_.Write("dest", "old");
  EXPECT_FALSE(service_.Move(At("dest").c_str(), At("src").c_str(), false, false, false, false));
  EXPECT_EQ(layer_.renames, 1);
  EXPECT_EQ(scratch_.Read("dest"), "old");
  EXPECT_EQ(scratch_.Read("src"), "new");
  EXPECT_TRUE(log_.FileLines(kLogLevelWarning).empty());
  // A single error line and no warnings: the loop of retries was never entered.
  EXPECT_EQ(log_.FileLines(kLogLevelError).size(), 1u);
}

TEST_F(FileServiceOperationsTest, MoveRetries) {
  scratch_.Write("src", "moving");
  // Three renames fail and the fourth succeeds, within the retries allowed.
  layer_.renameFailures = 3;
  EXPECT_TRUE(service_.Move(At("dest").c_str(), At("src").c_str(), false, false, false, false));
  EXPECT_EQ(layer_.renames, 4);
  EXPECT_EQ(scratch_.Read("dest"), "moving");
  EXPECT_EQ(log_.FileLines(kLogLevelWarning).size(), 3u + 1u);  // each retry, then the success

  scratch_.Write("src", "again");
  layer_.renames = 0;
  // More failures than there are tries, so the move has to give up.
  layer_.renameFailures = 100;
  EXPECT_FALSE(service_.Move(At("dest2").c_str(), At("src").c_str(), false, false, false, false));
  EXPECT_EQ(layer_.renames, 1 + FileService::kMoveRetries);
  EXPECT_EQ(log_.FileLines(kLogLevelError).size(), 1u);
  // Left as it was, the remaining failures would spoil the moves below.
  layer_.renameFailures = 0;

  // A destination that cannot be removed is tried once more.
  layer_.removeFailures = 1;
  // The source still holds "again", because the move that gave up left it in place.
  EXPECT_TRUE(service_.Move(At("dest").c_str(), At("src").c_str(), true, false, false, false));
  EXPECT_EQ(scratch_.Read("dest"), "again");
  scratch_.Write("src", "third");
  // Both tries at removing fail, so the move ends before any rename and the old destination keeps
  // its content.
  layer_.removeFailures = 2;
  EXPECT_FALSE(service_.Move(At("dest").c_str(), At("src").c_str(), true, false, false, false));
  EXPECT_EQ(scratch_.Read("dest"), "again");
  // One error from the move that ran out of retries and one from this removal.
  EXPECT_EQ(log_.FileLines(kLogLevelError).size(), 2u);
}

TEST_F(FileServiceOperationsTest, MoveOntoItselfKeepsTheFile) {
  scratch_.Write("f", "only copy");
  // Replace is true, so without the identity check the destination, which is the source itself,
  // would be removed first.
  EXPECT_FALSE(service_.Move(At("./f").c_str(), At("f").c_str(), true, false, false, true));
  EXPECT_EQ(scratch_.Read("f"), "only copy");
}

TEST_F(FileServiceOperationsTest, RemoveDirectory) {
  scratch_.MakeDirectories("empty");
  scratch_.MakeDirectories("full/sub");
  scratch_.Write("full/sub/f", "x");
  EXPECT_TRUE(service_.RemoveDirectory(At("empty").c_str(), true, false));
  // Not requiring existence forgives only a missing directory: the next calls tell it apart from
  // one that is there but cannot be removed.
  EXPECT_FALSE(scratch_.Exists("empty"));
  // Missing: true unless it must exist.
  EXPECT_TRUE(service_.RemoveDirectory(At("empty").c_str(), false, false));
  EXPECT_FALSE(service_.RemoveDirectory(At("empty").c_str(), true, false));
  // A tree removal answers whether the directory is gone, so a missing one is removed.
  EXPECT_TRUE(service_.RemoveDirectory(At("empty").c_str(), false, true));
  EXPECT_TRUE(service_.RemoveDirectory(At("empty").c_str(), true, true));

  // The directory still exists after the failed removal, so the answer is false although
  // requireExists is false.
  EXPECT_FALSE(service_.RemoveDirectory(At("full").c_str(), false, false));  // not empty
  EXPECT_TRUE(scratch_.Exists("full/sub/f"));
  EXPECT_TRUE(service_.RemoveDirectory(At("full").c_str(), true, true));
  EXPECT_FALSE(scratch_.Exists("full"));
}

TEST_F(FileServiceOperationsTest, TimesAndQueries) {
  scratch_.Write("f", "12345");
  EXPECT_EQ(service_.FileByteCount(At("f").c_str()), 5);
  EXPECT_EQ(service_.FileByteCount(At("missing").c_str()), -1);
  const double age = service_.SecondsSinceModified(At("f").c_str());
  // Slightly negative ages are allowed for, as the clock and the file's time may differ a little;
  // the upper bound leaves room for a slow run.
  EXPECT_GT(age, -5.0);
  EXPECT_LT(age, 60.0);
  EXPECT_EQ(service_.SecondsSinceModified(At("missing").c_str()), FileService::kNoFileAge);

  // 86400 seconds of 10000000 units each, the units of ModifiedTime.
  const int64 day = 864000000000;
  const int64 then = service_.ModifiedTime(At("f").c_str()) - day;
  EXPECT_TRUE(service_.SetModifiedTime(At("f").c_str(), then));
  EXPECT_EQ(service_.ModifiedTime(At("f").c_str()), then);
  // The file is now about 86400 seconds old; the lower bound leaves some slack.
  EXPECT_GT(service_.SecondsSinceModified(At("f").c_str()), 86000.0);
  EXPECT_FALSE(service_.SetModifiedTime(At("missing").c_str(), then));
  // Setting the time of a missing file must not create it.
  EXPECT_FALSE(scratch_.Exists("missing"));
}

std::u16string Text(const WideString& s) { return std::u16string(s.Chars()); }

TEST(FileServiceRebaseTest, AbsolutePathsAreNamedFromTheBaseDirectory) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // Copied before the variable is changed, since setenv may invalidate the text getenv returned.
  // Later saved is only compared with null, to tell an unset variable from an empty one.
  const std::string savedValue = saved != nullptr ? saved : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/keel-rebase-config", 1);
  FileService service;
  const WideString base = GetBaseDirectory();

  // In turn: a path below the settings directory, one that differs from it in case, one that
  // shares only "/" with it, and one that must be normalised first, to
  // "/tmp/keel-rebase-config/keel/y".
  for (const char16* path : {u"/tmp/keel-rebase-config/keel/Engine.ini",
                             u"/tmp/KEEL-REBASE-CONFIG/keel/x.ini", u"/etc/other/file",
                             u"/tmp//keel-rebase-config/./keel/../keel/y"}) {
    const WideString rebased = service.RebasePath(path);
    ASSERT_FALSE(rebased.IsEmpty());
    EXPECT_NE(rebased.Chars()[0], u'/');
    WideString joined = base;
    joined.AppendPath(rebased);
    // Joining the result to the base directory has to lead back to the path given. This way the
    // test holds wherever the base directory lies.
    EXPECT_EQ(Text(NormalizeFilePath(joined.Chars())), Text(NormalizeFilePath(path)));
  }
  // A path of the base directory itself is ".".
  EXPECT_EQ(Text(service.RebasePath(base.Chars())), u".");
  // Relative paths share no root with the settings directory: normalised only.
  EXPECT_EQ(Text(service.RebasePath(u"a/./b//c")), u"a/b/c");
  EXPECT_EQ(Text(service.RebasePath(u"")), u"");

  if (saved != nullptr) {
    ::setenv("XDG_CONFIG_HOME", savedValue.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace keel
