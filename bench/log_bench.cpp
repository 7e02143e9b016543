// Logging beside spdlog: a disabled log site against a bare byte compare and spdlog's disabled
// path, an enabled message to a null device, and 8 threads writing through the file writers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "keel/base/log_formatted.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/files/simple_file_log_device.h"

#if defined(KEEL_BENCH_HAVE_SPDLOG)
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace {

keel::LogChannel g_channel(u"Bench", keel::kLogLevelLog, keel::kLogLevelVeryVerbose);
// The same test a log site makes, on a plain byte.
unsigned char g_bareLevel = keel::kLogLevelLog;

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 1000000;

// Sends the main log to the null device while it lives.
struct MainLogToNullDevice {
  MainLogToNullDevice()
      : previous(keel::GetMainLogOutput().SetLogFileDevice(&keel::GetBasicLogDevice())) {}
  ~MainLogToNullDevice() { keel::GetMainLogOutput().SetLogFileDevice(previous); }
  keel::LogDevice* previous;
};

std::string TempLogPath(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

// Runs writeLines(thread) on kThreads threads and waits for them.
template <typename WriteLines>
void RunWriterThreads(WriteLines writeLines) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(writeLines, t);
  for (std::thread& thread : threads) thread.join();
}

int64_t CountLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  int64_t lines = 0;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i) lines += buffer[i] == '\n';
  }
  return lines;
}

void ReportLinesAndRemove(benchmark::State& state, const std::string& path) {
  state.counters["lost_lines"] =
      static_cast<double>(int64_t{kThreads} * kLinesPerThread - CountLines(path));
  state.SetItemsProcessed(state.iterations() * kThreads * kLinesPerThread);
  std::filesystem::remove(path);
}

void BM_DisabledSite_Keel(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    benchmark::ClobberMemory();
    KEEL_LOG(g_channel, keel::kLogLevelVerbose, u"value %d", ++value);
  }
}
BENCHMARK(BM_DisabledSite_Keel);

void BM_DisabledSite_BareByteCompare(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    benchmark::ClobberMemory();
    if (__builtin_expect(g_bareLevel >= keel::kLogLevelVerbose, 0)) {
      benchmark::DoNotOptimize(++value);
    }
  }
}
BENCHMARK(BM_DisabledSite_BareByteCompare);

// Three arguments, 80 units once formatted.
#define KEEL_BENCH_MESSAGE \
  u"Processed %d items from queue %s in %d ms; all of them were within limits."
#define SPDLOG_BENCH_MESSAGE \
  "Processed {} items from queue {} in {} ms; all of them were within limits."

void BM_EnabledToNullDevice_Keel(benchmark::State& state) {
  MainLogToNullDevice null;
  int value = 0;
  for (auto _ : state) {
    KEEL_LOG(g_channel, keel::kLogLevelLog, KEEL_BENCH_MESSAGE, ++value, u"render", 125);
  }
}
BENCHMARK(BM_EnabledToNullDevice_Keel);

// The whole path of 8 threads x 1M lines into a file, until the last line is in it.
void BM_EightThreadsToFile_Keel(benchmark::State& state) {
  const std::string path = TempLogPath("keel_log_bench_keel.log");
  for (auto _ : state) {
    std::filesystem::remove(path);
    const std::u16string name(path.begin(), path.end());
    auto* device = new keel::SimpleFileLogDevice(name.c_str(), 0, 0, true);
    device->omitClosingLine = 1;
    device->OpenFile(false);
    keel::LogDevice* previous = keel::GetMainLogOutput().SetLogFileDevice(device);
    RunWriterThreads([](int t) {
      for (int i = 0; i < kLinesPerThread; ++i) {
        KEEL_LOG(g_channel, keel::kLogLevelLog, KEEL_BENCH_MESSAGE, i, u"render", t);
      }
    });
    keel::GetMainLogOutput().SetLogFileDevice(previous);
    delete device;
  }
  ReportLinesAndRemove(state, path);
}
BENCHMARK(BM_EightThreadsToFile_Keel)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#if defined(KEEL_BENCH_HAVE_SPDLOG)

void BM_DisabledSite_Spdlog(benchmark::State& state) {
  auto logger = std::make_shared<spdlog::logger>(
      "bench", std::make_shared<spdlog::sinks::null_sink_mt>());
  logger->set_level(spdlog::level::info);
  int value = 0;
  for (auto _ : state) {
    benchmark::ClobberMemory();
    logger->debug("value {}", ++value);
  }
}
BENCHMARK(BM_DisabledSite_Spdlog);

void BM_EnabledToNullDevice_Spdlog(benchmark::State& state) {
  auto logger = std::make_shared<spdlog::logger>(
      "bench", std::make_shared<spdlog::sinks::null_sink_mt>());
  logger->set_level(spdlog::level::info);
  int value = 0;
  for (auto _ : state) logger->info(SPDLOG_BENCH_MESSAGE, ++value, "render", 125);
}
BENCHMARK(BM_EnabledToNullDevice_Spdlog);

void BM_EightThreadsToFile_Spdlog(benchmark::State& state) {
  const std::string path = TempLogPath("keel_log_bench_spdlog.log");
  for (auto _ : state) {
    std::filesystem::remove(path);
    spdlog::init_thread_pool(8192, 1);
    // Blocking when the queue is full (the default), so that no line is dropped; the same line
    // form as Keel's file device.
    auto logger =
        spdlog::create_async<spdlog::sinks::basic_file_sink_mt>("bench_async", path, true);
    logger->set_pattern("%n: %v");
    RunWriterThreads([&logger](int t) {
      for (int i = 0; i < kLinesPerThread; ++i) logger->info(SPDLOG_BENCH_MESSAGE, i, "render", t);
    });
    logger.reset();
    spdlog::shutdown();
  }
  ReportLinesAndRemove(state, path);
}
BENCHMARK(BM_EightThreadsToFile_Spdlog)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#endif

}  // namespace
