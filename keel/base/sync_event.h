// SyncEvent: the platform's synchronisation event, auto-reset (a trigger releases one wait) or
// manual-reset (it stays signalled until reset), and the factory that makes one.
#pragma once

#include "keel/base/types.h"

namespace keel {

class SyncEvent {
 public:
  // The wait time that never runs out.
  static constexpr uint32 kWaitForever = 0xFFFFFFFFu;

  virtual ~SyncEvent() = default;

  virtual bool IsManualReset() const = 0;
  // Signals the event: a manual-reset event releases every wait until it is reset; an
  // auto-reset event releases one wait (a later one when nobody waits now) and resets itself.
  virtual void Trigger() = 0;
  virtual void Reset() = 0;
  // True when the event was signalled within the time (0 only tests it).
  virtual bool Wait(uint32 milliseconds = kWaitForever) = 0;

  // For callers that hold the event behind one more pointer.
  static void TriggerThroughPointer(SyncEvent* const* event) { (*event)->Trigger(); }
  static void WaitThroughPointer(SyncEvent* const* event) { (*event)->Wait(kWaitForever); }

 protected:
  SyncEvent() = default;
  SyncEvent(const SyncEvent&) = delete;
  SyncEvent& operator=(const SyncEvent&) = delete;
};

// A new unsignalled event of the given kind; delete it when done. Most callers take pooled
// events from SyncEventPool instead, since making one costs more than reusing one.
SyncEvent* CreateSyncEvent(bool manualReset);

}  // namespace keel
