// Facts about how this run was started that are decided once from the command line and the
// installation: whether it is a distributed application or framework, whether tasks may be
// queued, and the two mode flags; and the run's state changes.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"

namespace keel {

// True when the marker file keel/distribution/application_dist.txt exists beside the
// executable, unless -NotApplicationDistribution is given; without the file only with
// -ApplicationDistribution. Decided at the first call of each run (PerRunValue).
bool IsApplicationDistribution();
// True when keel/distribution/framework.txt exists or the application is a distribution,
// unless -NotFrameworkDistribution is given; otherwise only with -FrameworkDistribution.
// Decided at the first call of each run.
bool IsFrameworkDistribution();
// False when background threads cannot be used (CanUseBackgroundThreads), unless
// -ForceTaskQueueing is given. Each part is decided at the first call of each run.
bool IsTaskQueueingEnabled();

// Two process-wide mode flags, 0 until set. A change is logged at level 6 on OtherLog01.
uint8 ModeFlagA();
uint8 ModeFlagB();
void SetModeFlagA(uint8 value);
void SetModeFlagB(uint8 value);
// Broadcast after a mode flag took another value, on the thread that set it.
CallbackList<void()>& ModeFlagChangedCallbacks();

// The run's state as the start-up sequence moves it: not stopping once the run is up, stopping
// once its end has begun. Each change is broadcast on the thread that makes it.
CallbackList<void(bool)>& RunStoppingCallbacks();
void NotifyRunStopping(bool stopping);

}  // namespace keel
