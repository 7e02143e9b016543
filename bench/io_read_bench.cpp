// The read paths of container files and plain files beside the system's: 1 MiB chunks of a
// stored container through the read service against a pread loop, a block cache hit against a
// 64 KiB pread from the page cache, and request node take and release against new and delete;
// with them the rate of 4 KiB requests issued in batches of 256.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/io/cache/block_cache.h"
#include "keel/io/cache/cached_file_reader.h"
#include "keel/io/containers/container_writer.h"
#include "keel/io/read/read_request_dispatcher.h"
#include "keel/io/read/request_node_pool.h"
#include "keel/platform/posix_file_layer.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/base/sync_event.h"

namespace {

using namespace keel;

constexpr int32 kChunks = 32;
constexpr int64 kChunkBytes = int64{1} << 20;

class BenchContainer {
 public:
  BenchContainer() {
    ContainerWriterSettings settings;
    OperationStatus status;
    ContainerWriterOptions options;
    settings.Initialize(&status, options);
    const std::u16string base = scratch_.Wide("bench");
    ContainerWriter writer{WideString(base.c_str())};
    writer.Open(&status, &settings, ContainerSettings());
    std::vector<uint8> bytes(static_cast<size_t>(kChunkBytes));
    for (int32 c = 0; c < kChunks; ++c) {
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8>(i * 7 + c);
      writer.AddEntry(&status, ChunkId{uint64(c + 1), 0},
                      SharedByteBufferRef::Adopt(SharedByteBuffer::MakeCopy(bytes.data(), bytes.size())), {});
    }
    StatusOrValue<ContainerWriterResult> result;
    writer.Finish(&result);
    dispatcher_ = std::make_unique<ReadRequestDispatcher>(true);
    dispatcher_->Start();
    const uint32 noKey[4] = {};
    dispatcher_->Mount(&status, MountArguments{WideString(base.c_str()), 0}, noKey, AesKey());
    descriptor_ = open(scratch_.Path("bench.kdat").c_str(), O_RDONLY);
  }
  ~BenchContainer() { close(descriptor_); }

  ReadRequestDispatcher* Dispatcher() { return dispatcher_.get(); }
  int Descriptor() const { return descriptor_; }
  std::u16string DataPath() const { return scratch_.Wide("bench.kdat"); }

 private:
  ScratchDirectory scratch_;
  std::unique_ptr<ReadRequestDispatcher> dispatcher_;
  int descriptor_ = -1;
};

BenchContainer& Container() {
  static BenchContainer* container = new BenchContainer();
  return *container;
}

void Chunks(benchmark::State& state) {
  ReadRequestDispatcher* dispatcher = Container().Dispatcher();
  std::vector<uint8> destination(static_cast<size_t>(kChunkBytes) * kChunks);
  std::unique_ptr<SyncEvent> done(CreateSyncEvent(false));
  for (auto _ : state) {
    ReadBatch batch(dispatcher);
    for (int32 c = 0; c < kChunks; ++c) {
      ReadRequestParameters parameters;
      parameters.destination = destination.data() + c * kChunkBytes;
      parameters.length = kChunkBytes;
      batch.AddRequest(ChunkId{uint64(c + 1), 0}, parameters);
    }
    batch.IssueWithSyncEvent(done.get());
    done->Wait();
  }
  state.SetBytesProcessed(state.iterations() * kChunkBytes * kChunks);
}

void ChunksPread(benchmark::State& state) {
  const int descriptor = Container().Descriptor();
  std::vector<uint8> destination(static_cast<size_t>(kChunkBytes) * kChunks);
  for (auto _ : state) {
    for (int32 c = 0; c < kChunks; ++c) {
      if (pread(descriptor, destination.data() + c * kChunkBytes, size_t(kChunkBytes), c * kChunkBytes) !=
          kChunkBytes) {
        state.SkipWithError("pread failed");
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * kChunkBytes * kChunks);
}

// Small requests in batches of 256: how many the service completes a second.
void SmallBatches(benchmark::State& state) {
  ReadRequestDispatcher* dispatcher = Container().Dispatcher();
  std::vector<uint8> destination(size_t(256) * 4096);
  std::unique_ptr<SyncEvent> done(CreateSyncEvent(false));
  uint32 step = 0;
  for (auto _ : state) {
    ReadBatch batch(dispatcher);
    for (int32 i = 0; i < 256; ++i, ++step) {
      ReadRequestParameters parameters;
      parameters.offset = int64(step % 256) * 4096;
      parameters.length = 4096;
      parameters.destination = destination.data() + i * 4096;
      batch.AddRequest(ChunkId{uint64(1 + step % kChunks), 0}, parameters);
    }
    batch.IssueWithSyncEvent(done.get());
    done->Wait();
  }
  state.SetItemsProcessed(state.iterations() * 256);
}

void CacheHit(benchmark::State& state) {
  const std::u16string path = Container().DataPath();
  std::unique_ptr<CachedFileReader> reader(
      CachedFileReader::Wrap(OpenAsyncReadFile(GetPosixFileLayer(), path.c_str())));
  CompletionEventArray waitFor;
  reader->ReadRange(&waitFor, 0, BlockCache::kBlockBytes, 0)->Release();
  WaitForCompletionEvents(waitFor);
  for (CompletionEvent* event : waitFor) event->Release();
  for (auto _ : state) {
    CompletionEventArray none;
    ReadResult* result = reader->ReadRange(&none, 0, BlockCache::kBlockBytes, 0);
    int64 length = 0;
    benchmark::DoNotOptimize(result->GetSpan(&length, 0, BlockCache::kBlockBytes));
    result->Release();
  }
  reader.reset();
}

void CacheHitPread(benchmark::State& state) {
  const int descriptor = Container().Descriptor();
  std::vector<uint8> block(BlockCache::kBlockBytes);
  for (auto _ : state) {
    if (pread(descriptor, block.data(), block.size(), 0) != ssize_t(block.size())) {
      state.SkipWithError("pread failed");
    }
    benchmark::DoNotOptimize(block.data());
  }
}

struct RequestSized {
  uint8 bytes[sizeof(ReadRequest)];
};

void Nodes(benchmark::State& state) {
  static RequestNodePool<RequestSized> pool;
  RequestSized* held[64];
  for (auto _ : state) {
    for (RequestSized*& node : held) node = pool.Allocate();
    for (RequestSized* node : held) pool.Free(node);
  }
  state.SetItemsProcessed(state.iterations() * 64);
}

void NodesNew(benchmark::State& state) {
  RequestSized* held[64];
  for (auto _ : state) {
    for (RequestSized*& node : held) {
      node = new RequestSized();
      benchmark::DoNotOptimize(node);
    }
    for (RequestSized* node : held) delete node;
  }
  state.SetItemsProcessed(state.iterations() * 64);
}

BENCHMARK(Chunks)->Name("chunks1MiB/keel")->UseRealTime();
BENCHMARK(ChunksPread)->Name("chunks1MiB/pread")->UseRealTime();
BENCHMARK(SmallBatches)->Name("requests4KiBIn256s/keel")->UseRealTime();
BENCHMARK(CacheHit)->Name("cacheHit64KiB/keel");
BENCHMARK(CacheHitPread)->Name("cacheHit64KiB/pread");
BENCHMARK(Nodes)->Name("requestNodes/keel");
BENCHMARK(NodesNew)->Name("requestNodes/new");

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
