#include "keel/io/read/read_request_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <vector>

#include "keel/base/log_channel.h"
#include "keel/io/codec/compression.h"
#include "keel/io/containers/container_testing.h"
#include "keel/memory/block_pool_settings.h"
#include "keel/memory/memory_front_end.h"
#include "keel/base/native_thread.h"
#include "keel/tasks/completion_event.h"
#include "keel/base/sync_event.h"
#include "keel/base/log_channels.h"

namespace keel {
namespace {

struct Result {
  int32 code = -1;
  std::vector<uint8> bytes;
};

class DispatcherTest : public ContainerFixture, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    savedBlockKilobytes = readBlockKilobytes;
    savedScratch = chunkScratchBufferCount;
  }
  void TearDown() override {
    dispatcher.reset();
    readBlockKilobytes = savedBlockKilobytes;
    chunkScratchBufferCount = savedScratch;
  }

  // A container of entries with sizes 0, 1, 100, 4096, 70000 and 200003, ids 1 to 6.
  void WriteAndMount(const std::string& name, uint8 flags, const NameValue& format) {
    ContainerSettings container;
    container.containerFlags = flags;
    container.key = TestKey(3);
    container.encryptionKeyId[2] = 4;
    container.signingKey = &RegisteredTestSigningProvider().keyByte;
    ContainerWriterOptions options;
    options.compressionFormat = format;
    options.compressionBlockSize = 16384;
    entries.clear();
    uint64 id = 1;
    for (size_t size : {0, 1, 100, 4096, 70000, 200003}) {
      entries.push_back(TestEntry{ChunkId{id, 0}, TestBytes(size, uint32(id)), {}});
      ++id;
    }
    ASSERT_TRUE(Write(name, entries, container, options).IsSuccess());
    dispatcher = std::make_unique<ReadRequestDispatcher>(GetParam());
    dispatcher->Start();
    OperationStatus status;
    dispatcher->Mount(&status, MountArguments{Base(name), 0}, container.encryptionKeyId, TestKey(3));
    ASSERT_TRUE(status.IsSuccess()) << NarrowTestText(status.ToText().Chars());
  }

  // Issues the requests in one batch and waits for the group.
  std::vector<Result> Read(const std::vector<std::pair<ChunkId, ReadRequestParameters>>& requests) {
    std::vector<Result> results(requests.size());
    ReadBatch batch(dispatcher.get());
    for (size_t i = 0; i < requests.size(); ++i) {
      Result* result = &results[i];
      batch.AddRequestWithCompletion(
          requests[i].first, requests[i].second, 0,
          ReadCompletion([result](StatusOrValue<SharedByteBufferRef>& value) {
            result->code = value.Code();
            if (value.IsSuccess()) {
              SharedByteBuffer* buffer = value.GetValueChecked()->Get();
              result->bytes.assign(buffer->Data(), buffer->Data() + buffer->Size());
            }
          }));
    }
    SyncEvent* done = CreateSyncEvent(true);
    batch.IssueWithSyncEvent(done);
    EXPECT_TRUE(done->Wait(20000));
    delete done;
    return results;
  }

  std::vector<uint8> Slice(size_t entry, size_t offset, size_t length) const {
    const std::vector<uint8>& bytes = entries[entry].bytes;
    return std::vector<uint8>(bytes.begin() + offset, bytes.begin() + offset + length);
  }

  std::vector<TestEntry> entries;
  std::unique_ptr<ReadRequestDispatcher> dispatcher;
  int32 savedBlockKilobytes = 0;
  int32 savedScratch = 0;
};

INSTANTIATE_TEST_SUITE_P(Threads, DispatcherTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Multithreaded" : "SingleThreaded";
                         });

TEST_P(DispatcherTest, RequestsGetTheirRangesAndCodes) {
  struct Layout {
    uint8 flags;
    NameValue format;
    int32 blockKilobytes;
  } layouts[] = {
      {0, NameValue(), 256},
      {kContainerCompressed, ZlibFormatName(), 256},
      // Small file blocks: compressed blocks straddle them and are assembled from pieces.
      {kContainerCompressed | kContainerEncrypted | kContainerSigned, Lz4FormatName(), 4},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(int(layout.flags));
    readBlockKilobytes = layout.blockKilobytes;
    WriteAndMount("r" + std::to_string(layout.flags), layout.flags, layout.format);
    const std::vector<Result> results = Read({
        {ChunkId{6, 0}, {}},                                  // the whole of 200003 bytes
        {ChunkId{5, 0}, {16000, 1000, nullptr, 0}},           // across two blocks
        {ChunkId{3, 0}, {50, -1, nullptr, 0}},                // to the end
        {ChunkId{3, 0}, {100, 50, nullptr, 0}},               // at the end: nothing
        {ChunkId{1, 0}, {}},                                  // an empty chunk
        {ChunkId{}, {}},                                      // no chunk id
        {ChunkId{99, 0}, {}},                                 // not mounted
        {ChunkId{6, 0}, {199999, 10, nullptr, 0}},            // cut by the chunk's end
    });
    EXPECT_EQ(results[0].code, 0);
    EXPECT_EQ(results[0].bytes, entries[5].bytes);
    EXPECT_EQ(results[1].bytes, Slice(4, 16000, 1000));
    EXPECT_EQ(results[2].bytes, Slice(2, 50, 50));
    EXPECT_EQ(results[3].code, 0);
    EXPECT_TRUE(results[3].bytes.empty());
    EXPECT_EQ(results[4].code, 0);
    EXPECT_EQ(results[5].code, int32(StatusCode::kInvalidArgument));
    EXPECT_EQ(results[6].code, int32(StatusCode::kNotFound));
    EXPECT_EQ(results[7].bytes, Slice(5, 199999, 4));
    dispatcher.reset();
  }
}

TEST_P(DispatcherTest, ManyRequestsShareBlocksWithFewScratchBuffers) {
  chunkScratchBufferCount = 1;
  WriteAndMount("m", kContainerCompressed, Lz4FormatName());
  std::vector<std::pair<ChunkId, ReadRequestParameters>> requests;
  for (int i = 0; i < 200; ++i) {
    requests.push_back({ChunkId{6, 0}, {i * 900, 3000, nullptr, 0}});
  }
  const std::vector<Result> results = Read(requests);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(results[i].code, 0) << i;
    EXPECT_EQ(results[i].bytes, Slice(5, size_t(i) * 900, 3000)) << i;
  }
  EXPECT_GT(dispatcher->BytesDelivered(), 200 * 3000 - 1);
}

TEST_P(DispatcherTest, ReadsIntoTheCallersMemoryAndHandlesWatch) {
  WriteAndMount("h", kContainerCompressed, ZlibFormatName());
  std::vector<uint8> memory(4096 + 8, 0xEE);
  ReadBatch batch(dispatcher.get());
  ReadRequestHandle handle = batch.AddRequest(ChunkId{4, 0}, {0, -1, memory.data(), 0});
  EXPECT_EQ(handle.GetStatus().code, 1);
  SyncEvent* done = CreateSyncEvent(true);
  batch.IssueWithSyncEvent(done);
  ASSERT_TRUE(done->Wait(20000));
  delete done;
  StatusOrValue<SharedByteBufferRef> result = handle.GetResult();
  ASSERT_TRUE(result.IsSuccess());
  EXPECT_EQ(result.GetValueChecked()->Get()->Data(), memory.data());
  EXPECT_EQ(std::memcmp(memory.data(), entries[3].bytes.data(), 4096), 0);
  EXPECT_EQ(memory[4096], 0xEE);
  EXPECT_EQ(ReadRequestHandle().GetStatus().code, InvalidHandleStatus().code);
}

TEST_P(DispatcherTest, EmptyAndUnissuedBatches) {
  WriteAndMount("b", 0, NameValue());
  bool ran = false;
  ReadBatch empty(dispatcher.get());
  empty.IssueWithCallable(BoundFunction<void()>([&ran] { ran = true; }));
  EXPECT_TRUE(ran);  // at once, on this thread
  ReadRequestHandle kept;
  {
    ReadBatch unissued(dispatcher.get());
    kept = unissued.AddRequest(ChunkId{2, 0}, {});
    ReadBatch moved(std::move(unissued));
    EXPECT_TRUE(unissued.IsEmpty());  // NOLINT: the moved-from batch is what is tested
    moved.AddRequest(ChunkId{3, 0}, {});
  }
  EXPECT_EQ(kept.GetStatus().code, 1);  // never issued: still pending, still alive
}

TEST_P(DispatcherTest, DigestMismatchesAreToldAndFailTheirRequestsAsCorrupt) {
  ScopedLogLevelOverride quiet(&ContainerIoLog, kLogLevelNone);
  WriteAndMount("d", kContainerSigned, NameValue());
  dispatcher.reset();
  std::string data = scratch.Read("d.kdat");
  data[10] ^= 0x40;  // in the padding of entry 2's one byte: block 0 no longer matches
  scratch.Write("d.kdat", data);
  dispatcher = std::make_unique<ReadRequestDispatcher>(GetParam());
  dispatcher->Start();
  OperationStatus status;
  const uint32 noKey[4] = {};
  dispatcher->Mount(&status, MountArguments{Base("d"), 0}, noKey, AesKey());
  ASSERT_TRUE(status.IsSuccess());
  std::atomic<int> told{0};
  {
    ScopedLock hold(dispatcher->ListenerLock());
    dispatcher->DigestMismatchListenerList().Add(DigestMismatchListeners::Listener::BindLambda(
        [&told](const DigestMismatchReport* report) {
          EXPECT_EQ(report->blockIndex, 0);
          ++told;
          return false;  // once is enough
        }));
  }
  // Entry 2 lies in the damaged block: it gets no bytes that differ from what was signed.
  std::vector<Result> results = Read({{ChunkId{2, 0}, {}}, {ChunkId{3, 0}, {}}});
  EXPECT_EQ(results[0].code, int32(StatusCode::kCorrupt));
  EXPECT_TRUE(results[0].bytes.empty());
  EXPECT_EQ(results[1].code, 0);  // a block of its own, still sound
  EXPECT_EQ(results[1].bytes, entries[2].bytes);
  results = Read({{ChunkId{2, 0}, {}}});
  EXPECT_EQ(results[0].code, int32(StatusCode::kCorrupt));
  EXPECT_EQ(told.load(), 1);  // the listener removed itself
}

// Without Start no block buffer exists and none will ever come back: reads fail instead of
// waiting for ever (single-threaded, Issue would never return).
// A chunk in two containers reports the size the reads would use: the first in lookup order.
TEST_P(DispatcherTest, ChunkSizesFollowTheLookupOrder) {
  WriteAndMount("g", 0, NameValue());
  // A second container, mounted later with the same order, whose chunk 3 is longer.
  ContainerSettings container;
  ContainerWriterOptions options;
  ASSERT_TRUE(Write("h", {{ChunkId{3, 0}, TestBytes(555, 1), {}}, {ChunkId{77, 0}, TestBytes(9, 1), {}}},
                    container, options).IsSuccess());
  OperationStatus status;
  const uint32 noKey[4] = {};
  dispatcher->Mount(&status, MountArguments{Base("h"), 0}, noKey, AesKey());
  ASSERT_TRUE(status.IsSuccess());
  const struct {
    ChunkId id;
    int32 code;
    int64 size;
  } cases[] = {{ChunkId{3, 0}, 0, 555},  {ChunkId{77, 0}, 0, 9},  {ChunkId{6, 0}, 0, 200003},
               {ChunkId{1, 0}, 0, 0},    {ChunkId{999, 0}, 8, -1}, {ChunkId{}, 11, -1}};
  for (const auto& c : cases) {
    const StatusOrValue<int64> size = dispatcher->GetChunkSize(c.id);
    EXPECT_EQ(size.Code(), c.code) << c.id.high;
    if (c.code == 0) {
      EXPECT_EQ(*size.GetValueChecked(), c.size) << c.id.high;
    }
  }
}

class DispatcherNotStartedTest : public ContainerFixture {};

TEST_F(DispatcherNotStartedTest, ReadsWithoutBuffersFail) {
  ContainerSettings container;
  ContainerWriterOptions options;
  const std::vector<TestEntry> entries = {{ChunkId{1, 0}, TestBytes(1000, 1), {}}};
  ASSERT_TRUE(Write("s", entries, container, options).IsSuccess());
  ReadRequestDispatcher dispatcher(false);
  OperationStatus status;
  const uint32 noKey[4] = {};
  dispatcher.Mount(&status, MountArguments{Base("s"), 0}, noKey, AesKey());
  ASSERT_TRUE(status.IsSuccess());
  ReadBatch batch(&dispatcher);
  ReadRequestHandle handle = batch.AddRequest(ChunkId{1, 0}, {});
  batch.Issue();
  EXPECT_EQ(handle.GetStatus().code, int32(StatusCode::kReadFailed));
}

TEST_P(DispatcherTest, FailedFileReadsFailTheirRequests) {
  ScopedLogLevelOverride quiet(&ContainerIoLog, kLogLevelNone);
  WriteAndMount("f", kContainerCompressed, Lz4FormatName());
  std::filesystem::resize_file(DataPath("f"), 100);  // the open handle now meets the end
  const std::vector<Result> results = Read({{ChunkId{6, 0}, {}}, {ChunkId{2, 0}, {}}});
  EXPECT_EQ(results[0].code, int32(StatusCode::kReadFailed));
  EXPECT_EQ(results[1].code, int32(StatusCode::kReadFailed));  // the same file block
}

TEST(RequestNodePoolTest, BlocksAreCarvedByFourThousandAndFreedOnlyWhenIdle) {
  struct Node {
    int64 words[6];
  };
  RequestNodePool<Node> pool;
  std::vector<Node*> nodes;
  nodes.push_back(pool.Allocate());
  EXPECT_EQ(pool.BlockCount(), 1);
  while (nodes.size() < 4096) nodes.push_back(pool.Allocate());
  EXPECT_EQ(pool.BlockCount(), 1);
  EXPECT_GT(nodes[0], nodes[1]);  // the highest address first
  nodes.push_back(pool.Allocate());
  EXPECT_EQ(pool.BlockCount(), 2);
  EXPECT_EQ(pool.InUse(), 4097);
  for (size_t i = 1; i < nodes.size(); ++i) pool.Free(nodes[i]);
  EXPECT_FALSE(pool.ReleaseIdleBlocks());  // one node still out
  EXPECT_EQ(pool.BlockCount(), 2);
  pool.Free(nodes[0]);
  EXPECT_TRUE(pool.ReleaseIdleBlocks());
  EXPECT_EQ(pool.BlockCount(), 0);
  Node* again = pool.Allocate();  // a fresh block after the trim
  EXPECT_EQ(pool.BlockCount(), 1);
  pool.Free(again);
}

TEST_P(DispatcherTest, TheMemoryTrimFreesRequestNodesOnlyWhenIdle) {
  WriteAndMount("m", 0, NameValue());
  ReadRequestHandle kept;
  {
    ReadBatch batch(dispatcher.get());
    kept = batch.AddRequest(ChunkId{3, 0}, {});
    SyncEvent* done = CreateSyncEvent(true);
    batch.IssueWithSyncEvent(done);
    EXPECT_TRUE(done->Wait(20000));
    delete done;
  }
  EXPECT_EQ(dispatcher->RequestNodeBlocks(), 1);
  MemoryReleaseUnused(false);
  EXPECT_EQ(dispatcher->RequestNodeBlocks(), 1);  // the handle holds a node
  kept = ReadRequestHandle();
  // The completion thread lets go of its own references just after it signals the event, so
  // the pools fall idle a moment after the wait returns: trim until they have.
  for (int attempt = 0; attempt < 5000; ++attempt) {
    MemoryReleaseUnused(false);
    if (dispatcher->RequestNodeBlocks() == 0 && dispatcher->GroupNodeBlocks() == 0) break;
    SleepSeconds(0.001f);
  }
  EXPECT_EQ(dispatcher->RequestNodeBlocks(), 0);
  EXPECT_EQ(dispatcher->GroupNodeBlocks(), 0);
  EXPECT_EQ(Read({{ChunkId{3, 0}, {}}})[0].bytes, entries[2].bytes);  // nodes come back
}

TEST_P(DispatcherTest, ACompletionEventCompletesWithTheLastRequest) {
  WriteAndMount("c", kContainerCompressed, ZlibFormatName());
  CompletionEvent* event = CompletionEvent::Alloc();
  event->AddReference();  // ours; the batch takes the other
  ReadBatch batch(dispatcher.get());
  ReadRequestHandle first = batch.AddRequest(ChunkId{5, 0}, {});
  ReadRequestHandle second = batch.AddRequest(ChunkId{6, 0}, {});
  batch.IssueWithCompletionEvent(event);
  while (!event->IsComplete()) SleepSeconds(0.001f);
  EXPECT_EQ(first.GetStatus().code, 0);
  EXPECT_EQ(second.GetStatus().code, 0);
  EXPECT_EQ(event->RefCount(), 1);
  event->Release();
  ReadBatch empty(dispatcher.get());
  CompletionEvent* at = CompletionEvent::Alloc();
  at->AddReference();
  empty.IssueWithCompletionEvent(at);  // no request: complete at once
  EXPECT_TRUE(at->IsComplete());
  at->Release();
}

// Destroying the service while reads are in flight completes every request once (with the
// data or with 6) and frees every read, which AddressSanitizer checks.
TEST_P(DispatcherTest, StoppingCompletesRequestsInFlight) {
  readBlockKilobytes = 4;
  WriteAndMount("s", kContainerCompressed, Lz4FormatName());
  std::atomic<int> completed{0};
  std::atomic<int> bad{0};
  ReadBatch batch(dispatcher.get());
  for (int i = 0; i < 300; ++i) {
    batch.AddRequestWithCompletion(ChunkId{uint64(5 + i % 2), 0}, {}, i,
                                   ReadCompletion([&](StatusOrValue<SharedByteBufferRef>& value) {
                                     ++completed;
                                     if (value.Code() != 0 && value.Code() != 6) ++bad;
                                   }));
  }
  batch.Issue();
  dispatcher.reset();
  EXPECT_EQ(completed.load(), 300);
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace keel
