// A capture for tests of stored callables that counts its live copies, so that every callable
// a test makes can be seen destroyed exactly once.
#pragma once

namespace keel {

struct TrackedCapture {
  explicit TrackedCapture(int* live) : live(live) { ++*live; }
  TrackedCapture(const TrackedCapture& other) : live(other.live) { ++*live; }
  ~TrackedCapture() { --*live; }
  TrackedCapture& operator=(const TrackedCapture&) = delete;
  int* live;
};

}  // namespace keel
