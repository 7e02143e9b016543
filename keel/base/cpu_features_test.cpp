/*
 * Compares the detected features with the flags line of /proc/cpuinfo, as a second opinion on the
 * same processor.
 */
#include "keel/base/cpu_features.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace keel {
namespace {

// The flags the kernel lists for the first processor, each between blanks.
std::string KernelCpuFlags() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("flags", 0) == 0) return " " + line.substr(line.find(':') + 1) + " ";
  }
  return std::string();
}

TEST(CpuFeaturesTest, AgreeWithTheFlagsTheKernelLists) {
  const std::string flags = KernelCpuFlags();
  // An unreadable file or one without a flags line gives an empty string, and there is nothing to
  // compare.
  if (flags.empty()) GTEST_SKIP() << "no processor flags in /proc/cpuinfo";
  const CpuFeatures& features = GetCpuFeatures();
  struct Case {
    const char* flag;
    bool detected;
  };
  for (const Case& c : {Case{"ssse3", features.ssse3}, Case{"sse4_1", features.sse41},
                        Case{"aes", features.aes}, Case{"sha_ni", features.sha},
                        Case{"cx16", features.compareExchange128}}) {
    // Searching with a blank on each side keeps aes from matching inside a longer flag such as
    // vaes.
    EXPECT_EQ(flags.find(std::string(" ") + c.flag + " ") != std::string::npos, c.detected)
        << c.flag;
  }
}

}  // namespace
}  // namespace keel
