// Containers with a task scheduler whose workers run: the writer compresses entries on the
// workers, not on the thread that adds them, and the read service decompresses there, not on
// its completion thread. A program of its own, since the scheduler is the process's.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <memory>
#include <string>
#include <mutex>
#include <set>
#include <vector>

#include "keel/io/cache/extension_registry.h"
#include "keel/io/codec/compression.h"
#include "keel/io/codec/compression_format_module.h"
#include "keel/io/containers/container_reader.h"
#include "keel/io/containers/container_testing.h"
#include "keel/io/read/read_request_dispatcher.h"
#include "keel/base/sync_event.h"
#include "keel/base/thread_id.h"
#include "keel/tasks/task_scheduler.h"
#include "keel/tasks/task_testing.h"

namespace keel {
namespace {

// Google Test takes ownership of the environment and sets it up before the first test. Registering
// it from a static initializer gets this done before the tests run, without a main of its own.
const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new SchedulerEnvironment);

// zlib under another name, recording the threads that compress.
class RecordingModule : public CompressionFormatModule {
 public:
  explicit RecordingModule(const NameValue& name) : name_(name) {}
  // Leaves the caller's storage unused and returns the address of a member, so the result is valid
  // only while the module lives.
  const NameValue* GetFormatName(NameValue*) override { return &name_; }
  bool Compress(void* out, int32& size, const void* in, int32 inSize, int32) override {
    Record(&compressThreads);
    // Names zlib's own format here, not name_, under which this module is registered.
    return CompressBuffer(ZlibFormatName(), out, size, in, inSize);
  }
  bool Uncompress(void* out, int32& size, const void* in, int32 inSize, int32) override {
    // Linux thread names take at most 16 bytes with the terminator, so "ContainerReadIo", at 15
    // characters, still fits whole.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    {
      // Held for the insert only, so that workers can decompress at the same time.
      std::lock_guard<std::mutex> hold(lock);
      uncompressThreadNames.insert(name);
    }
    return UncompressBuffer(ZlibFormatName(), out, size, in, inSize);
  }
  int32 GetCompressedBound(int32 inSize, int32) override {
    // The output is zlib's, so the bound has to be zlib's as well.
    return CompressionBound(ZlibFormatName(), inSize);
  }
  int32 GetVersion() override { return 1; }
  WideString* GetKeyText(WideString* out) override {
    *out = WideString(u"recording");
    return out;
  }

  // Guards both sets: workers insert while the test thread may read or clear them.
  std::mutex lock;
  std::set<uint32> compressThreads;
  std::set<std::string> uncompressThreadNames;

 private:
  void Record(std::set<uint32>* threads) {
    std::lock_guard<std::mutex> hold(lock);
    threads->insert(CurrentThreadId());
  }
  NameValue name_;
};

class WriterTasksTest : public ContainerFixture {};

TEST_F(WriterTasksTest, EntriesAreCompressedOnTaskWorkers) {
  // Without running workers BlockReadScheduler::WorkersRun is false and chunk reads are finished
  // on the draining thread, so the checks below would have nothing to show.
  ASSERT_TRUE(TaskThreadsEnabled());
  const NameValue name = NameValue::FromText(u"RecordedZlib");
  const NameValue feature = NameValue::FromNarrowText(kCompressionFormatFeature);
  RecordingModule module(name);
  ExtensionRegistry::Get().Register(feature, static_cast<CompressionFormatModule*>(&module));
  std::vector<TestEntry> entries;
  for (uint64 id = 1; id <= 12; ++id) entries.push_back({ChunkId{id, 0}, TestBytes(50000, uint32(id)), {}});
  ContainerSettings container;
  container.containerFlags = kContainerCompressed;
  ContainerWriterOptions options;
  options.compressionFormat = name;
  // An entry of 50000 bytes needs at least four blocks: three hold 49152 bytes and 848 are left
  // over.
  options.compressionBlockSize = 16384;
  ASSERT_TRUE(Write("w", entries, container, options).IsSuccess());
  {
    std::lock_guard<std::mutex> hold(module.lock);
    // An empty set would let the next check pass without the module ever having been used.
    EXPECT_FALSE(module.compressThreads.empty());
    EXPECT_EQ(module.compressThreads.count(CurrentThreadId()), 0u);
  }
  ContainerReader reader;
  OperationStatus status;
  reader.Open(&status, Base("w"), ContainerKeyMap());
  ASSERT_TRUE(status.IsSuccess());
  for (const TestEntry& entry : entries) {
    StatusOrValue<SharedByteBufferRef> chunk;
    reader.ReadChunk(&chunk, entry.id);
    ASSERT_TRUE(chunk.IsSuccess());
    // Sizes are asserted first so that memcmp stays inside both buffers.
    ASSERT_EQ(chunk.GetValueChecked()->Get()->Size(), entry.bytes.size());
    EXPECT_EQ(std::memcmp(chunk.GetValueChecked()->Get()->Data(), entry.bytes.data(), entry.bytes.size()), 0);
  }

  // Read back through the read service: its completion thread leaves the decompression to
  // the task workers.
  {
    std::lock_guard<std::mutex> hold(module.lock);
    // Drops what the direct reads above recorded; the final check is about the read service alone.
    module.uncompressThreadNames.clear();
  }
  ReadRequestDispatcher dispatcher(true);
  dispatcher.Start();
  const uint32 noKey[4] = {};
  dispatcher.Mount(&status, MountArguments{Base("w"), 0}, noKey, AesKey());
  ASSERT_TRUE(status.IsSuccess());
  ReadBatch batch(&dispatcher);
  std::vector<ReadRequestHandle> handles;
  // Handles are added in entry order, so handles[i] belongs to entries[i] below.
  for (const TestEntry& entry : entries) handles.push_back(batch.AddRequest(entry.id, {}));
  std::unique_ptr<SyncEvent> done(CreateSyncEvent(true));
  batch.IssueWithSyncEvent(done.get());
  // The bounded wait turns a lost completion into a failure instead of a hang.
  ASSERT_TRUE(done->Wait(60000));
  for (size_t i = 0; i < entries.size(); ++i) {
    StatusOrValue<SharedByteBufferRef> result = handles[i].GetResult();
    ASSERT_TRUE(result.IsSuccess());
    SharedByteBuffer* buffer = result.GetValueChecked()->Get();
    ASSERT_EQ(buffer->Size(), entries[i].bytes.size());
    EXPECT_EQ(std::memcmp(buffer->Data(), entries[i].bytes.data(), buffer->Size()), 0);
  }
  {
    std::lock_guard<std::mutex> hold(module.lock);
    EXPECT_FALSE(module.uncompressThreadNames.empty());
    for (const std::string& name : module.uncompressThreadNames) {
      // With position 0, rfind can match only at the start: "ContainerReadIo" gives 0 and fails,
      // while a name without that prefix gives npos.
      EXPECT_EQ(name.rfind("ContainerRead", 0), std::string::npos) << name;
    }
  }
  // The registry was given the address of a stack object, so the entry is removed before module
  // goes out of scope.
  ExtensionRegistry::Get().Unregister(feature, static_cast<CompressionFormatModule*>(&module));
}

}  // namespace
}  // namespace keel
