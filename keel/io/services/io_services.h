// The process's I/O services as a whole: their start and stop, and the I/O status object
// behind the io.* console commands.
#pragma once

#include "keel/diagnostics/log_device.h"
#include "keel/io/containers/operation_status.h"

namespace keel {

// Creates the process-wide read-request dispatcher and starts it. The thread pool and the
// task scheduler come first.
OperationStatus StartIoServices();
// The exit twin: the dispatcher's threads are joined (requests still submitted or reading
// complete with 6), then the block cache is drained and freed. Every cached file reader must
// be gone. Calling it again, or without a start, does nothing.
void ShutdownIoServices();

// The I/O status: what the io.Mounts, io.Stats, io.CacheStats, io.Trim and io.Settings
// commands show or do. Made on first use.
class ServiceObject {
 public:
  static ServiceObject& Get();

  void Mounts(LogDevice& output);
  void Stats(LogDevice& output);
  void CacheStats(LogDevice& output);
  // Gives memory nobody uses back, the idle request nodes among it.
  void Trim(LogDevice& output);
  void Settings(LogDevice& output);
};

}  // namespace keel
