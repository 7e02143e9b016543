/*
 * Runs the call-logging layer over real files in a scratch directory and checks the text and level
 * of what it logs, its open-handle counts and its trace events. Log lines leave the layer through
 * the main log output and land in a capture device that the fixture installs, where tests pick
 * them out by the words they contain. The capture can also run a callback while a line is being
 * logged, which is how the tests for calls made during logging work. Handles are deleted while
 * their layer is still alive, since closing one lowers that layer's count.
 */
#include "keel/files/logging_file_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "keel/base/log_channel.h"
#include "keel/base/log_channels.h"
#include "keel/diagnostics/buffered_line_device.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/diagnostics/recording_log_device_testing.h"
#include "keel/platform/posix_file_layer.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/platform/trace_hook.h"

namespace keel {
namespace {

struct CapturedLine {
  std::u16string text;
  LogLevel level;
};

// Takes the main log output's lines in place of standard error while it lives.
class LogCapture : public LogDevice {
 public:
  // Installing the capture returns the device it displaced, which the destructor puts back, so
  // nested or later users of the main output find it as it was.
  LogCapture() : previous_(GetMainLogOutput().SetLogFileDevice(this)) {}
  ~LogCapture() override { GetMainLogOutput().SetLogFileDevice(previous_); }
  // Lines of other channels are dropped, so exact counts in the tests depend only on the layer's
  // messages. The line is stored before onLine runs, and onLine runs inside the logging call,
  // while the layer still counts this thread as logging.
  void Emit(const char16* text, LogLevel level, const NameValue* channelName) override {
    if (channelName != nullptr && *channelName == FileCallLog.name) {
      lines.push_back({text, level});
      if (onLine) onLine();
    }
  }
  // The levels of the lines that hold every one of the words, in order.
  std::vector<int> LevelsOf(std::initializer_list<std::u16string> words) const {
    std::vector<int> levels;
    for (const CapturedLine& line : lines) {
      bool all = true;
      for (const std::u16string& word : words) all = all && line.text.find(word) != std::u16string::npos;
      if (all) levels.push_back(line.level);
    }
    return levels;
  }

  std::vector<CapturedLine> lines;
  std::function<void()> onLine;

 private:
  LogDevice* previous_;
};

// Replaces the process's trace hook while it lives. Begins keep their names and ends are only
// counted, so equal totals show that the events were closed.
class CountingTraceHook : public TraceHook {
 public:
  CountingTraceHook() : previous_(SetTraceHook(this)) {}
  ~CountingTraceHook() override { SetTraceHook(previous_); }
  void BeginEvent(const char16* name) override { begun.emplace_back(name); }
  void EndEvent() override { ++ended; }

  std::vector<std::u16string> begun;
  int ended = 0;

 private:
  TraceHook* previous_;
};

class LoggingFileLayerTest : public ::testing::Test {
 protected:
  // The lower layer is set directly, without Initialize, so this layer never becomes the one that
  // the console command dumps.
  LoggingFileLayerTest() { layer_.SetLowerLayer(GetPosixFileLayer()); }

  std::u16string At(const std::string& relative) const { return scratch_.Wide(relative); }

  ScratchDirectory scratch_;
  LoggingFileLayer layer_;
  // Raised to the most detailed level so that the level 7 lines for reads, writes and seeks reach
  // the capture too.
  ScopedLogLevelOverride level_{&FileCallLog, kLogLevelVeryVerbose};
  // Declared last, so it is destroyed first and the main output stops pointing at it before the
  // layer and the scratch directory go.
  LogCapture log_;
};

TEST_F(LoggingFileLayerTest, OpenHandlesAreCountedPerName) {
  scratch_.Write("a.txt", "abc");
  const std::u16string path = At("a.txt");
  FileHandle* first = layer_.OpenForRead(path.c_str(), false);
  FileHandle* second = layer_.OpenForRead(path.c_str(), false);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(layer_.OpenHandleCount(path.c_str()), 2);
  delete first;
  EXPECT_EQ(layer_.OpenHandleCount(path.c_str()), 1);
  delete second;
  EXPECT_EQ(layer_.OpenHandleCount(path.c_str()), 0);

  // A failed open logs its start and end and counts nothing.
  const std::u16string missing = At("missing.txt");
  EXPECT_EQ(layer_.OpenForRead(missing.c_str(), false), nullptr);
  EXPECT_EQ(layer_.OpenHandleCount(missing.c_str()), 0);
  EXPECT_EQ(log_.LevelsOf({u"OpenForRead(" + missing + u")"}), (std::vector<int>{5, 5}));
  // One line for each of the two deleted handles. The failed open produced no handle and so has no
  // closing line.
  EXPECT_EQ(log_.LevelsOf({u"Closed", path}), (std::vector<int>{5, 5}));
}

TEST_F(LoggingFileLayerTest, EveryCallIsLoggedWithItsResultAtItsLevel) {
  scratch_.Write("a.txt", "abcdef");
  const std::u16string path = At("a.txt");
  EXPECT_TRUE(layer_.HasFile(path.c_str()));
  EXPECT_EQ(layer_.FileByteCount(path.c_str()), 6);
  EXPECT_FALSE(layer_.HasDirectory(path.c_str()));
  FileHandle* file = layer_.OpenForWrite(At("b.txt").c_str(), false, true);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->Write("xyz", 3));
  EXPECT_EQ(file->Tell(), 3);
  EXPECT_TRUE(file->Flush(true));
  EXPECT_EQ(file->Size(), 3);
  EXPECT_TRUE(file->Resize(1));
  EXPECT_TRUE(file->Seek(0));
  delete file;
  // Three bytes were written and the file was then cut to one, so only the first letter is left on
  // disk.
  EXPECT_EQ(scratch_.Read("b.txt"), "x");

  struct Expected {
    std::initializer_list<std::u16string> words;
    std::vector<int> levels;
  };
  // Layer calls log a start and an answer, hence two levels for words found in both, while a
  // handle's operation logs one line. The trailing "in" of the "answered 3 in" row keeps a longer
  // number such as 30 from matching.
  const Expected expected[] = {
      {{u"HasFile(" + path + u")"}, {5, 5}},
      {{u"HasFile(" + path + u")", u"answered true"}, {5}},
      {{u"FileByteCount(", u"answered 6"}, {5}},
      {{u"HasDirectory(", u"answered false"}, {5}},
      {{u"OpenForWrite(", u"append: false", u"shared for reading: true"}, {5, 5}},
      {{u"Write 3 bytes to", At("b.txt")}, {7}},
      {{u"Tell"}, {7}},
      {{u"answered 3 in"}, {7, 6}},  // the position, then the size
      {{u"Flush", u"to the storage"}, {6}},
      {{u"Size of"}, {6}},
      {{u"Resize", u"to 1"}, {6}},
      {{u"Seek", u"to 0"}, {7}},
      {{u"Closed", At("b.txt")}, {5}},
  };
  for (const Expected& e : expected) {
    // Names the failing row by its first word, as the rows share one assertion.
    SCOPED_TRACE(NarrowTestText(e.words.begin()->c_str()));
    EXPECT_EQ(log_.LevelsOf(e.words), e.levels);
  }
}

TEST_F(LoggingFileLayerTest, WalksLogEachEntryAndKeepTheVisitorsAnswers) {
  scratch_.MakeDirectories("d");
  scratch_.Write("d/one", "1");
  scratch_.Write("d/two", "2");
  int visits = 0;
  auto stopAtOnce = [&](const char16*, bool) {
    ++visits;
    return false;
  };
  // The directory holds two files, but the visitor's false ends the walk after the first, and the
  // walk itself then answers false.
  EXPECT_FALSE(layer_.VisitDirectory(At("d").c_str(), stopAtOnce));
  EXPECT_EQ(visits, 1);
  // Checked before the tree walk below, which visits both files and would add more lines with
  // these words.
  EXPECT_EQ(log_.LevelsOf({u"Visit ", u"(directory: false)"}), (std::vector<int>{6}));
  // The visitor's answer for the entry at level 6, followed by the answer of the whole walk at
  // level 5.
  EXPECT_EQ(log_.LevelsOf({u"answered false"}), (std::vector<int>{6, 5}));

  std::vector<std::u16string> seen;
  auto collect = [&](const char16* path, const EntryInfo&) {
    seen.emplace_back(path);
    return true;
  };
  EXPECT_TRUE(layer_.VisitTreeWithInfo(At("").c_str(), collect));
  // The directory d and the two files in it; the root of the walk is not visited itself.
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_EQ(log_.LevelsOf({u"Visit ", u"(directory: true)"}), (std::vector<int>{6}));
}

TEST_F(LoggingFileLayerTest, BelowItsLevelNothingIsLoggedButTraceEventsStillGo) {
  // Lies over the fixture's override until the test ends, and hides even the level 5 lines of
  // layer calls.
  ScopedLogLevelOverride quiet(&FileCallLog, kLogLevelDisplay);
  CountingTraceHook trace;
  scratch_.Write("a.txt", "abc");
  EXPECT_TRUE(layer_.HasFile(At("a.txt").c_str()));
  EXPECT_FALSE(layer_.RemoveFile(At("nothing").c_str()));
  FileHandle* file = layer_.OpenForRead(At("a.txt").c_str(), false);
  ASSERT_NE(file, nullptr);
  char bytes[3];
  EXPECT_TRUE(file->Read(bytes, 3));
  delete file;
  EXPECT_TRUE(log_.lines.empty());
  // HasFile, RemoveFile and OpenForRead give one event each, the failed removal included. Reading
  // from the handle and closing it add none.
  ASSERT_EQ(trace.begun.size(), 3u);
  EXPECT_EQ(trace.begun[0], u"HasFile(" + At("a.txt") + u")");
  EXPECT_EQ(trace.ended, 3);
}

// The guard against a layer logging its own log writes belongs to the thread that logs: a call
// on another thread meanwhile is logged.
TEST_F(LoggingFileLayerTest, AnotherThreadLogsWhileOneThreadIsLogging) {
  const std::u16string elsewhere = At("elsewhere");
  bool started = false;
  log_.onLine = [&] {
    // The other thread's own lines come back into this callback; without the flag each of them
    // would start a further thread.
    if (started) return;
    started = true;
    std::thread other([&] { layer_.HasFile(elsewhere.c_str()); });
    // Joining here keeps the other thread's call inside the logging of this thread's first line,
    // which is the overlap under test. It also means that the two threads never touch the captured
    // lines at once.
    other.join();
  };
  layer_.HasFile(At("here").c_str());
  // The callback refers to locals of this test, and the capture outlives them.
  log_.onLine = nullptr;
  EXPECT_EQ(log_.LevelsOf({u"HasFile(", elsewhere}).size(), 2u);  // the call and its answer
  EXPECT_EQ(log_.LevelsOf({u"HasFile(", At("here")}).size(), 2u);
}

TEST_F(LoggingFileLayerTest, ALogDeviceWritingThroughTheLayerDoesNotLogItsOwnCalls) {
  const std::u16string sidePath = At("side.log");
  int deviceCalls = 0;
  log_.onLine = [&] {
    ++deviceCalls;
    // Opened for appending, so the second write adds to the first and the file can show how often
    // the device wrote.
    FileHandle* side = layer_.OpenForWrite(sidePath.c_str(), true, false);
    if (side != nullptr) {
      side->Write("x", 1);
      delete side;
    }
  };
  EXPECT_TRUE(layer_.MakeDirectory(At("sub").c_str()));
  log_.onLine = nullptr;
  // The start and end lines each made the device write once; its own calls were dropped.
  EXPECT_EQ(deviceCalls, 2);
  EXPECT_EQ(log_.lines.size(), 2u);
  EXPECT_EQ(scratch_.Read("side.log"), "xx");
}

TEST_F(LoggingFileLayerTest, TheOpenCountDumpListsEachOpenNameWithItsHandlesInSlotOrder) {
  scratch_.Write("a.txt", "abc");
  scratch_.Write("b.txt", "def");
  const std::u16string a = At("a.txt");
  const std::u16string b = At("b.txt");
  FileHandle* a1 = layer_.OpenForRead(a.c_str(), false);
  FileHandle* b1 = layer_.OpenForRead(b.c_str(), false);
  // The second handle on the first name raises a count that already has its slot, so that name
  // stays ahead of the other in the dump although it was opened again later.
  FileHandle* a2 = layer_.OpenForRead(a.c_str(), false);
  const size_t logged = log_.lines.size();

  RecordingLogDevice out;
  layer_.DumpOpenCounts(nullptr, &out);
  EXPECT_EQ(out.Texts(), (std::vector<std::u16string>{
                           u"2 files are open through the call-logging file layer",
                           u"  " + a + u": 2", u"  " + b + u": 1"}));
  EXPECT_EQ(log_.lines.size(), logged);  // the dump itself logs nothing

  // The count of this name falls from 1 to 0, which removes the name from the dump instead of
  // listing it with zero.
  delete b1;
  out.Clear();
  layer_.DumpOpenCounts(nullptr, &out);
  EXPECT_EQ(out.Texts(), (std::vector<std::u16string>{
                           u"1 files are open through the call-logging file layer",
                           u"  " + a + u": 2"}));
  delete a1;
  delete a2;
}

TEST_F(LoggingFileLayerTest, TheOpenCountsCommandDumpsTheLayerInitialisedLast) {
  LoggingFileLayer other;
  // Initialize registers the command and makes this layer its target, unlike the fixture's layer,
  // which was only given a lower layer.
  ASSERT_TRUE(other.Initialize(GetPosixFileLayer(), nullptr));
  scratch_.Write("c.txt", "c");
  const std::u16string c = At("c.txt");
  FileHandle* handle = other.OpenForRead(c.c_str(), false);
  RecordingLogDevice out;
  ASSERT_TRUE(ConsoleRegistry::Get()->ProcessConsoleInput(LoggingFileLayer::kOpenCountsCommand,
                                                          out, nullptr));
  EXPECT_EQ(out.Texts(), (std::vector<std::u16string>{
                           u"1 files are open through the call-logging file layer",
                           u"  " + c + u": 1"}));
  delete handle;
}

// Uses no fixture, as it needs neither captured lines nor files. The inner block destroys the
// layer before the command runs, which shows that the command stays registered and no longer
// refers to that layer.
TEST(LoggingFileLayerCommandTest, WithNoLayerLeftTheCommandSaysSo) {
  { LoggingFileLayer gone; ASSERT_TRUE(gone.Initialize(GetPosixFileLayer(), nullptr)); }
  RecordingLogDevice out;
  ASSERT_TRUE(ConsoleRegistry::Get()->ProcessConsoleInput(LoggingFileLayer::kOpenCountsCommand,
                                                          out, nullptr));
  EXPECT_EQ(out.Texts(), (std::vector<std::u16string>{u"No call-logging file layer is in use."}));
}

}  // namespace
}  // namespace keel
