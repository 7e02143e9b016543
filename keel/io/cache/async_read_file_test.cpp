#include "keel/io/cache/async_read_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "keel/io/cache/counting_file_layer_testing.h"
#include "keel/memory/memory_front_end.h"
#include "keel/base/check_testing.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/tasks/thread_pool.h"

namespace keel {
namespace {

std::string FileBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + 5) & 0xFF);
  return bytes;
}

struct Outcome {
  int calls = 0;
  bool failed = false;
};

AsyncFileCompletion Record(Outcome* outcome) {
  return AsyncFileCompletion([outcome](bool failed, AsyncFileRequest*) {
    ++outcome->calls;
    outcome->failed = failed;
  });
}

// Without a thread pool every request is done when it is made.
class AsyncReadFileTest : public testing::Test {
 protected:
  std::unique_ptr<AsyncReadFile> File(const std::string& name, size_t size) {
    scratch.Write(name, FileBytes(size));
    const std::u16string path = scratch.Wide(name);
    return std::unique_ptr<AsyncReadFile>(OpenAsyncReadFile(&layer, path.c_str()));
  }

  ScratchDirectory scratch;
  CountingFileLayer layer;
};

TEST_F(AsyncReadFileTest, ReadsAndSizeQueriesWithInjectedFailures) {
  const std::string bytes = FileBytes(5000);
  const struct {
    const char* what;
    int64 offset;
    int64 size;
    int failOpens;
    int failReads;
    bool failed;
  } cases[] = {
      {"a read", 100, 200, 0, 0, false},
      {"to the end", 4000, AsyncFileReadRequest::kToEnd, 0, 0, false},
      {"to the end from the end", 5000, AsyncFileReadRequest::kToEnd, 0, 0, true},
      {"to the end from past it", 9000, AsyncFileReadRequest::kToEnd, 0, 0, true},
      {"short", 4900, 200, 0, 0, true},
      {"past the end", 6000, 10, 0, 0, true},
      {"no handle", 0, 10, 1, 0, true},
      {"a failed read", 0, 10, 0, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<AsyncReadFile> file = File("plain.bin", 5000);
    layer.failOpens = c.failOpens;
    layer.failReadAt = 0;
    layer.failReads = c.failReads;
    Outcome outcome;
    AsyncFileRequest* request = file->CreateReadRequest(c.offset, c.size, 0, Record(&outcome), nullptr);
    ASSERT_TRUE(request->PollCompletion());
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.failed, c.failed);
    EXPECT_EQ(request->IsFailed(), c.failed);
    uint8* buffer = request->GetReadResults();
    EXPECT_EQ(buffer == nullptr, c.failed);
    if (buffer != nullptr) {
      const int64 size = c.size == AsyncFileReadRequest::kToEnd ? 5000 - c.offset : c.size;
      EXPECT_EQ(std::memcmp(buffer, bytes.data() + c.offset, size_t(size)), 0);
      MemoryFree(buffer);
    }
    delete request;
  }
  std::unique_ptr<AsyncReadFile> file = File("sized.bin", 5000);
  Outcome outcome;
  AsyncFileRequest* size = file->CreateSizeRequest(Record(&outcome));
  EXPECT_EQ(size->GetSizeResults(), 5000);
  delete size;
  layer.failSize = true;
  size = file->CreateSizeRequest(Record(&outcome));
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(size->GetSizeResults(), -1);
  delete size;
  layer.failSize = false;
}

TEST_F(AsyncReadFileTest, ContainerDataFilesKeepTheirHandles) {
  std::unique_ptr<AsyncReadFile> plain = File("plain.bin", 1000);
  std::unique_ptr<AsyncReadFile> data = File("c.kdat", 1000);
  layer.opens = 0;
  for (int i = 0; i < 3; ++i) delete plain->CreateReadRequest(i * 10, 10, 0, AsyncFileCompletion(), nullptr);
  EXPECT_EQ(layer.opens.load(), 3);
  EXPECT_EQ(plain->CachedHandleCount(), 0);
  layer.opens = 0;
  for (int i = 0; i < 3; ++i) delete data->CreateReadRequest(i * 10, 10, 0, AsyncFileCompletion(), nullptr);
  EXPECT_EQ(layer.opens.load(), 1);
  EXPECT_EQ(data->CachedHandleCount(), 1);
}

// Reads running at once each need a handle of their own; when they are done the cache keeps
// four and the fifth is closed.
TEST_F(AsyncReadFileTest, FiveReadsAtOnceOpenFiveHandlesAndKeepFour) {
  constexpr int kReads = 5;
  ThreadPool* pool = ThreadPool::CreateObject();
  ASSERT_TRUE(pool->Create(kReads));
  SetGlobalThreadPool(pool);
  const std::string bytes = FileBytes(1000);
  std::unique_ptr<AsyncReadFile> file = File("five.kdat", 1000);
  layer.opens = 0;
  layer.holdReads = true;
  uint8 buffers[kReads][10];
  AsyncFileRequest* requests[kReads];
  for (int i = 0; i < kReads; ++i) {
    requests[i] = file->CreateReadRequest(i * 100, 10, 0, AsyncFileCompletion(), buffers[i]);
  }
  while (layer.readsHeld.load() < kReads) std::this_thread::yield();
  EXPECT_EQ(layer.opens.load(), kReads);
  EXPECT_EQ(layer.liveHandles.load(), kReads);
  EXPECT_EQ(file->CachedHandleCount(), 0);
  layer.holdReads = false;
  for (int i = 0; i < kReads; ++i) {
    ASSERT_TRUE(requests[i]->WaitCompletion(0.0f));
    EXPECT_FALSE(requests[i]->IsFailed());
    EXPECT_EQ(std::memcmp(buffers[i], bytes.data() + i * 100, 10), 0) << i;
    delete requests[i];
  }
  EXPECT_EQ(file->CachedHandleCount(), AsyncReadFile::kCachedHandles);
  EXPECT_EQ(layer.liveHandles.load(), AsyncReadFile::kCachedHandles);
  // The next reads take cached handles and open nothing.
  for (int i = 0; i < 2; ++i) {
    AsyncFileRequest* again = file->CreateReadRequest(0, 10, 0, AsyncFileCompletion(), buffers[0]);
    ASSERT_TRUE(again->WaitCompletion(0.0f));
    delete again;
  }
  EXPECT_EQ(layer.opens.load(), kReads);
  file.reset();
  EXPECT_EQ(layer.liveHandles.load(), 0);
  SetGlobalThreadPool(nullptr);
  pool->Destroy();
  delete pool;
}

TEST_F(AsyncReadFileTest, PrecachedBytesServeLaterReads) {
  const std::string bytes = FileBytes(8192);
  std::unique_ptr<AsyncReadFile> file = File("pre.bin", 8192);
  AsyncFileRequest* precache =
      file->CreateReadRequest(0, 4096, AsyncFileReadRequest::kPrecache, AsyncFileCompletion(), nullptr);
  ASSERT_TRUE(precache->PollCompletion());
  layer.reads = 0;
  uint8 mine[100];
  AsyncFileRequest* served = file->CreateReadRequest(100, 100, 0, AsyncFileCompletion(), mine);
  EXPECT_TRUE(served->PollCompletion());
  EXPECT_EQ(layer.reads.load(), 0);
  EXPECT_EQ(std::memcmp(mine, bytes.data() + 100, 100), 0);
  EXPECT_EQ(served->GetReadResults(), mine);  // the caller's own buffer
  delete served;
  // Another precache read and a read past the precached bytes go to the file.
  delete file->CreateReadRequest(0, 10, AsyncFileReadRequest::kPrecache, AsyncFileCompletion(), nullptr);
  delete file->CreateReadRequest(4000, 200, 0, AsyncFileCompletion(), nullptr);
  EXPECT_EQ(layer.reads.load(), 2);
  delete precache;  // its buffer was never taken: freed with it
}

// Only a finished precache read that holds the whole range serves it, the first such in the
// order they were made; a failed one holds nothing to copy.
TEST_F(AsyncReadFileTest, APrecacheServesOnlyRangesItCoversWhole) {
  const std::string bytes = FileBytes(8192);
  std::unique_ptr<AsyncReadFile> file = File("cover.bin", 8192);
  layer.failReadAt = 5000;
  layer.failReads = 1;
  AsyncFileRequest* failed =
      file->CreateReadRequest(5000, 1000, AsyncFileReadRequest::kPrecache, AsyncFileCompletion(), nullptr);
  ASSERT_TRUE(failed->IsFailed());
  AsyncFileRequest* precache =
      file->CreateReadRequest(1000, 2000, AsyncFileReadRequest::kPrecache, AsyncFileCompletion(), nullptr);
  ASSERT_TRUE(precache->PollCompletion() && !precache->IsFailed());
  const struct {
    int64 offset;
    int64 size;
    bool served;
  } kCases[] = {
      {1000, 2000, true},  {1000, 1, true},     {2999, 1, true},   {2000, 1000, true},
      {999, 10, false},    {2991, 10, false},   {999, 2002, false}, {5100, 100, false},
      {0, AsyncFileReadRequest::kToEnd, false},
  };
  for (const auto& c : kCases) {
    layer.reads = 0;
    AsyncFileRequest* read = file->CreateReadRequest(c.offset, c.size, 0, AsyncFileCompletion(), nullptr);
    ASSERT_TRUE(read->PollCompletion());
    EXPECT_EQ(layer.reads.load(), c.served ? 0 : 1) << c.offset << " " << c.size;
    uint8* data = read->GetReadResults();
    ASSERT_NE(data, nullptr) << c.offset;
    const int64 size = c.size == AsyncFileReadRequest::kToEnd ? 8192 : c.size;
    EXPECT_EQ(std::memcmp(data, bytes.data() + c.offset, size_t(size)), 0) << c.offset;
    MemoryFree(data);
    delete read;
  }
  delete precache;
  delete failed;
}

// One thread makes precache reads and ends them, taking their buffers or leaving them to the
// request, while another thread's reads are served from them: a read copies whole bytes of
// the file or reads the file itself, never from a buffer that is going.
TEST_F(AsyncReadFileTest, PrecacheReadsEndWhileAnotherThreadIsServedFromThem) {
  const std::string bytes = FileBytes(8192);
  std::unique_ptr<AsyncReadFile> file = File("race.bin", 8192);
  std::atomic<bool> stop{false};
  std::thread precaching([&] {
    for (int i = 0; i < 20000; ++i) {
      AsyncFileRequest* precache =
          file->CreateReadRequest(0, 8192, AsyncFileReadRequest::kPrecache, AsyncFileCompletion(), nullptr);
      if (i % 2 == 0) MemoryFree(precache->GetReadResults());
      delete precache;
      // The freed block taken again and filled: bytes copied from it after its free show.
      void* reused = MemoryAlloc(8192, 0);
      std::memset(reused, 0xEE, 8192);
      MemoryFree(reused);
    }
    stop = true;
  });
  int wrong = 0;
  for (int i = 0; !stop.load() || i < 100; ++i) {
    uint8 mine[512];
    const int64 offset = (i * 997) % (8192 - 512);
    AsyncFileRequest* read = file->CreateReadRequest(offset, 512, 0, AsyncFileCompletion(), mine);
    wrong += !read->PollCompletion() || read->IsFailed() || std::memcmp(mine, bytes.data() + offset, 512) != 0;
    delete read;
  }
  precaching.join();
  EXPECT_EQ(wrong, 0);
}

TEST_F(AsyncReadFileTest, CancelAndMisuse) {
  std::unique_ptr<AsyncReadFile> file = File("x.bin", 100);
  Outcome outcome;
  AsyncFileRequest* request = file->CreateReadRequest(0, 10, 0, Record(&outcome), nullptr);
  request->Cancel();  // finished already: only marked failed
  request->Cancel();
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_TRUE(request->IsFailed());
  EXPECT_EQ(request->GetReadResults(), nullptr);
  delete request;
  ScopedCheckThrows throws;
  EXPECT_THROW(file->CreateReadRequest(-1, 10, 0, AsyncFileCompletion(), nullptr), CheckFailedError);
  EXPECT_THROW(file->CreateReadRequest(0, 0, 0, AsyncFileCompletion(), nullptr), CheckFailedError);
}

// Work still queued behind a busy pool thread: Cancel takes it back and completes it here.
TEST_F(AsyncReadFileTest, CancelCompletesQueuedWorkHere) {
  struct Blocker final : QueuedWork {
    void DoWork() override {
      started = true;
      while (!release.load()) std::this_thread::yield();
    }
    void Abandon() override {}
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
  } blocker;
  ThreadPool* pool = ThreadPool::CreateObject();
  ASSERT_TRUE(pool->Create(1));
  SetGlobalThreadPool(pool);
  pool->AddQueuedWork(&blocker);
  while (!blocker.started.load()) std::this_thread::yield();
  std::unique_ptr<AsyncReadFile> file = File("q.bin", 100);
  Outcome outcome;
  AsyncFileRequest* request = file->CreateReadRequest(0, 10, 0, Record(&outcome), nullptr);
  EXPECT_FALSE(request->PollCompletion());
  request->Cancel();
  EXPECT_TRUE(request->PollCompletion());
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(request->GetReadResults(), nullptr);
  delete request;
  // A request the pool runs is collected by the wait.
  AsyncFileRequest* later = file->CreateReadRequest(0, 10, 0, Record(&outcome), nullptr);
  blocker.release = true;
  EXPECT_TRUE(later->WaitCompletion(0.0f));
  EXPECT_FALSE(later->IsFailed());
  MemoryFree(later->GetReadResults());
  delete later;
  SetGlobalThreadPool(nullptr);
  pool->Destroy();
  delete pool;
}

// Reads and size queries already running on the pool thread, cancelled and asked for their
// results at once while the work still fills them in: the answer is the cancelled one, and the
// request may be deleted straight away (its work is collected first).
TEST_F(AsyncReadFileTest, CancelOfRunningWorkAnswersAtOnce) {
  ThreadPool* pool = ThreadPool::CreateObject();
  ASSERT_TRUE(pool->Create(1));
  SetGlobalThreadPool(pool);
  constexpr int64 kBytes = 1 << 16;
  std::unique_ptr<AsyncReadFile> file = File("running.bin", kBytes);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    Outcome outcome;
    if (round % 3 == 2) {
      const int queries = layer.sizeQueries.load();
      AsyncFileRequest* size = file->CreateSizeRequest(Record(&outcome));
      while (layer.sizeQueries.load() == queries) std::this_thread::yield();
      size->Cancel();
      EXPECT_EQ(size->GetSizeResults(), -1);
      delete size;
    } else {
      const int64 asked = round % 3 == 0 ? kBytes : AsyncFileReadRequest::kToEnd;
      const int opens = layer.opens.load();
      auto* read = static_cast<AsyncFileReadRequest*>(file->CreateReadRequest(0, asked, 0, Record(&outcome), nullptr));
      // The work opens the file only after its look at the failure flag: the read goes on.
      while (layer.opens.load() == opens) std::this_thread::yield();
      read->Cancel();
      EXPECT_TRUE(read->IsFailed());
      EXPECT_EQ(read->GetReadResults(), nullptr);
      const int64 size = read->Size();
      EXPECT_TRUE(size == asked || size == kBytes) << size;
      delete read;
    }
    EXPECT_EQ(outcome.calls, 1);
  }
  file.reset();
  SetGlobalThreadPool(nullptr);
  pool->Destroy();
  delete pool;
}

}  // namespace
}  // namespace keel
