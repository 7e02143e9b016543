// The read paths of container files and plain files beside the system's: 1 MiB chunks of a
// stored container through the read service (each read whole, so checked against its digest)
// against a pread loop, bare and with OpenSSL's SHA-1 of each chunk, chunks of zlib and LZ4
// containers of 64 KiB blocks decompressed on four task workers against one thread of pread
// plus uncompress or LZ4_decompress_safe, a block cache hit against a 64 KiB pread from the page
// cache, and request node take and release against new and delete; with them the rate of 4 KiB
// requests issued in batches of 256.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <lz4.h>
#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/io/cache/block_cache.h"
#include "keel/io/cache/cached_file_reader.h"
#include "keel/io/codec/compression.h"
#include "keel/io/containers/container_writer.h"
#include "keel/io/read/read_request_dispatcher.h"
#include "keel/io/read/request_node_pool.h"
#include "keel/platform/posix_file_layer.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/base/sync_event.h"
#include "keel/tasks/task_scheduler.h"

#if defined(KEEL_BENCH_HAVE_OPENSSL) && __has_include(<openssl/evp.h>)
#define KEEL_BENCH_OPENSSL 1
#include <openssl/evp.h>
#endif

namespace {

using namespace keel;

constexpr int32 kChunks = 32;
constexpr int64 kChunkBytes = int64{1} << 20;

// Text-like bytes (a small alphabet with runs), so that zlib and LZ4 have work to do on both
// sides: about 2:1 for zlib.
void FillChunk(std::vector<uint8>& bytes, int32 chunk) {
  uint32 state = 0x9E3779B9u * uint32(chunk + 1);
  for (size_t i = 0; i < bytes.size();) {
    state = state * 1664525u + 1013904223u;
    const uint8 symbol = static_cast<uint8>('a' + (state >> 28));
    const size_t run = 1 + ((state >> 20) & 3);
    for (size_t r = 0; r < run && i < bytes.size(); ++r) bytes[i++] = symbol;
  }
}

class BenchContainer {
 public:
  explicit BenchContainer(NameValue format = NameValue()) {
    ContainerWriterSettings settings;
    OperationStatus status;
    ContainerWriterOptions options;
    options.compressionFormat = format;
    options.compressionBlockSize = 65536;
    settings.Initialize(&status, options);
    ContainerSettings container;
    if (!format.IsNone()) container.containerFlags = kContainerCompressed;
    const std::u16string base = scratch_.Wide("bench");
    ContainerWriter writer{WideString(base.c_str())};
    writer.Open(&status, &settings, container);
    std::vector<uint8> bytes(static_cast<size_t>(kChunkBytes));
    for (int32 c = 0; c < kChunks; ++c) {
      if (format.IsNone()) {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8>(i * 7 + c);
      } else {
        FillChunk(bytes, c);
      }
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

// Every chunk of the container read whole in one batch per iteration.
void ReadEveryChunk(benchmark::State& state, ReadRequestDispatcher* dispatcher) {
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

void Chunks(benchmark::State& state) { ReadEveryChunk(state, Container().Dispatcher()); }

// The scheduler of the compressed runs: four workers per set, made before the first container.
void StartFourWorkers() {
  static const bool started = [] {
    SetTaskWorkersPerSetOverride(4);
    CreateTaskScheduler();
    return true;
  }();
  (void)started;
}

BenchContainer& CompressedContainer(bool lz4) {
  StartFourWorkers();
  static BenchContainer* zlibContainer = new BenchContainer(ZlibFormatName());
  static BenchContainer* lz4Container = new BenchContainer(Lz4FormatName());
  return lz4 ? *lz4Container : *zlibContainer;
}

template <bool kLz4>
void CompressedChunks(benchmark::State& state) {
  ReadEveryChunk(state, CompressedContainer(kLz4).Dispatcher());
}

// The same chunks cut into 64 KiB blocks, each compressed on its own into one plain file, read
// back on one thread with pread and the codec's own call.
class PlainCompressedFile {
 public:
  explicit PlainCompressedFile(bool lz4) : lz4_(lz4) {
    const std::string path = scratch_.Path(lz4 ? "blocks.lz4" : "blocks.zlib");
    const int out = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    std::vector<uint8> bytes(static_cast<size_t>(kChunkBytes));
    std::vector<uint8> packed(size_t(2) * kBlock + 1024);
    int64 offset = 0;
    for (int32 c = 0; c < kChunks; ++c) {
      FillChunk(bytes, c);
      for (int64 at = 0; at < kChunkBytes; at += kBlock) {
        size_t size = 0;
        if (lz4) {
          size = size_t(LZ4_compress_default(reinterpret_cast<const char*>(bytes.data() + at),
                                             reinterpret_cast<char*>(packed.data()), int(kBlock), int(packed.size())));
        } else {
          uLongf length = uLongf(packed.size());
          compress2(packed.data(), &length, bytes.data() + at, uLong(kBlock), Z_DEFAULT_COMPRESSION);
          size = size_t(length);
        }
        if (write(out, packed.data(), size) != ssize_t(size)) std::abort();
        blocks_.push_back({offset, int64(size)});
        offset += int64(size);
      }
    }
    close(out);
    descriptor_ = open(path.c_str(), O_RDONLY);
  }
  ~PlainCompressedFile() { close(descriptor_); }

  // Reads and decompresses every block into destination; false on any failure.
  bool ReadAll(uint8* destination) {
    std::vector<uint8> packed(size_t(2) * kBlock + 1024);
    for (size_t b = 0; b < blocks_.size(); ++b) {
      const Block& block = blocks_[b];
      if (pread(descriptor_, packed.data(), size_t(block.size), block.offset) != block.size) return false;
      uint8* to = destination + int64(b) * kBlock;
      if (lz4_) {
        if (LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()), reinterpret_cast<char*>(to),
                                int(block.size), int(kBlock)) != int(kBlock)) {
          return false;
        }
      } else {
        uLongf length = uLongf(kBlock);
        if (uncompress(to, &length, packed.data(), uLong(block.size)) != Z_OK) return false;
      }
    }
    return true;
  }

 private:
  static constexpr int64 kBlock = 65536;
  struct Block {
    int64 offset;
    int64 size;
  };
  ScratchDirectory scratch_;
  bool lz4_;
  std::vector<Block> blocks_;
  int descriptor_ = -1;
};

template <bool kLz4>
void CompressedChunksPread(benchmark::State& state) {
  static PlainCompressedFile* file = new PlainCompressedFile(kLz4);
  std::vector<uint8> destination(static_cast<size_t>(kChunkBytes) * kChunks);
  for (auto _ : state) {
    if (!file->ReadAll(destination.data())) state.SkipWithError("read or decompression failed");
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

#if defined(KEEL_BENCH_OPENSSL)
// What a read that checks its chunk costs without the service: pread, then the 20-byte digest.
void ChunksPreadDigest(benchmark::State& state) {
  const int descriptor = Container().Descriptor();
  std::vector<uint8> destination(static_cast<size_t>(kChunkBytes) * kChunks);
  uint8 digest[20];
  for (auto _ : state) {
    for (int32 c = 0; c < kChunks; ++c) {
      uint8* chunk = destination.data() + c * kChunkBytes;
      if (pread(descriptor, chunk, size_t(kChunkBytes), c * kChunkBytes) != kChunkBytes) {
        state.SkipWithError("pread failed");
      }
      EVP_Digest(chunk, size_t(kChunkBytes), digest, nullptr, EVP_sha1(), nullptr);
      benchmark::DoNotOptimize(digest);
    }
  }
  state.SetBytesProcessed(state.iterations() * kChunkBytes * kChunks);
}
#endif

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
#if defined(KEEL_BENCH_OPENSSL)
BENCHMARK(ChunksPreadDigest)->Name("chunks1MiB/pread+sha1")->UseRealTime();
#endif
// An iteration reads 32 MiB: a longer minimum time keeps one slow iteration on a busy machine
// from standing for the whole figure.
BENCHMARK(CompressedChunks<false>)->Name("zlibChunks1MiB4Workers/keel")->UseRealTime()->MinTime(1.0);
BENCHMARK(CompressedChunksPread<false>)->Name("zlibChunks1MiB4Workers/pread+uncompress")->UseRealTime()->MinTime(1.0);
BENCHMARK(CompressedChunks<true>)->Name("lz4Chunks1MiB4Workers/keel")->UseRealTime()->MinTime(1.0);
BENCHMARK(CompressedChunksPread<true>)->Name("lz4Chunks1MiB4Workers/pread+LZ4_decompress_safe")->UseRealTime()->MinTime(1.0);
BENCHMARK(SmallBatches)->Name("requests4KiBIn256s/keel")->UseRealTime();
BENCHMARK(CacheHit)->Name("cacheHit64KiB/keel");
BENCHMARK(CacheHitPread)->Name("cacheHit64KiB/pread");
BENCHMARK(Nodes)->Name("requestNodes/keel");
BENCHMARK(NodesNew)->Name("requestNodes/new");

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
