// The library's log channels: static records defined once, with their default and compile-time
// levels. Log sites name them through KEEL_LOG.
#pragma once

#include "keel/base/log_channel.h"

namespace keel {

// The allocators: out-of-memory reports, guard-value failures, timed operations.
extern LogChannel MemoryLog;
// General reports of the library that belong to no subsystem of their own. Also met as
// GeneralChannel.
extern LogChannel GeneralLog;
// The report of the short-lived allocation tracker. Also met as ShortLivedReportChannel.
extern LogChannel AllocationTrackingLog;
// The file service: failed opens, reads and writes of its streams.
extern LogChannel FileLog;
// The call-logging file layer, and the choice of the read-buffering layer.
extern LogChannel FileCallLog;
// The write-budget file layer: refused writes, files recorded and forgotten, rescans.
extern LogChannel FileBudgetLog;
// The log system itself: faults in the registration of channels.
extern LogChannel LogSystemChannel;
// The lock-free link pool, its lists and the task queues: counter wraps, the end of the pool.
extern LogChannel LockFreeLog;
// Serialization (bad string lengths and names in streams), date-time values, the hang monitor.
extern LogChannel SystemLog;
// Serial streams over byte arrays.
extern LogChannel MemoryStreamLog;
// Check and ensure reports with their stack text. Also met as DiagnosticsChannel.
extern LogChannel AssertionLog;
// Start-up services: the command line store and the start-up build log. Also met as
// StartupChannel.
extern LogChannel InitLog;
// The task scheduler and the thread objects beneath it. Also met as TaskChannel.
extern LogChannel TaskSchedulerLog;
// The console registry: duplicate registrations, refused sets. Also met as ConsoleLogChannel.
extern LogChannel ConsoleVariableLog;
// Console command handlers. Also met as ConsoleChannel and TaskConsoleChannel.
extern LogChannel ConsoleCommandLog;
// Configuration files: files read and written, misnamed sections. Also met as ConfigLogChannel.
extern LogChannel ConfigLog;
// Container files: reads, mounting, writing and the finishing of chunk reads. Also met as
// AsyncReadChannel.
extern LogChannel ContainerIoLog;
// The compression facade: failed compressions and uncompressions, missing format modules.
extern LogChannel CompressionLog;
// The block cache of file reads and its cached file readers.
extern LogChannel BlockCacheLog;
// The setters of the two mode flags.
extern LogChannel OtherLog01;
// Geometry (degenerate triangles and tetrahedra), matrix text and the numeric expression
// reader. Also met as MathLogChannel.
extern LogChannel MathLog;
// NaN and infinity reports of the math conversions and the transform checks. Also met as
// TransformLogChannel.
extern LogChannel MathDiagnosticsLog;
// The dump of the named colour registry. Also met as NamedColorLogChannel.
extern LogChannel NamedColorLog;
// Crash information: property changes (level 7) and the usage sampling reports. Also met as
// CrashPropertiesChannel and as the sampling channel.
extern LogChannel CrashInfoLog;
// Refusals of operations a class does not support. Also met as CoreLogChannel.
extern LogChannel OtherLog02;
// Dynamic values: a value asked for another kind's answer, a missing or mistyped field.
extern LogChannel OtherLog03;
// The self-test runner: unknown tests, exclusions, slow runs and the run summary.
extern LogChannel SelfTestLog;
// The localization service: display strings registered and changed. Also met as
// LocalizationLogChannel.
extern LogChannel LocalizationLog;
// Loading into the localization service: string tables and their files, missing table keys.
// Also met as StringTableChannel.
extern LogChannel LocalizationLoadLog;
// Format patterns: named references met in ordered patterns.
extern LogChannel FormatPatternLogChannel;
// The two localization resource file formats and conflicts between their entries. Also met as
// LocalizationResourceChannel.
extern LogChannel LocalizationResourceLog;
// Character runs of localization resource files (level 7). Also met as
// TextKeySerializationChannel.
extern LogChannel LocalizationStreamLog;

}  // namespace keel
