// The read-buffering file layer beside the same reads straight on the platform file layer and
// on std::ifstream: a 4 MiB file read sequentially in 64-byte pieces, and in 16-byte pieces at
// positions that step forward and back within a few KiB.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/files/buffered_file_layer.h"
#include "keel/platform/posix_file_layer.h"
#include "keel/platform/scratch_directory_testing.h"

namespace {

using namespace keel;

// 4,194,304 bytes, a multiple of 64, so the sequential loops make exactly 65,536 full reads and
// never meet a short one at the end.
constexpr int64 kFileBytes = int64{4} << 20;

class BenchFile {
 public:
  BenchFile() {
    std::string bytes(static_cast<size_t>(kFileBytes), '\0');
    // Keeps the low eight bits of the product: byte 9 is 279 - 256 = 23. The pattern repeats every
    // 256 bytes.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
    scratch_.Write("read.bin", bytes);
  }
  std::string Path() const { return scratch_.Path("read.bin"); }
  std::u16string Wide() const { return scratch_.Wide("read.bin"); }

 private:
  ScratchDirectory scratch_;
};

// The file is written on the first call and shared by all the benchmarks after that. Each of them
// calls this ahead of its timed loop, so the writing is not measured.
BenchFile& File() {
  static BenchFile file;
  return file;
}

// The positions of the back-and-forth reads: forward by 48 bytes, back by 32, in turn.
std::vector<int64> SteppingPositions(int64 piece) {
  std::vector<int64> positions;
  // Starting at 4096 leaves room for the first step back. The count ends the loop, not the file
  // size: 100,000 positions gaining 16 bytes a pair reach only about 804,000.
  for (int64 at = 4096; at + piece <= kFileBytes && positions.size() < 100000;) {
    positions.push_back(at);
    // The size is read after the push, so the first step goes back: 4096, 4064, 4112, 4080, 4128.
    at += positions.size() % 2 == 0 ? 48 : -32;
  }
  return positions;
}

// The buffered layer is made once, on the first call whichever layer is asked for, and lives until
// the process ends. It sits on the same POSIX layer that the other branch returns, so the two
// variants differ only in the buffering between.
FileLayer* Layer(bool buffered) {
  static BufferedFileLayer* layer = [] {
    auto* made = new BufferedFileLayer();
    made->Initialize(GetPosixFileLayer(), nullptr);
    return made;
  }();
  return buffered ? static_cast<FileLayer*>(layer) : GetPosixFileLayer();
}

template <bool kBuffered>
void SequentialLayer(benchmark::State& state) {
  const std::u16string path = File().Wide();
  char piece[64];
  for (auto _ : state) {
    // Opened anew in each iteration, so every pass starts at offset 0 and the open and close are
    // part of the time. The caller owns the handle and deletes it.
    FileHandle* file = Layer(kBuffered)->OpenForRead(path.c_str(), false);
    for (int64 at = 0; at < kFileBytes; at += sizeof(piece)) {
      if (!file->Read(piece, sizeof(piece))) state.SkipWithError("read failed");
    }
    delete file;
    benchmark::DoNotOptimize(piece);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

void SequentialStream(benchmark::State& state) {
  const std::string path = File().Path();
  char piece[64];
  for (auto _ : state) {
    // Opened inside the loop as well, to match the layer's version.
    std::ifstream in(path, std::ios::binary);
    for (int64 at = 0; at < kFileBytes; at += sizeof(piece)) {
      if (!in.read(piece, sizeof(piece))) state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(piece);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

template <bool kBuffered>
void SteppingLayer(benchmark::State& state) {
  const std::u16string path = File().Wide();
  const std::vector<int64> positions = SteppingPositions(16);
  char piece[16];
  // Opened once outside the loop, unlike the sequential case, so only seeks and reads are timed.
  // Each iteration's first seek returns to 4096, wherever the last one ended.
  FileHandle* file = Layer(kBuffered)->OpenForRead(path.c_str(), false);
  for (auto _ : state) {
    for (int64 at : positions) {
      if (!file->Seek(at) || !file->Read(piece, sizeof(piece))) state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(piece);
  }
  delete file;
  state.SetItemsProcessed(state.iterations() * static_cast<int64>(positions.size()));
}

void SteppingStream(benchmark::State& state) {
  const std::vector<int64> positions = SteppingPositions(16);
  char piece[16];
  std::ifstream in(File().Path(), std::ios::binary);
  for (auto _ : state) {
    for (int64 at : positions) {
      in.seekg(at);
      // A failed seek sets the stream's fail state and makes this read fail too, so one check
      // covers both.
      if (!in.read(piece, sizeof(piece))) state.SkipWithError("read failed");
    }
    benchmark::DoNotOptimize(piece);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64>(positions.size()));
}

// The part of each name ahead of the slash is the workload, and the part after it the
// implementation that runs it.
BENCHMARK(SequentialLayer<true>)->Name("sequential_64b/keel")->Unit(benchmark::kMillisecond);
BENCHMARK(SequentialLayer<false>)->Name("sequential_64b/platform_layer")->Unit(benchmark::kMillisecond);
BENCHMARK(SequentialStream)->Name("sequential_64b/ifstream")->Unit(benchmark::kMillisecond);
BENCHMARK(SteppingLayer<true>)->Name("stepping_16b/keel")->Unit(benchmark::kMillisecond);
BENCHMARK(SteppingLayer<false>)->Name("stepping_16b/platform_layer")->Unit(benchmark::kMillisecond);
BENCHMARK(SteppingStream)->Name("stepping_16b/ifstream")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
