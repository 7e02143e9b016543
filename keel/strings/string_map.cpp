/*
 * Walks a map's slots by id, skipping free ones, until the visitor declines or the slots run out.
 */
#include "keel/strings/string_map.h"

#include "keel/base/check.h"

namespace keel {

bool StringMapVisitAll(void* p, void* q, const StringMap& map, StringMapVisitor visitor) {
  const int32 startCount = map.Count();
  // The bound is read again each pass, so it follows a changing map.
  for (int32 id = 0; id < map.GetSlots().SlotCount(); ++id) {
    KEEL_ENSURE_MSG(map.Count() == startCount, "string map changed while it was visited");
    if (!map.IsValidId(id)) continue;
    const auto& element = map[id];
    if (!visitor(p, q, &element.key, &element.value)) return false;
  }
  return true;
}

}  // namespace keel
