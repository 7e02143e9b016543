// The process-wide frame number: the host advances it once per frame; what waits for a frame
// to pass (the delayed-free proxy, the call-stack report) reads it.
#pragma once

#include <atomic>

#include "keel/base/types.h"

namespace keel {

// Also met as FrameCounter, which is its low 32 bits (FrameCounter() below).
extern std::atomic<int64> FrameCount64;

inline uint32 FrameCounter() {
  return static_cast<uint32>(FrameCount64.load(std::memory_order_relaxed));
}
// Advances the frame number by one; returns the new number.
inline int64 AdvanceFrameCount() {
  return FrameCount64.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace keel
