// TrackedTestValue: the instrumented value the container self-tests store. Every instance has
// an id listed in one global registry while it lives, so a double destruction, the destruction
// of a stale byte copy, or leaked elements stop the program.
#pragma once

#include "keel/base/types.h"

namespace keel {

// The payload text every drive gives its values (nine characters).
inline constexpr char16 kTrackedValueText[] = u"TrackedOK";

// The live ids, in order of registration, without gaps; at most kMaxLiveIds of them.
struct TrackedValueRegistry {
  static constexpr int32 kMaxLiveIds = 65;

  int32 nextId = 1;
  int32 ids[kMaxLiveIds] = {};
  int32* end = ids;

  int32 LiveCount() const { return static_cast<int32>(end - ids); }
  // Forgets every id (those of instances still alive too) and starts again at 1.
  void Reset() {
    nextId = 1;
    end = ids;
  }
};

// One registry for the thread that runs the container self-tests; it takes no lock.
TrackedValueRegistry& GetTrackedValueRegistry();

// Relocating an instance by its bytes keeps its id; only construction registers one and only
// destruction releases it. A 66th live id, or the destruction of an instance whose id is not
// live, is a checked error.
class TrackedTestValue {
 public:
  TrackedTestValue(const char16* text, int32 number);
  TrackedTestValue(const TrackedTestValue& other);
  // Takes the text and number, leaving the source with none; the source keeps its own id.
  TrackedTestValue(TrackedTestValue&& other) noexcept;
  TrackedTestValue& operator=(const TrackedTestValue&) = delete;
  ~TrackedTestValue();

  const char16* Text() const { return text_; }
  int32 Number() const { return number_; }
  int32 Id() const { return id_; }

  // Same text (unit by unit), number and id: only one instance reached two ways is equal.
  friend bool operator==(const TrackedTestValue& a, const TrackedTestValue& b);

 private:
  void RegisterNewId();

  const char16* text_;
  int32 number_;
  int32 id_;
};

}  // namespace keel
