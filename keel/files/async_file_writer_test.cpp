#include "keel/files/async_file_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "keel/diagnostics/console/console_registry.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {
namespace {

class AsyncFileWriterTest : public testing::Test {
 protected:
  // A directory of its own, so that test runs side by side never share the file.
  void SetUp() override { path_ = scratch_.Path("writer.log"); }

  PlainFileWriter* OpenFile() {
    PlainFileWriter* file = PlainFileWriter::Open(path_.c_str(), false);
    EXPECT_NE(file, nullptr);
    return file;
  }
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  ScratchDirectory scratch_;
  std::string path_;
};

// Every thread writes numbered lines; the file must hold each line of each thread exactly
// once, whole, and each thread's lines in its own order.
void ExpectAllLines(const std::string& contents, int threads, int lines) {
  std::vector<int> next(threads, 0);
  std::istringstream in(contents);
  std::string line;
  int total = 0;
  while (std::getline(in, line)) {
    int thread = -1;
    int number = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &thread, &number), 2) << line;
    ASSERT_GE(thread, 0);
    ASSERT_LT(thread, threads);
    ASSERT_EQ(number, next[thread]) << "thread " << thread;
    ++next[thread];
    ++total;
  }
  EXPECT_EQ(total, threads * lines);
}

void WriteLines(AsyncFileWriter& writer, int threads, int lines) {
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&writer, t, lines] {
      char text[64];
      for (int i = 0; i < lines; ++i) {
        const int length = std::snprintf(text, sizeof(text), "thread %d line %d\n", t, i);
        writer.Write(text, static_cast<uint64>(length));
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
}

TEST_F(AsyncFileWriterTest, EightThreadsLoseNoLine) {
  {
    AsyncFileWriter writer(OpenFile(), true);
    EXPECT_TRUE(writer.HasThread());
    WriteLines(writer, 8, 10000);
  }
  ExpectAllLines(Contents(), 8, 10000);
}

TEST_F(AsyncFileWriterTest, WithoutThreadWritesOutWhenFullAndOnFlush) {
  AsyncFileWriter writer(OpenFile(), false);
  EXPECT_FALSE(writer.HasThread());
  WriteLines(writer, 4, 5000);
  writer.Flush();
  ExpectAllLines(Contents(), 4, 5000);
}

TEST_F(AsyncFileWriterTest, FlushWaitsForTheThread) {
  AsyncFileWriter writer(OpenFile(), true);
  writer.Write("first\n", 6);
  writer.Flush();
  EXPECT_EQ(Contents(), "first\n");
  // A write larger than the whole buffer goes through in pieces, in order.
  std::string big(AsyncFileWriter::kBufferBytes * 2 + 17, 'x');
  writer.Write(big.data(), big.size());
  writer.Flush();
  EXPECT_EQ(Contents(), "first\n" + big);
}

TEST_F(AsyncFileWriterTest, DestructionWritesOutTheRest) {
  {
    AsyncFileWriter writer(OpenFile(), false);
    writer.Write("kept\n", 5);
  }
  EXPECT_EQ(Contents(), "kept\n");
}

// The multithreading decision is made once per process, so this runs in a child process.
TEST_F(AsyncFileWriterTest, CommandLineDecidesThreadAndFlushInterval) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetCommandLineSource(
            []() -> const char16* { return u"-nothreading -LogFlushSeconds=0.5"; });
        AsyncFileWriter writer(PlainFileWriter::Open(path_.c_str(), false));
        // The console variable reports the value and keeps it against configuration.
        ConsoleVariable* variable = ConsoleRegistry::Get()->FindVariable(u"LogFlushSeconds");
        const bool reported = variable != nullptr && variable->GetFloat() == 0.5f &&
                              variable->GetSetterPriority() == uint32(SetterPriority::CommandLine);
        variable->Set(u"2", SetterFlags(SetterPriority::MainConfigFile));
        const bool kept = variable->GetFloat() == 0.5f && GetAsyncFileWriterSetting() == 0.5f;
        const bool decided = !writer.HasThread() && reported && kept;
        // The child ends here, without the fixture's cleanup of its own directory.
        std::filesystem::remove_all(scratch_.Path());
        std::exit(decided ? 3 : 4);
      },
      testing::ExitedWithCode(3), "");
}

TEST(AsyncFileWriterSettingTest, TheConsoleVariableSetsTheFlushTime) {
  ConsoleVariable* variable = ConsoleRegistry::Get()->FindVariable(u"LogFlushSeconds");
  ASSERT_NE(variable, nullptr);
  const float before = GetAsyncFileWriterSetting();
  variable->Set(u"0.25", 0);
  EXPECT_EQ(GetAsyncFileWriterSetting(), 0.25f);
  SetAsyncFileWriterSetting(before);
}

}  // namespace
}  // namespace keel
