/*
 * Answers how this run was started by combining marker files, command line switches and the
 * platform's thread support, and keeps each answer in a per-run value. The Decide functions work
 * from their arguments alone and cache nothing; the Is functions feed them the real base directory
 * and command line through DecideInRun. Separate from these are two mode flags that can change at
 * any time and the callback lists that announce such changes and the stopping of the run.
 */
#include "keel/diagnostics/run_modes.h"

#include <atomic>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/diagnostics/internal/run_mode_decisions.h"
#include "keel/platform/base_directory.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/per_run_value.h"
#include "keel/platform/run_time_switches.h"

namespace keel {
namespace {

constexpr const char16* kApplicationMarker = u"keel/distribution/application_dist.txt";
constexpr const char16* kFrameworkMarker = u"keel/distribution/framework.txt";
constexpr const char16* kNotApplicationSwitch = u"NotApplicationDistribution";
constexpr const char16* kApplicationSwitch = u"ApplicationDistribution";
constexpr const char16* kNotFrameworkSwitch = u"NotFrameworkDistribution";
constexpr const char16* kFrameworkSwitch = u"FrameworkDistribution";
constexpr const char16* kForceTaskQueueingSwitch = u"ForceTaskQueueing";

// Decided once per run. Two first calls may both decide; they decide the same.
PerRunValue g_applicationDistribution;
PerRunValue g_frameworkDistribution;
PerRunValue g_withoutBackgroundThreads;
PerRunValue g_taskQueueingForced;
// Written only by SetModeFlag. Access is relaxed, so reading a flag gives its value but orders no
// other data between threads.
std::atomic<uint8> g_modeFlagA{0};
std::atomic<uint8> g_modeFlagB{0};

// The two parts are joined as they stand, so the base directory has to end in a separator.
bool MarkerExists(const WideString& baseDirectory, const char16* marker) {
  WideString path(baseDirectory);
  path.AppendUnits(marker, static_cast<int32>(std::char_traits<char16>::length(marker)));
  return RegularFileExists(path.Chars());
}

// The marker decides, and a switch turns the answer round.
bool DecideByMarker(bool markerFound, const char16* commandLine, const char16* notSwitch,
                    const char16* yesSwitch) {
  // Only one switch is looked at in each case. With the marker present the yes switch has no
  // effect, and without it the not switch has none.
  return markerFound ? !CommandLineHasSwitch(commandLine, notSwitch)
                     : CommandLineHasSwitch(commandLine, yesSwitch);
}

// The run's answer of decide(), taken at the run's first call (a call before the first start
// decides until that start).
template <class Decide>
bool DecideInRun(PerRunValue& cached, Decide decide) {
  return cached.Get([&decide](uint32* yes) {
    *yes = decide() ? 1 : 0;
    return true;
  }) != 0;
}

// The store comes before the broadcast, so a callback that reads the flag finds the new value.
// Going from 0 to 2 logs, stores and broadcasts; setting 2 again does neither of the visible
// steps.
void SetModeFlag(std::atomic<uint8>& flag, uint8 value, const char16* format) {
  const bool changed = flag.load(std::memory_order_relaxed) != value;
  if (OtherLog01.level >= kLogLevelVerbose && changed) {
    LogFormatted(nullptr, 0, &OtherLog01.name, kLogLevelVerbose, format, value);
  }
  flag.store(value, std::memory_order_relaxed);
  if (changed) ModeFlagChangedCallbacks().Broadcast();
}

}  // namespace

bool DecideApplicationDistribution(const WideString& baseDirectory, const char16* commandLine) {
  return DecideByMarker(MarkerExists(baseDirectory, kApplicationMarker), commandLine,
                        kNotApplicationSwitch, kApplicationSwitch);
}

bool DecideFrameworkDistribution(const WideString& baseDirectory, const char16* commandLine,
                                 bool applicationDistribution) {
  // An application distribution counts as if the framework marker were there, and the file is then
  // not looked for. The not switch can still turn the answer to false.
  return DecideByMarker(applicationDistribution || MarkerExists(baseDirectory, kFrameworkMarker),
                        commandLine, kNotFrameworkSwitch, kFrameworkSwitch);
}

bool IsApplicationDistribution() {
  return DecideInRun(g_applicationDistribution, [] {
    return DecideApplicationDistribution(GetBaseDirectory(), CurrentCommandLine());
  });
}

bool IsFrameworkDistribution() {
  return DecideInRun(g_frameworkDistribution, [] {
    // This may itself be the run's first application decision; it has its own cached value, apart
    // from the one being filled here.
    const bool application = IsApplicationDistribution();
    return DecideFrameworkDistribution(GetBaseDirectory(), CurrentCommandLine(), application);
  });
}

bool IsTaskQueueingEnabled() {
  const bool withoutBackgroundThreads =
      DecideInRun(g_withoutBackgroundThreads, [] { return !CanUseBackgroundThreads(); });
  const bool forced = DecideInRun(g_taskQueueingForced, [] {
    return CommandLineHasSwitch(CurrentCommandLine(), kForceTaskQueueingSwitch);
  });
  // The switch matters only when background threads cannot be used: the answer is false just for
  // that case without the switch. Both parts were fetched above, so both are decided at the first
  // call.
  return !withoutBackgroundThreads || forced;
}

uint8 ModeFlagA() { return g_modeFlagA.load(std::memory_order_relaxed); }
uint8 ModeFlagB() { return g_modeFlagB.load(std::memory_order_relaxed); }

void SetModeFlagA(uint8 value) { SetModeFlag(g_modeFlagA, value, u"Mode flag A is now %d."); }
void SetModeFlagB(uint8 value) { SetModeFlag(g_modeFlagB, value, u"Mode flag B is now %d."); }

CallbackList<void()>& ModeFlagChangedCallbacks() {
  // Created at the first call and never deleted, so code that runs during exit can still use the
  // list.
  static auto* list = new CallbackList<void()>();
  return *list;
}

CallbackList<void(bool)>& RunStoppingCallbacks() {
  static auto* list = new CallbackList<void(bool)>();
  return *list;
}

void NotifyRunStopping(bool stopping) { RunStoppingCallbacks().Broadcast(stopping); }

}  // namespace keel
