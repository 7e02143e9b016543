#include "keel/selfcheck/core/tracked_test_value.h"

#include <cstring>

#include "keel/base/check.h"

namespace keel {

TrackedValueRegistry& GetTrackedValueRegistry() {
  static TrackedValueRegistry registry;
  return registry;
}

TrackedTestValue::TrackedTestValue(const char16* text, int32 number) : text_(text), number_(number) {
  RegisterNewId();
}

TrackedTestValue::TrackedTestValue(const TrackedTestValue& other)
    : text_(other.text_), number_(other.number_) {
  RegisterNewId();
}

TrackedTestValue::TrackedTestValue(TrackedTestValue&& other) noexcept
    : text_(other.text_), number_(other.number_) {
  other.text_ = nullptr;
  other.number_ = 0;
  RegisterNewId();
}

void TrackedTestValue::RegisterNewId() {
  TrackedValueRegistry& registry = GetTrackedValueRegistry();
  KEEL_CHECK_MSG(registry.LiveCount() < TrackedValueRegistry::kMaxLiveIds,
                 "too many tracked test values are alive: elements leaked");
  id_ = registry.nextId++;
  *registry.end++ = id_;
}

TrackedTestValue::~TrackedTestValue() {
  TrackedValueRegistry& registry = GetTrackedValueRegistry();
  int32* found = registry.ids;
  while (found != registry.end && *found != id_) ++found;
  KEEL_CHECK_MSG(found != registry.end,
                 "a tracked test value is destroyed twice, or through a stale copy");
  std::memmove(found, found + 1, sizeof(int32) * static_cast<size_t>(registry.end - found - 1));
  --registry.end;
}

bool operator==(const TrackedTestValue& a, const TrackedTestValue& b) {
  if (a.number_ != b.number_ || a.id_ != b.id_) return false;
  if (a.text_ == nullptr || b.text_ == nullptr) return a.text_ == b.text_;
  const char16* x = a.text_;
  const char16* y = b.text_;
  for (; *x == *y; ++x, ++y) {
    if (*x == 0) return true;
  }
  return false;
}

}  // namespace keel
