// The process-wide decisions the platform layer makes once (or once per run) and answers many
// times: whether threads may be used, how many worker threads a pool may start, small settings.
#pragma once

#include "keel/base/types.h"

namespace keel {

// True while the command line is not set; the first call after it is set decides for the rest
// of the process: false when the command line carries -nothreading.
bool IsMultithreadingEnabled();
// True while the self-test registry runs tests, and when the command line carries -unattended
// (decided at the first call of each run once its command line is set, see PerRunValue; false
// before the command line is set).
bool IsNonInteractiveRun();
// The self-test registry marks its runs: between the two calls the run is non-interactive.
// They nest.
void BeginNonInteractiveTestRun();
void EndNonInteractiveTestRun();
// Whether the command line carries -nobackgroundthreads or -nothreadpool, decided like
// IsNonInteractiveRun, once per run.
bool HasEitherOfTwoSwitches();
// False when HasEitherOfTwoSwitches, when the machine has fewer than 2 processors, or when
// multithreading is off.
bool CanUseBackgroundThreads();

// min(ProcessorCount() - 1, the configured maximum), and at least 1.
int32 WorkerThreadLimit();
// The configured maximum behind WorkerThreadLimit; 26 (the task scheduler's 30 threads less
// its named ones) until set.
void SetWorkerThreadMaximum(int32 maximum);
int32 WorkerThreadMaximum();
// The thread count a platform without its own figure assumes.
constexpr int32 DefaultPlatformThreadCount() { return 4; }

// The probability (0 to 1) that a sampled event fires: 1 until loaded; loading takes the
// percentage of "SamplePercent" in the main settings file's [Core.System] section when it has
// one, else of -samplepercent=<value> when the command line carries one, and caps the result
// at 1. Returns the probability.
float LoadSampleProbability();
// Loads the probability at the first call; then draws a 15-bit random number r and answers
// probability > r / 32768.
bool RandomSampleHit();

// A 32-bit setting that may be unset. Readers on any thread see either no value or a whole one.
struct OptionalSetting {
  uint32 value;
  bool isSet;
};
// Stores value and returns the previous word: the value in the low half, bit 32 when set.
uint64 SetOptionalSetting(int32 value);
OptionalSetting GetOptionalSetting();

// A plain process-wide 32-bit setting, 0 until set.
void SetPlainSetting(int32 value);
int32 GetPlainSetting();

// Logs text as an error on the platform channel, unless a debugger is attached (and errors
// are not asked for under it), the command line carries -nologerrors, or error reports are
// handed on (SetErrorReportHandOff): then only an unattended run with -errorreportcount=<n>
// (n not 0) and -reporterrors logs a fixed error line.
void LogErrorUnlessSuppressed(const char16* text);
void SetErrorsUnderDebugger(bool log);
void SetErrorReportHandOff(bool handOff);

// Reads "ConfiguredFlag" of the main settings file's [Core.System] section into the configured
// flag; false when it is not there (the flag keeps its value). The configuration must be
// loaded (a checked error otherwise).
bool ReadFlagSetting();
bool ConfiguredFlag();

// The process's report mode (0 none, 1 or 2) and the test of an object's mode against it: an
// object of mode 2 is allowed only in report mode 2, any other in report modes 1 and 2.
void SetReportMode(int32 mode);
int32 ReportMode();
bool ModeAllows(int32 objectMode);

// The number in a name of the form "instance<digits><more>", the prefix compared ignoring
// case; -1 when the prefix, the digits or the text after them is missing.
int32 ParseNumberAfterPrefix(const char16* source);

}  // namespace keel
