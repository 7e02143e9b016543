/*
 * Drives the I/O services through the console, the way a user would. The fixture starts the
 * services before a test and stops them afterwards; a test writes a container to scratch storage,
 * runs command lines and compares the recorded output with digests computed directly from the
 * bytes. Other tests cover the log level of failures, repeated shutdown, and a process that exits
 * while reads are pending.
 */
#include "keel/io/services/io_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/console/console_testing.h"
#include "keel/diagnostics/recording_log_device_testing.h"
#include "keel/io/cache/block_cache.h"
#include "keel/io/codec/compression.h"
#include "keel/io/codec/digest20.h"
#include "keel/io/containers/container_testing.h"
#include "keel/io/read/read_request_dispatcher.h"
#include "keel/strings/number_text.h"
#include "keel/strings/text_testing.h"

namespace keel {
namespace {

// Hashes the bytes in one call, whereas the commands feed a builder, and formats the sum the same
// way, so the texts can be compared directly.
std::u16string Sha1Text(const std::vector<uint8>& bytes) {
  uint8 sum[kDigest20Bytes];
  Digest20(bytes.data(), bytes.size(), sum);
  return std::u16string(BytesToHexText(sum, kDigest20Bytes).Chars());
}

class IoServicesTest : public ContainerFixture {
 protected:
  // The dispatcher is new for each test, so containers mounted by one test aren't there for the
  // next.
  void SetUp() override { ASSERT_TRUE(StartIoServices().IsSuccess()); }
  void TearDown() override { ShutdownIoServices(); }

  // Returns the recorded texts with a newline after each, which is why exact comparisons end in a
  // newline. The expectation is that the line was processed; a command that reports failure still
  // meets it.
  std::u16string Run(const std::u16string& line) {
    RecordingLogDevice output;
    EXPECT_TRUE(ConsoleRegistry::Get()->ProcessConsoleInput(line.c_str(), output, nullptr))
        << NarrowTestText(line.c_str());
    std::u16string all;
    for (const std::u16string& text : output.Texts()) all += text + u"\n";
    return all;
  }
};

TEST_F(IoServicesTest, CommandsMountAndReadChunksAndFiles) {
  const std::vector<uint8> bytes = TestBytes(100000, 7);
  ContainerSettings container;
  container.containerFlags = kContainerCompressed;
  ContainerWriterOptions options;
  options.compressionFormat = Lz4FormatName();
  ASSERT_TRUE(Write("c", {{ChunkId{0x0102030405060708ull, 9}, bytes, {}}}, container, options).IsSuccess());
  const std::u16string base = scratch.Wide("c");
  EXPECT_NE(Run(u"io.Mount " + base + u".ktoc 5").find(u"Mounted"), std::u16string::npos);
  EXPECT_NE(Run(u"io.Mounts").find(u"1 containers mounted"), std::u16string::npos);
  // The id's 12 stored bytes: the 8-byte part, then the 4-byte part, little-endian.
  const std::u16string id = u"080706050403020109000000";
  EXPECT_EQ(Run(u"io.ReadChunk " + id), u"100000 bytes, SHA-1 " + Sha1Text(bytes) + u"\n");
  // Offset 10 and length 20 select bytes 10 to 29, hence the end iterator at 30.
  const std::vector<uint8> slice(bytes.begin() + 10, bytes.begin() + 30);
  EXPECT_EQ(Run(u"io.ReadChunk " + id + u" 10 20"), u"20 bytes, SHA-1 " + Sha1Text(slice) + u"\n");
  EXPECT_NE(Run(u"io.ReadChunk 000000000000000000000001").find(u"(8)"), std::u16string::npos);
  EXPECT_NE(Run(u"io.ReadChunk xyz").find(u"Usage"), std::u16string::npos);

  const std::u16string data = scratch.Wide("c.kdat");
  // io.ReadFile sees the data file as plain bytes, so the expected digest comes from the file's
  // stored content and not from the chunk's uncompressed bytes.
  const std::string file = scratch.Read("c.kdat");
  const std::vector<uint8> head(file.begin(), file.begin() + 100);
  EXPECT_EQ(Run(u"io.ReadFile " + data + u" 0 100"), u"100 bytes, SHA-1 " + Sha1Text(head) + u"\n");
  EXPECT_NE(Run(u"io.ReadFile " + data + u" 0 99999999").find(u"failed"), std::u16string::npos);
  EXPECT_NE(Run(u"io.ReadFile " + scratch.Wide("none") + u" 0 1").find(u"No file"), std::u16string::npos);
  EXPECT_NE(Run(u"io.CacheStats").find(u"slots"), std::u16string::npos);
  EXPECT_NE(Run(u"blockCache.Flush").find(u"no block"), std::u16string::npos);
  EXPECT_NE(Run(u"io.Stats").find(u"bytes delivered"), std::u16string::npos);
  EXPECT_NE(Run(u"io.Settings").find(u"blockCacheSlots"), std::u16string::npos);
  EXPECT_NE(Run(u"io.Trim").find(u"given back"), std::u16string::npos);
}

// A command that could not do what it was asked answers at error level, so that a host can tell
// it failed; answers of commands that did their work are not errors.
TEST_F(IoServicesTest, FailedCommandsAnswerAtErrorLevel) {
  ASSERT_TRUE(Write("c", {{ChunkId{1, 2}, TestBytes(100, 3), {}}}, ContainerSettings{},
                    ContainerWriterOptions{})
                  .IsSuccess());
  const std::u16string table = scratch.Wide("c") + u".ktoc";
  // The cases run in order against one dispatcher: the successful mount must come before the chunk
  // read that is expected to succeed. That id is ChunkId{1, 2} in stored form, 0100000000000000
  // followed by 02000000.
  const struct {
    std::u16string line;
    bool failed;
  } cases[] = {
      {u"io.Mount " + scratch.Wide("none") + u".ktoc", true},
      {u"io.Mount", true},
      {u"io.Mount " + table + u" x", true},
      {u"io.Mount " + table, false},
      {u"io.Mounts", false},
      {u"io.ReadChunk 0102", true},
      {u"io.ReadChunk 000000000000000000000001", true},
      {u"io.ReadChunk 010000000000000002000000", false},
      {u"io.ReadFile " + scratch.Wide("none") + u" 0 1", true},
      {u"io.ReadFile " + scratch.Wide("c.kdat") + u" 0", true},
      {u"io.ReadFile " + scratch.Wide("c.kdat") + u" 0 99999999", true},
      {u"io.ReadFile " + scratch.Wide("c.kdat") + u" 0 10", false},
      {u"io.Settings", false},
  };
  for (const auto& c : cases) {
    RecordingLogDevice output;
    EXPECT_TRUE(ConsoleRegistry::Get()->ProcessConsoleInput(c.line.c_str(), output, nullptr));
    // Stops the test when nothing was logged, because the failure message below reads the first
    // line.
    ASSERT_FALSE(output.Lines().empty()) << NarrowTestText(c.line.c_str());
    EXPECT_EQ(output.Count(kLogLevelError) > 0, c.failed)
        << NarrowTestText(c.line.c_str()) << ": " << NarrowTestText(output.Lines()[0].text.c_str());
  }
}

// TearDown adds a third shutdown after the two made here. The last check shows that the commands
// outlive the service and answer without it.
TEST_F(IoServicesTest, ShuttingDownTwiceIsHarmless) {
  ShutdownIoServices();
  EXPECT_FALSE(ReadRequestDispatcherHolder::Exists());
  EXPECT_FALSE(BlockCache::Exists());
  ShutdownIoServices();
  EXPECT_NE(Run(u"io.Mounts").find(u"not running"), std::u16string::npos);
}

// A child that leaves with reads in flight: the exit path stops the service, whose threads
// complete or fail every request before the process's statics go.
TEST_F(IoServicesTest, AChildExitingMidReadExitsCleanly) {
  // In this style the child is a fresh run of the test binary that repeats the test up to the exit
  // statement, rather than a bare fork of a process that already has threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ContainerSettings container;
  container.containerFlags = kContainerCompressed;
  ContainerWriterOptions options;
  options.compressionFormat = ZlibFormatName();
  std::vector<TestEntry> entries;
  // Eight chunks of 300,000 bytes serve the 400 requests below: 1 + i % 8 cycles through ids 1 to
  // 8, so each is requested 50 times, 120,000,000 bytes in total. That makes it likely that reads
  // are still pending when the child exits.
  for (uint64 id = 1; id <= 8; ++id) entries.push_back({ChunkId{id, 0}, TestBytes(300000, uint32(id)), {}});
  ASSERT_TRUE(Write("x", entries, container, options).IsSuccess());
  // The child registers the shutdown after starting the services, since exit handlers and static
  // destructors run in reverse order: statics completed before the registration are still alive
  // when the handler runs. std::exit doesn't unwind the stack, so the local batch isn't destroyed
  // first. Exit code 3 would mean the mount failed, which keeps a child that read nothing from
  // passing.
  const WideString base = Base("x");
  EXPECT_EXIT(
      {
        ShutdownIoServices();
        StartIoServices();
        std::atexit(&ShutdownIoServices);
        ReadRequestDispatcher* dispatcher = ReadRequestDispatcherHolder::GetDispatcher();
        OperationStatus status;
        const uint32 noKey[4] = {};
        dispatcher->Mount(&status, MountArguments{base, 0}, noKey, AesKey());
        ReadBatch batch(dispatcher);
        for (int i = 0; i < 400; ++i) batch.AddRequest(ChunkId{uint64(1 + i % 8), 0}, {});
        batch.Issue();
        std::exit(status.IsSuccess() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace keel
