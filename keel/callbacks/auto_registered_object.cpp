/*
 * Keeps a plain array of pointers that each object enters in its constructor and leaves in its
 * destructor, both after checking that it does not lie in the array's own memory, which the array
 * may move or reuse.
 */
#include "keel/callbacks/auto_registered_object.h"

#include <functional>

#include "keel/base/check.h"
#include "keel/containers/growable_array.h"

namespace keel {
namespace {

// Built on first use, so objects constructed during static initialisation find it ready. It is
// complete before the first object's constructor ends, so it also outlives static objects.
GrowableArray<AutoRegisteredObject*>& Registry() {
  static GrowableArray<AutoRegisteredObject*> registry;
  return registry;
}

// Covers the whole capacity, spare slots included. std::less orders unrelated pointers, which a
// bare < does not guarantee.
bool LiesInside(const void* object, const GrowableArray<AutoRegisteredObject*>& registry) {
  const std::less<const void*> less;
  const void* begin = registry.Data();
  const void* end = registry.Data() + registry.Capacity();
  return !less(object, begin) && less(object, end);
}

}  // namespace

AutoRegisteredObject::AutoRegisteredObject() {
  GrowableArray<AutoRegisteredObject*>& registry = Registry();
  KEEL_CHECK_MSG(!LiesInside(this, registry), "an object registered inside its own registry");
  registry.Add(this);
}

AutoRegisteredObject::~AutoRegisteredObject() {
  GrowableArray<AutoRegisteredObject*>& registry = Registry();
  KEEL_CHECK_MSG(!LiesInside(this, registry), "an object unregistered inside its own registry");
  // Closes the gap in one pass that keeps the order: with a, b, c listed and b leaving, c moves to
  // slot 1 and kept ends at 2.
  int32 kept = 0;
  for (int32 i = 0; i < registry.Count(); ++i) {
    if (registry[i] != this) registry[kept++] = registry[i];
  }
  const int32 removed = registry.Count() - kept;
  KEEL_CHECKF(removed == 1, "an object listed %d times leaves the registry", removed);
  registry.SetCount(kept);
}

int32 AutoRegisteredObject::RegisteredCount() { return Registry().Count(); }

AutoRegisteredObject* AutoRegisteredObject::RegisteredAt(int32 index) {
  return Registry()[index];
}

}  // namespace keel
