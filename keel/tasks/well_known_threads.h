// The well-known threads of the process (the main thread, the second and third named threads,
// two auxiliary thread objects and an auxiliary thread id) and the predicates that tell the
// caller which of them it runs on.
#pragma once

#include "keel/base/types.h"

namespace keel {

class ThreadObject;

// The identities are set by the code that starts those threads (the main thread by
// RecordMainThread, thread_id.h). An id of 0 means not known. Each value is read and written
// whole from any thread; nothing orders them with other memory.
void SetSecondNamedThreadId(uint32 id);
uint32 SecondNamedThreadId();
void SetThirdNamedThreadId(uint32 id);
uint32 ThirdNamedThreadId();
// An auxiliary slot holds a thread object (or null) and whether it is inactive.
void SetAuxThreadOne(ThreadObject* thread, bool inactive);
void SetAuxThreadTwo(ThreadObject* thread, bool inactive);
void SetAuxThreadThreeId(uint32 id);

// The caller is the second named thread.
bool IsInSecondNamedThread();
// The same, under the second name callers use.
bool IsInSecondNamedThreadForward();
// The third named thread is known and the caller is that thread.
bool IsInThirdNamedThread();
// While slot one holds an active object: the caller is that object's thread; otherwise: the
// caller is the main thread.
bool IsInAuxThreadOne();
// Slot one holds an object and it is active.
bool IsAuxThreadOneActive();
// True while slot two is empty or inactive; otherwise whether the caller is not the main
// thread.
bool IsOffMainThreadOrAuxTwoInactive();
// True while slot two is empty or inactive; otherwise whether the caller is that object's
// thread.
bool IsInAuxThreadTwoOrInactive();
// The auxiliary thread id is known and the caller has it.
bool IsInAuxThreadThree();
bool IsAuxThreadThreeKnown();
// Once the main thread is known, a caller other than the main thread is a checked error.
void CheckOnMainThread();

}  // namespace keel
