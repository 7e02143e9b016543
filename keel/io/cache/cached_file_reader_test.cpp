/*
 * Exercises block-cached file reading with a cache of 16 slots and a counting layer beneath the
 * reader, so that a test sees which requests reach the file. The fixture writes predictable bytes
 * to a scratch file, opens a reader over it, and reads a range by asking, waiting for the events,
 * copying the spans out and releasing the result. Results pin their blocks, so they are released
 * before their reader goes. Zeroing the read counter after opening lets a test tell cached blocks
 * from newly read ones.
 */
#include "keel/io/cache/cached_file_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "keel/base/log_channel.h"
#include "keel/io/cache/block_cache.h"
#include "keel/io/cache/counting_file_layer_testing.h"
#include "keel/base/check_testing.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/base/log_channels.h"
#include "keel/tasks/thread_pool.h"

namespace keel {
namespace {

constexpr int64 kBlock = BlockCache::kBlockBytes;
constexpr int32 kSlots = 16;

// The process-wide cache of these tests has 16 slots.
class SmallCacheEnvironment final : public ::testing::Environment {
 public:
  // googletest runs this before any fixture's SetUp, so the slot count is set before EvictAll
  // first touches the cache.
  void SetUp() override { blockCacheSlots = kSlots; }
};
const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new SmallCacheEnvironment);

// The i / 251 term makes blocks differ: i * 7 alone repeats every 256 bytes, so all whole blocks
// would look alike. With it byte 0 is 0 and byte 65,536 is 261 & 0xFF = 5, and one block served in
// place of another fails the comparison.
std::string FileBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

class CachedFileReaderTest : public testing::Test {
 protected:
  void SetUp() override { BlockCache::EvictAll(); }

  std::unique_ptr<CachedFileReader> Reader(const std::string& name, size_t size) {
    scratch.Write(name, FileBytes(size));
    return Open(name);
  }
  std::unique_ptr<CachedFileReader> Open(const std::string& name) {
    const std::u16string path = scratch.Wide(name);
    return std::unique_ptr<CachedFileReader>(
        CachedFileReader::Wrap(OpenAsyncReadFile(&layer, path.c_str())));
  }

  // Reads the range, waits, and gives its bytes (empty when the result failed).
  std::string Read(CachedFileReader* reader, int64 offset, int64 size, bool* failed = nullptr) {
    CompletionEventArray waitFor;
    ReadResult* result = reader->ReadRange(&waitFor, offset, size, 0);
    // Failure is asked for only after the wait, because a block's read can still fail after
    // ReadRange has returned.
    WaitForCompletionEvents(waitFor);
    for (CompletionEvent* event : waitFor) event->Release();
    std::string bytes;
    const bool resultFailed = result->IsFailed();
    if (failed != nullptr) *failed = resultFailed;
    // A span stays within one block, so the range is gathered in pieces: 65,536 bytes from offset
    // 65,535 come as 1 byte and then 65,535.
    for (int64 at = 0; !resultFailed && at < size;) {
      int64 length = 0;
      const uint8* span = result->GetSpan(&length, at, size - at);
      if (span == nullptr) break;
      EXPECT_GE(length, 1);
      bytes.append(reinterpret_cast<const char*>(span), size_t(length));
      at += length;
    }
    EXPECT_EQ(result->Release(), 0);
    return bytes;
  }

  ScratchDirectory scratch;
  // Handles opened through the layer keep a pointer to it, so readers are locals of the test
  // bodies, which end before the fixture does.
  CountingFileLayer layer;
};

// Ranges of a 200,000-byte file (three whole blocks and one of 3,392 bytes), each on a fresh
// reader and an empty cache: what is read from the file and what the caller gets.
TEST_F(CachedFileReaderTest, RangesReadTheirBlocksOnce) {
  const std::string file = FileBytes(200000);
  // fileReads is the number of blocks touched: 65,536 bytes from 65,535 end at byte 131,070, in
  // block 1, which makes two. A range one byte too long, 199,999 + 2, fails whole without a file
  // read.
  const struct {
    int64 offset;
    int64 size;
    bool failed;
    int fileReads;
    int64 lastReadBytes;
  } cases[] = {
      {0, 1, false, 1, kBlock},           {65535, 65536, false, 2, kBlock},
      {65536, 65536, false, 1, kBlock},   {196608, 3392, false, 1, 3392},
      {199999, 1, false, 1, 3392},        {0, 200000, false, 4, 3392},
      {199999, 2, true, 0, 0},            {200000, 1, true, 0, 0},
      {1000000, 10, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    BlockCache::EvictAll();
    std::unique_ptr<CachedFileReader> reader = Reader("f", 200000);
    layer.reads = 0;
    layer.lastReadBytes = 0;
    bool failed = false;
    const std::string bytes = Read(reader.get(), c.offset, c.size, &failed);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(layer.reads.load(), c.fileReads);
    if (c.fileReads > 0) {
      EXPECT_EQ(layer.lastReadBytes.load(), c.lastReadBytes);
    }
    if (!c.failed) {
      EXPECT_EQ(bytes, file.substr(size_t(c.offset), size_t(c.size)));
    }
    // Read again: served from the cache.
    Read(reader.get(), c.offset, c.size);
    EXPECT_EQ(layer.reads.load(), c.fileReads);
  }
}

// Files that cannot be read give failed results, never a stopped process.
TEST_F(CachedFileReaderTest, UnreadableFilesGiveFailedResults) {
  EXPECT_EQ(Open("missing"), nullptr);
  std::unique_ptr<CachedFileReader> empty = Reader("empty", 0);
  bool failed = false;
  EXPECT_EQ(Read(empty.get(), 0, 1, &failed), "");
  EXPECT_TRUE(failed);
  EXPECT_EQ(empty->PrefetchRanges(std::vector<ByteRange>{{0, 10}}.data(), 1, 0), nullptr);

  scratch.Write("nosize", FileBytes(1000));
  // The size is asked for once, while the reader is made, so the failure has to be set before Open
  // and not later.
  layer.failSize = true;
  std::unique_ptr<CachedFileReader> nosize = Open("nosize");
  layer.failSize = false;
  ASSERT_NE(nosize, nullptr);
  Read(nosize.get(), 0, 10, &failed);
  EXPECT_TRUE(failed);
}

// A block whose read fails is not kept: the result fails and a later read reads it again.
TEST_F(CachedFileReaderTest, AFailedBlockIsReadAgain) {
  ScopedLogLevelOverride quiet(&BlockCacheLog, kLogLevelNone);
  const std::string file = FileBytes(150000);
  std::unique_ptr<CachedFileReader> reader = Reader("r", 150000);
  layer.reads = 0;
  // Twenty bytes from 65,526 touch blocks 0 and 1, and only the read starting at 65,536 fails,
  // once. The layer counts a read before failing it, hence two reads here.
  layer.failReadAt = kBlock;
  layer.failReads = 1;
  bool failed = false;
  EXPECT_EQ(Read(reader.get(), kBlock - 10, 20, &failed), "");
  EXPECT_TRUE(failed);
  EXPECT_EQ(layer.reads.load(), 2);
  EXPECT_EQ(Read(reader.get(), kBlock - 10, 20, &failed), file.substr(size_t(kBlock - 10), 20));
  EXPECT_FALSE(failed);
  EXPECT_EQ(layer.reads.load(), 3);  // only the failed block again
}

TEST_F(CachedFileReaderTest, ResultSpansStopAtBlockBoundaries) {
  const std::string file = FileBytes(100000);
  std::unique_ptr<CachedFileReader> reader = Reader("s", 100000);
  CompletionEventArray waitFor;
  // The range ends at 70,000, so block 0 gives 65,536 - 65,000 = 536 bytes and block 1 the other
  // 4,464.
  ReadResult* result = reader->ReadRange(&waitFor, 65000, 5000, 0);
  WaitForCompletionEvents(waitFor);
  for (CompletionEvent* event : waitFor) event->Release();
  int32 freeBefore;
  {
    ScopedLock hold(BlockCache::Get().lock);
    freeBefore = BlockCache::Get().FreeSlots();
  }
  EXPECT_EQ(freeBefore, kSlots - 2);  // both blocks pinned by the result
  int64 length = 0;
  const uint8* first = result->GetSpan(&length, 0, 5000);
  EXPECT_EQ(length, 536);
  EXPECT_EQ(std::memcmp(first, file.data() + 65000, 536), 0);
  const uint8* second = result->GetSpan(&length, 536, 4464);
  EXPECT_EQ(length, 4464);
  EXPECT_EQ(std::memcmp(second, file.data() + 65536, 4464), 0);
  {
    ScopedCheckThrows throws;
    EXPECT_THROW(result->GetSpan(&length, 5000, 1), CheckFailedError);
  }
  result->AddRef();
  EXPECT_EQ(result->Release(), 1);
  EXPECT_EQ(result->Release(), 0);
  // Declared after the reader, hold is destroyed first, so this scope no longer has the lock when
  // the reader's destructor runs.
  ScopedLock hold(BlockCache::Get().lock);
  EXPECT_EQ(BlockCache::Get().FreeSlots(), kSlots);  // unpinned once each, still cached
}

TEST_F(CachedFileReaderTest, RangesLargerThanTheFreeSlotsAreReadUncached) {
  ScopedLogLevelOverride quiet(&BlockCacheLog, kLogLevelNone);
  const size_t size = size_t(kSlots + 2) * size_t(kBlock);
  const std::string file = FileBytes(size);
  std::unique_ptr<CachedFileReader> reader = Reader("u", size);
  layer.reads = 0;
  // Leaving out 10 bytes at each end still touches all 18 blocks, two more than the cache has
  // slots.
  EXPECT_EQ(Read(reader.get(), 10, int64(size) - 20), file.substr(10, size - 20));
  EXPECT_EQ(layer.reads.load(), 1);  // one read of the whole range
  ScopedLock hold(BlockCache::Get().lock);
  EXPECT_EQ(BlockCache::Get().FreeSlots(), kSlots);
}

TEST_F(CachedFileReaderTest, PrefetchesReadSharedBlocksOnce) {
  const std::string file = FileBytes(300000);
  std::unique_ptr<CachedFileReader> reader = Reader("p", 300000);
  layer.reads = 0;
  // The second range covers bytes 200 to 65,735, so it shares block 0 with the first and adds
  // block 1. The third lies in block 3, and block 2 is left unread.
  const ByteRange ranges[] = {{10, 100}, {200, kBlock}, {3 * kBlock + 5, 10}};
  CompletionEvent* done = reader->PrefetchRanges(ranges, 3, 0);
  // Null means that nothing was pending on return, which is as good as a completed event.
  // Otherwise the caller's one reference is given back after the wait.
  if (done != nullptr) {
    CompletionEventArray events;
    events.Add(done);
    WaitForCompletionEvents(events);
    done->Release();
  }
  EXPECT_EQ(layer.reads.load(), 3);  // blocks 0, 1 and 3; block 0 once
  EXPECT_EQ(Read(reader.get(), 200, kBlock), file.substr(200, size_t(kBlock)));
  EXPECT_EQ(layer.reads.load(), 3);
  EXPECT_EQ(reader->PrefetchRanges(ranges, 1, 0), nullptr);  // nothing left to read
  const ByteRange backwards[] = {{1000, 10}, {10, 10}};
  ScopedCheckThrows throws;
  EXPECT_THROW(reader->PrefetchRanges(backwards, 2, 0), CheckFailedError);
}

TEST_F(CachedFileReaderTest, EvictingAReaderKeepsItsPinnedBlocks) {
  std::unique_ptr<CachedFileReader> reader = Reader("e", 4 * kBlock);
  Read(reader.get(), 0, 2 * kBlock);
  CompletionEventArray waitFor;
  ReadResult* pinned = reader->ReadRange(&waitFor, 3 * kBlock, 10, 0);
  WaitForCompletionEvents(waitFor);
  for (CompletionEvent* event : waitFor) event->Release();
  BlockCache& cache = BlockCache::Get();
  // False because block 3 is still pinned; blocks 0 and 1 are dropped all the same, as the read
  // counts below show. Once the result is released the same call gives true.
  EXPECT_FALSE(cache.EvictBlocks(reader.get()));
  layer.reads = 0;
  Read(reader.get(), 3 * kBlock, 10);
  EXPECT_EQ(layer.reads.load(), 0);  // the pinned block stayed
  Read(reader.get(), 0, 10);
  EXPECT_EQ(layer.reads.load(), 1);  // the unpinned ones went
  pinned->Release();
  EXPECT_TRUE(cache.EvictBlocks(reader.get()));
}

// With a thread pool the size arrives later: reads asked for before it start when it comes,
// and a range that turns out to reach past the end fails.
TEST_F(CachedFileReaderTest, ReadsBeforeTheSizeWaitForIt) {
  ThreadPool* pool = ThreadPool::CreateObject();
  ASSERT_TRUE(pool->Create(2));
  SetGlobalThreadPool(pool);
  const std::string file = FileBytes(100000);
  scratch.Write("late", file);
  // Set before Open, so the size query cannot answer early and FileSize is sure to be -1 below.
  layer.holdSizeQueries = true;
  std::unique_ptr<CachedFileReader> reader = Open("late");
  EXPECT_EQ(reader->FileSize(), -1);
  CompletionEventArray waitFor;
  ReadResult* inside = reader->ReadRange(&waitFor, 70000, 100, 0);
  ReadResult* past = reader->ReadRange(&waitFor, 99990, 100, 0);
  // The size is still unknown, so the count comes from the requests: both ranges lie in block 1,
  // which needs two entries.
  EXPECT_EQ(reader->NumBlocks(), 2);
  // Zeroed while the query is still held, since block reads may start as soon as it is let go.
  layer.reads = 0;
  layer.holdSizeQueries = false;
  WaitForCompletionEvents(waitFor);
  for (CompletionEvent* event : waitFor) event->Release();
  EXPECT_EQ(reader->FileSize(), 100000);
  EXPECT_FALSE(inside->IsFailed());
  int64 length = 0;
  const uint8* span = inside->GetSpan(&length, 0, 100);
  ASSERT_EQ(length, 100);
  EXPECT_EQ(std::memcmp(span, file.data() + 70000, 100), 0);
  EXPECT_TRUE(past->IsFailed());
  EXPECT_EQ(layer.reads.load(), 1);  // block 1, once for both
  inside->Release();
  past->Release();
  // The destructor waits for reads that the pool's threads finish, so the reader goes while the
  // pool still runs, and after both results have unpinned their block.
  reader.reset();
  SetGlobalThreadPool(nullptr);
  pool->Destroy();
  delete pool;
}

}  // namespace
}  // namespace keel
