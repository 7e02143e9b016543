// The library's log channels: static records defined once, with their default and compile-time
// levels. Log sites name them through KEEL_LOG.
#pragma once

#include "keel/base/log_channel.h"

namespace keel {

// Text-to-bytes conversions: decimal groups and hexadecimal pairs.
extern LogChannel StringConversionLog;
// Entries of the named string map set and removed (level 7 traces; default level 4).
extern LogChannel NamedStringMapLog;
// Platform hooks, the process state object, lock sets and command-line flag reads. Also met as
// PlatformChannel.
extern LogChannel PlatformLog;
// A settings object saved back into its configuration section.
extern LogChannel SettingsLog;
// The open-file registry, the write-budget file layer and its file command (default level 4).
// Also met as OpenTrackingChannel and FileBudgetChannel.
extern LogChannel FileOpenTrackingLog;
// Defaults that fail as unsupported. Also met as PlatformMiscChannel.
extern LogChannel UnsupportedOperationLog;
// Texts imported from their literal string form.
extern LogChannel TextImportLog;
// The easing and colour routines.
extern LogChannel MathUtilityLog;
// Changes of the error-output settings (not AssertionLog, the reports' stack text).
extern LogChannel DiagnosticsLog;
// Channels no component logs on yet (see log_channels.cpp).
extern LogChannel OtherLog06;
extern LogChannel OtherLog07;
extern LogChannel OtherLog08;
extern LogChannel OtherLog09;
extern LogChannel OtherLog10;
extern LogChannel OtherLog11;
extern LogChannel OtherLog12;
extern LogChannel OtherLog13;
extern LogChannel OtherLog14;
extern LogChannel OtherLog15;
extern LogChannel OtherLog16;
extern LogChannel OtherLog17;
extern LogChannel OtherLog18;
extern LogChannel OtherLog19;
extern LogChannel OtherLog20;
extern LogChannel OtherLog21;
extern LogChannel OtherLog22;
extern LogChannel OtherLog23;
extern LogChannel OtherLog24;
extern LogChannel OtherLog25;
extern LogChannel OtherLog26;
extern LogChannel OtherLog27;
extern LogChannel OtherLog28;
extern LogChannel OtherLog29;
extern LogChannel OtherLog30;
extern LogChannel OtherLog31;
extern LogChannel OtherLog32;
extern LogChannel OtherLog33;
extern LogChannel OtherLog34;
extern LogChannel OtherLog35;
extern LogChannel OtherLog36;
extern LogChannel OtherLog37;
extern LogChannel OtherLog38;
extern LogChannel OtherLog39;
extern LogChannel OtherLog40;
extern LogChannel OtherLog41;

// The allocators: out-of-memory reports, guard-value failures, timed operations.
extern LogChannel MemoryLog;
// General reports of the library that belong to no subsystem of their own, among them the
// fatal checks of dynamic values (a value asked for another kind's answer, a missing or
// mistyped field). Also met as GeneralChannel.
extern LogChannel GeneralLog;
// The report of the short-lived allocation tracker. Also met as ShortLivedReportChannel.
extern LogChannel AllocationTrackingLog;
// The file service: failed opens, reads and writes of its streams.
extern LogChannel FileLog;
// The call-logging file layer, and the choice of the read-buffering layer.
extern LogChannel FileCallLog;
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
