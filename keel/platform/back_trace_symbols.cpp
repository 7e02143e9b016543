#include "keel/platform/back_trace_symbols.h"

namespace keel {

namespace {
// No more frames are captured in all, so no more records can come.
constexpr uint32 kMaxRecords = 100;
}  // namespace

// Not inlined, so that skipCount can count this frame: the ground capture sees it above its
// caller when there is no signal context.
__attribute__((noinline)) void CaptureBackTraceSymbols(GrowableArray<FrameSymbolRecord>& out,
                                                       uint32 skipCount, uint32 maxDepth,
                                                       const void* context) {
  out.Reset();
  const int32 room = static_cast<int32>(maxDepth < kMaxRecords ? maxDepth : kMaxRecords);
  if (room == 0) return;
  out.AppendUnset(room);
  const uint32 skip = context == nullptr ? skipCount + 1 : skipCount;
  const int32 written = CaptureBackTraceSymbols(&out[0], room, skip, context);
  out.SetCount(written);
}

}  // namespace keel
