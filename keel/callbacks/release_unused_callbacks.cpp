/*
 * Keeps one list of release callbacks for the process, and installs the function that broadcasts
 * it when the list is first asked for.
 */
#include "keel/callbacks/release_unused_callbacks.h"

#include "keel/memory/memory_front_end.h"

namespace keel {
namespace {

void BroadcastReleaseUnused() { ReleaseUnusedCallbacks().Broadcast(); }

}  // namespace

CallbackList<void()>& ReleaseUnusedCallbacks() {
  static CallbackList<void()>* list = [] {
    auto* made = new CallbackList<void()>();
    SetReleaseUnusedBroadcast(&BroadcastReleaseUnused);
    return made;
  }();
  return *list;
}

}  // namespace keel
