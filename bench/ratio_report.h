// A console reporter that also prints, after the run, how each Keel benchmark compares with
// its alternatives. Benchmarks are named "<case>/<implementation>"; the one named
// "<case>/keel" is the reference, and every sibling gets a line "<case>: keel is 1.8x <impl>"
// (above 1 means Keel is faster). Arguments ("<case>/<impl>/<n>") belong to the case, which is
// then "<case>/<n>". With --benchmark_repetitions the fastest repetition of each benchmark is
// compared.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace keel::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      // With repetitions the fastest one counts: it is the least disturbed by the machine.
      std::string name = run.run_name.str();
      // Benchmarks timed in real time (work on other threads), run on several threads or
      // with a minimum time or iteration count of their own carry suffixes saying so; the case
      // name says how many threads.
      for (bool stripped = true; stripped;) {
        stripped = false;
        const std::string::size_type slash = name.rfind('/');
        if (slash == std::string::npos) break;
        const std::string suffix = name.substr(slash + 1);
        if (suffix == "real_time" || IsRunSetting(suffix)) {
          name.resize(slash);
          stripped = true;
        }
      }
      MoveArgumentsIntoCase(name);
      AddTime(name, run.GetAdjustedRealTime());
    }
  }

  // A run timed elsewhere (as in a child process), under its plain name "<case>/<impl>".
  void AddTime(const std::string& name, double time) {
    auto found = times_.find(name);
    if (found == times_.end() || time < found->second) times_[name] = time;
  }

  void PrintRatios() const {
    std::printf("\nKeel against the alternatives (time of the alternative / time of Keel):\n");
    for (const auto& [name, keelTime] : times_) {
      const std::string::size_type slash = name.rfind('/');
      if (slash == std::string::npos || name.compare(slash + 1, std::string::npos, "keel") != 0) {
        continue;
      }
      const std::string prefix = name.substr(0, slash + 1);
      for (const auto& [other, otherTime] : times_) {
        if (other == name || other.compare(0, prefix.size(), prefix) != 0) continue;
        if (other.find('/', prefix.size()) != std::string::npos) continue;
        std::printf("  %-40s keel is %5.2fx %s\n", prefix.substr(0, slash).c_str(),
                    otherTime / keelTime, other.substr(prefix.size()).c_str());
      }
    }
  }

 private:
  // "threads:8", "min_time:1.000", "iterations:1": a setting and its number.
  static bool IsRunSetting(const std::string& suffix) {
    for (const char* setting : {"threads:", "min_time:", "iterations:", "repetitions:"}) {
      const std::string::size_type length = std::char_traits<char>::length(setting);
      if (suffix.size() > length && suffix.compare(0, length, setting) == 0 &&
          suffix.find_first_not_of("0123456789.", length) == std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // "<case>/<impl>/<n>/<m>" becomes "<case>/<n>/<m>/<impl>", so that the implementations of
  // one argument are compared.
  static void MoveArgumentsIntoCase(std::string& name) {
    std::string::size_type end = name.size();
    while (end > 0) {
      const std::string::size_type slash = name.rfind('/', end - 1);
      if (slash == std::string::npos || slash + 1 == end ||
          name.find_first_not_of("0123456789", slash + 1) < end) {
        break;
      }
      end = slash;
    }
    if (end == name.size()) return;
    const std::string::size_type implSlash = name.rfind('/', end - 1);
    if (implSlash == std::string::npos) return;
    name = name.substr(0, implSlash) + name.substr(end) + name.substr(implSlash, end - implSlash);
  }

  std::map<std::string, double> times_;
};

// The main of a benchmark program that reports ratios.
inline int RunWithRatios(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace keel::bench
