#include "apps/keel-host/host_steps.h"

#include <cstring>

#include "keel/diagnostics/log_channel_registry.h"
#include "keel/diagnostics/log_formatted.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/diagnostics/simple_file_log_device.h"
#include "keel/platform/debugger.h"
#include "keel/platform/performance_counter.h"
#include "keel/platform/stack_trace.h"
#include "keel/platform/thread_id.h"
#include "keel/platform/virtual_memory.h"
#include "keel/strings/text_conversion.h"

namespace keel_host {
namespace {

keel::LogChannel HostLog(u"Host", keel::kLogLevelLog, keel::kLogLevelVeryVerbose);

keel::SimpleFileLogDevice* g_logFile = nullptr;

// The text after "-logfile=" when the argument starts with it (ignoring ASCII case), or null.
const char* ValueOfLogFileSwitch(const char* argument) {
  for (const char* name = "-logfile="; *name != 0; ++name, ++argument) {
    const bool upper = *argument >= 'A' && *argument <= 'Z';
    if ((upper ? char(*argument - 'A' + 'a') : *argument) != *name) return nullptr;
  }
  return argument;
}

// The value of the last "-LogFile=<path>" argument, or null.
const char* LogFileArgument(int argc, char** argv) {
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (const char* value = ValueOfLogFileSwitch(argv[i])) path = value;
  }
  return path;
}

}  // namespace

bool StartLogging(int argc, char** argv) {
  keel::LogChannelRegistry::Get()->ApplyStartupSettings();
  const char* path = LogFileArgument(argc, argv);
  if (path == nullptr) return true;
  char16_t name[keel::SimpleFileLogDevice::kFileNameUnits] = {};
  char16_t* end = name;
  keel::Utf8ToUtf16(&end, keel::SimpleFileLogDevice::kFileNameUnits - 1,
                    reinterpret_cast<const keel::uint8*>(path),
                    static_cast<keel::int32>(std::strlen(path)));
  *end = 0;
  auto* device = new keel::SimpleFileLogDevice(name, 0, 0, true);
  if (!device->OpenFile(false)) {
    delete device;
    KEEL_LOG(HostLog, keel::kLogLevelError, u"Cannot open the log file %hs.", path);
    return false;
  }
  g_logFile = device;
  keel::GetMainLogOutput().SetLogFileDevice(device);
  KEEL_LOG(HostLog, keel::kLogLevelLog, u"Log file: %hs", path);
  return true;
}

void StopLogging() {
  if (g_logFile == nullptr) return;
  keel::GetMainLogOutput().SetLogFileDevice(nullptr);
  delete g_logFile;
  g_logFile = nullptr;
}

void PrintPlatformFacts() {
  KEEL_LOG(HostLog, keel::kLogLevelLog, u"processors: %d", keel::ProcessorCount());
  KEEL_LOG(HostLog, keel::kLogLevelLog, u"page size: %llu bytes",
           static_cast<unsigned long long>(keel::VirtualCommitPageSize()));
  KEEL_LOG(HostLog, keel::kLogLevelLog, u"reserve granularity: %llu bytes",
           static_cast<unsigned long long>(keel::VirtualReserveGranularity()));
  KEEL_LOG(HostLog, keel::kLogLevelLog, u"counter frequency: %llu Hz",
           static_cast<unsigned long long>(keel::PerformanceCounterFrequency()));
  KEEL_LOG(HostLog, keel::kLogLevelLog, u"debugger attached: %s",
           keel::IsDebuggerPresent() ? u"yes" : u"no");
}

int Run(int argc, char** argv) {
  keel::InitTiming();
  keel::WarmUpStackCapture();
  if (!StartLogging(argc, argv)) return 1;
  PrintPlatformFacts();
  StopLogging();
  return 0;
}

}  // namespace keel_host
