// The file service's buffered reader and writer beside plain read(2) and write(2) loops:
// a 64 MiB file read in 4 KiB and 1 MiB requests, and written in the same pieces (the writer
// saves through a temporary file, stores it and renames it; the plain loop stores its file
// too, so both keep the same promise).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/files/file_service.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/strings/serial_stream.h"

namespace {

using namespace keel;

// A multiple of both request sizes, giving 16,384 requests of 4 KiB or 64 of 1 MiB, so no loop
// ends in a partial request.
constexpr int64 kFileBytes = int64{64} << 20;

// A directory of its own for the run, with the file to read in it.
class BenchFiles {
 public:
  // Writes one 1 MiB block 64 times, so the file never has to be held in memory whole. The scratch
  // directory is a member and already exists when this body asks for a path in it.
  BenchFiles() {
    std::vector<char> bytes(1 << 20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
    const int descriptor = open(ReadPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    for (int64 written = 0; written < kFileBytes; written += int64{1} << 20) {
      // A short write counts as failure too. There is no benchmark state to report to here, so the
      // process stops before anything could be measured on an incomplete file.
      if (write(descriptor, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        abort();
      }
    }
    close(descriptor);
  }
  std::string ReadPath() const { return scratch_.Path("read.bin"); }
  std::string WritePath() const { return scratch_.Path("write.bin"); }
  // Widens byte by byte without decoding, which holds for ASCII paths only.
  static std::u16string Wide(const std::string& path) {
    return std::u16string(path.begin(), path.end());
  }

 private:
  ScratchDirectory scratch_;
};

// The first caller creates the directory and the 64 MiB file, ahead of its timed loop; later
// benchmarks reuse them.
BenchFiles& Files() {
  static BenchFiles files;
  return files;
}

template <int64 kRequest>
void ReadKeel(benchmark::State& state) {
  const std::u16string path = BenchFiles::Wide(Files().ReadPath());
  constexpr int64 request = kRequest;
  std::vector<char> buffer(static_cast<size_t>(request));
  for (auto _ : state) {
    SerialStream* reader = FileService::Get()->OpenReader(path.c_str(), 0);
    // No result is looked at per request; a failure on the way is learned from Close below.
    for (int64 at = 0; at < kFileBytes; at += request) reader->Serialize(buffer.data(), request);
    // Has to come before the delete, as its result is the only report of a failed read that this
    // loop checks.
    if (!reader->Close()) state.SkipWithError("read failed");
    delete reader;
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

template <int64 kRequest>
void ReadPlain(benchmark::State& state) {
  const std::string path = Files().ReadPath();
  constexpr int64 request = kRequest;
  std::vector<char> buffer(static_cast<size_t>(request));
  for (auto _ : state) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    for (int64 at = 0; at < kFileBytes; at += request) {
      // Anything but a full request is an error here: -1, the end of the file or a short read.
      // Accepting a short one would leave the loop's offset ahead of the real position.
      if (read(descriptor, buffer.data(), static_cast<size_t>(request)) != request) {
        state.SkipWithError("read failed");
      }
    }
    close(descriptor);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

template <int64 kRequest>
void WriteKeel(benchmark::State& state) {
  const std::u16string path = BenchFiles::Wide(Files().WritePath());
  constexpr int64 request = kRequest;
  std::vector<char> buffer(static_cast<size_t>(request), 'w');
  for (auto _ : state) {
    SerialStream* writer = FileService::Get()->OpenWriter(path.c_str(), 0);
    // The same call that fills the buffer from a reader stores it through a writer; the stream
    // decides the direction.
    for (int64 at = 0; at < kFileBytes; at += request) writer->Serialize(buffer.data(), request);
    // Closing belongs to the timed work, so the cost of completing the save is in the figure and
    // not just that of handing over the bytes.
    if (!writer->Close()) state.SkipWithError("write failed");
    delete writer;
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

template <int64 kRequest>
void WritePlain(benchmark::State& state) {
  const std::string path = Files().WritePath();
  constexpr int64 request = kRequest;
  std::vector<char> buffer(static_cast<size_t>(request), 'w');
  for (auto _ : state) {
    // Truncating makes every iteration write the file from empty, at the same path.
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    for (int64 at = 0; at < kFileBytes; at += request) {
      if (write(descriptor, buffer.data(), static_cast<size_t>(request)) != request) {
        state.SkipWithError("write failed");
      }
    }
    // Inside the timed loop on purpose: without it the figure would mostly show copying into the
    // page cache, while the writer it is compared with also stores its file.
    fsync(descriptor);
    close(descriptor);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

// Each request size is its own template instance, and both implementations are registered for it
// under the same workload name.
BENCHMARK(ReadKeel<4096>)->Name("read_64m_in_4k/keel")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPlain<4096>)->Name("read_64m_in_4k/read")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadKeel<1 << 20>)->Name("read_64m_in_1m/keel")->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPlain<1 << 20>)->Name("read_64m_in_1m/read")->Unit(benchmark::kMillisecond);
BENCHMARK(WriteKeel<4096>)->Name("write_64m_in_4k/keel")->Unit(benchmark::kMillisecond);
BENCHMARK(WritePlain<4096>)->Name("write_64m_in_4k/write")->Unit(benchmark::kMillisecond);
BENCHMARK(WriteKeel<1 << 20>)->Name("write_64m_in_1m/keel")->Unit(benchmark::kMillisecond);
BENCHMARK(WritePlain<1 << 20>)->Name("write_64m_in_1m/write")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
