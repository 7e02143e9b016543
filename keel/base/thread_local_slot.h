// Thread-local slots: a process-wide slot number under which each thread keeps one pointer.
// Slot numbers start at 1 (0 can mean "not set up" to callers); kNoThreadLocalSlot is none.
#pragma once

#include "keel/base/types.h"

namespace keel {

inline constexpr uint32 kNoThreadLocalSlot = 0xFFFFFFFFu;

// Called on a thread's exit with the thread's non-null value of the slot.
using ThreadLocalDestructor = void (*)(void* value);

// Returns kNoThreadLocalSlot when the process has run out of slots.
uint32 AllocThreadLocalSlot(ThreadLocalDestructor destructor = nullptr);
void FreeThreadLocalSlot(uint32 slot);
void* GetThreadLocalValue(uint32 slot);
void SetThreadLocalValue(uint32 slot, void* value);

}  // namespace keel
