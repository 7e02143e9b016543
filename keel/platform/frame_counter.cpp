/*
 * Defines the single process-wide frame counter, which starts at zero.
 */
#include "keel/platform/frame_counter.h"

namespace keel {

std::atomic<int64> FrameCount64{0};

}  // namespace keel
