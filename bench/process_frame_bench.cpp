// One frame of the main thread in a started process: with the runtime crash report kept, as a
// run starts by default, beside the same frame with the report off (-NoCrashInfoReport).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bench/ratio_report.h"
#include "keel/diagnostics/crashinfo/crash_info_report.h"
#include "keel/startup/sequence/process_startup.h"

namespace {

bool g_started = false;

void Frames(benchmark::State& state, bool report) {
  if (!g_started) {
    state.SkipWithError("the process did not start");
    return;
  }
  const int32_t kept = keel::GetRuntimeReportSwitch();
  keel::SetRuntimeReportSwitch(report ? 1 : 0);
  for (auto _ : state) keel::RunProcessFrame();
  keel::SetRuntimeReportSwitch(kept);
}

void FrameWithReport(benchmark::State& state) { Frames(state, true); }
void FrameWithoutReport(benchmark::State& state) { Frames(state, false); }
BENCHMARK(FrameWithReport)->Name("process_frame/keel")->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameWithoutReport)
    ->Name("process_frame/no_crash_info_report")
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// The process starts once, with its files in a scratch directory, and stops before the end.
int main(int argc, char** argv) {
  char pattern[] = "/tmp/keel-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  for (const char* name :
       {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    setenv(name, pattern, 1);
  }
  g_started = keel::StartProcess(u"-unattended");
  const int result = keel::bench::RunWithRatios(argc, argv);
  if (g_started) keel::StopProcess();
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return result;
}
