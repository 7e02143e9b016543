/*
 * Runs the file layer's tree walk with the task scheduler up and checks which threads call the
 * visitor. The fixture builds a tree three levels deep, and the recorder notes each entry, the
 * calling thread and how many calls overlap. The tests compare these records for a visitor that
 * allows parallel calls, one that does not, and one that stops the walk midway.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "keel/base/thread_id.h"
#include "keel/platform/posix_file_layer.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/tasks/task_testing.h"

namespace keel {
namespace {

// Records every entry below root with the threads it was called on; answers false for the
// entry named stopAt.
class SharedRecorder final : public EntryVisitor {
 public:
  SharedRecorder(bool parallel, std::string root, std::string stopAt = "")
      : EntryVisitor(parallel), root_(std::move(root) + "/"), stopAt_(std::move(stopAt)) {}

  bool Visit(const char16* path, bool isDirectory) override {
    const int32 inFlight = inFlight_.fetch_add(1) + 1;
    // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once the
    // stored maximum is at least this call's count: with two calls inside, the second sees 2
    // against 1 and stores 2.
    int32 seen = maxInFlight.load();
    while (inFlight > seen && !maxInFlight.compare_exchange_weak(seen, inFlight)) {
    }
    // Slow enough that the workers join in before the caller has done the pass alone.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::string relative;
    for (const char16* unit = path; *unit != 0; ++unit) relative += static_cast<char>(*unit);
    // The root ends in a slash, so cutting off its length leaves a relative path such as
    // "d3/sub/", the form that stopAt and the expected list use.
    relative = relative.substr(root_.size()) + (isDirectory ? "/" : "");
    {
      // Calls may come from several workers at once, and neither container tolerates concurrent
      // inserts.
      std::lock_guard<std::mutex> hold(mutex_);
      entries.push_back(relative);
      threads.insert(CurrentThreadId());
    }
    inFlight_.fetch_sub(1);
    return relative != stopAt_;
  }

  // Reads entries without the mutex, so it is for use after the walk has returned.
  std::vector<std::string> Sorted() const {
    std::vector<std::string> sorted = entries;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

  std::vector<std::string> entries;
  std::set<uint32> threads;
  std::atomic<int32> maxInFlight{0};

 private:
  std::string root_;
  std::string stopAt_;
  std::mutex mutex_;
  std::atomic<int32> inFlight_{0};
};

class FileTreeWalkTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    for (int i = 0; i < 12; ++i) {
      const std::string dir = "t/d" + std::to_string(i);
      scratch_.MakeDirectories(dir + "/sub");
      scratch_.Write(dir + "/sub/f", "");
      expected_.insert(expected_.end(), {"d" + std::to_string(i) + "/",
                                         "d" + std::to_string(i) + "/sub/",
                                         "d" + std::to_string(i) + "/sub/f"});
    }
    // Twelve directories give 36 entries. They were added in numeric order, but string order puts
    // "d10/" before "d2/", so the list is sorted to match Sorted().
    std::sort(expected_.begin(), expected_.end());
  }
  std::u16string Root() const { return scratch_.Wide("t"); }

  ScratchDirectory scratch_;
  std::vector<std::string> expected_;
};

TEST_F(FileTreeWalkTest, AVisitorThatAllowsItIsCalledFromTheWorkersTooAndSeesEveryEntryOnce) {
  SharedRecorder recorder(true, scratch_.Path("t"));
  EXPECT_TRUE(GetPosixFileLayer()->VisitTree(Root().c_str(), &recorder));
  EXPECT_EQ(recorder.Sorted(), expected_);
  // More than one thread must appear; how the entries are shared among them is left open.
  EXPECT_GT(recorder.threads.size(), 1u);
}

TEST_F(FileTreeWalkTest, AVisitorThatDoesNotAllowItIsCalledOnTheCallerOneCallAtATime) {
  SharedRecorder recorder(false, scratch_.Path("t"));
  EXPECT_TRUE(GetPosixFileLayer()->VisitTree(Root().c_str(), &recorder));
  EXPECT_EQ(recorder.Sorted(), expected_);
  EXPECT_EQ(recorder.threads, (std::set<uint32>{CurrentThreadId()}));
  // The thread set shows who made the calls, and a maximum of 1 shows that no two overlapped.
  EXPECT_EQ(recorder.maxInFlight.load(), 1);
}

TEST_F(FileTreeWalkTest, AFalseAnswerInAParallelPassEndsTheWalkAfterThatPass) {
  // The first pass visits the d directories and the second their sub directories, where "d3/sub/"
  // answers false. Others in that pass may still be visited, so only the files of the third are
  // ruled out.
  SharedRecorder recorder(true, scratch_.Path("t"), "d3/sub/");
  EXPECT_FALSE(GetPosixFileLayer()->VisitTree(Root().c_str(), &recorder));
  // The second pass (the d directories) ran; nothing below the sub directories was visited.
  for (const std::string& entry : recorder.entries) {
    EXPECT_EQ(entry.find("/sub/f"), std::string::npos) << entry;
  }
}

}  // namespace
}  // namespace keel
