/*
 * Copies the calling stack into a fixed array of frames, hashes the whole array and uses the hash
 * to find a record or start one. Merging first replaces each frame by a canonical address,
 * remembered in one map by address and in another by function text. The hash map stores positions
 * in the record array, so records are only appended, and Reset clears the array and the maps
 * together.
 */
#include "keel/selfcheck/core/call_stack_histogram.h"

#include <cstring>

#include "keel/base/check.h"
#include "keel/base/stack_trace.h"
#include "keel/memory/memory_front_end.h"
#include "keel/strings/city_hash.h"

namespace keel {

CallStackHistogram::~CallStackHistogram() {
  for (CallStackHistogramRecord& record : records_) MemoryFree(record.userData);
}

void CallStackHistogram::Reset() {
  for (CallStackHistogramRecord& record : records_) {
    MemoryFree(record.userData);
    record.userData = nullptr;
  }
  records_.Clear(0);
  stackHashToRecord_.Clear(0);
  pcToCanonicalPc_.Clear(0);
  functionTextToPc_.Clear(0);
}

uint64 CallStackHistogram::CanonicalAddress(uint64 address) {
  if (const uint64* known = pcToCanonicalPc_.Find(address)) return *known;
  // The module and the function name, without the address and the line that tell the
  // places inside one function apart; empty when the function is not known.
  FrameSymbolRecord symbol;
  LookupSymbol(address, &symbol);
  WideString function;
  if (symbol.functionName[0] != 0) {
    function = WideString(symbol.modulePath);
    function.AppendChar(u'!');
    function.AppendNarrow(symbol.functionName, static_cast<int32>(std::strlen(symbol.functionName)));
  }
  if (const uint64* first = functionTextToPc_.Find(function)) {
    const uint64 canonical = *first;
    pcToCanonicalPc_.Add(address, canonical);
    return canonical;
  }
  pcToCanonicalPc_.Add(address, address);
  functionTextToPc_.Add(std::move(function), address);
  return address;
}

void CallStackHistogram::AddCurrentStack(int32 framesToSkip, void* userData, int32 depth,
                                         uint8 mergeByFunction) {
  if (busy_ != 0 || enabled == 0) return;
  busy_ = 1;
  constexpr int32 kMax = CallStackHistogramRecord::kMaxFrames;
  if (depth > kMax) depth = kMax;
  if (depth < 0) depth = 0;
  if (framesToSkip < 0) framesToSkip = 0;
  uint64 frames[kMax];
  // Skipping this function's own frame as well, so that frame 0 is the caller's.
  CaptureCallStack(frames, kMax, framesToSkip + 1);
  // The hash covers all 50 slots. With a depth of 1, the other 49 would otherwise still tell
  // stacks apart.
  for (int32 i = depth; i < kMax; ++i) frames[i] = 0;
  if (mergeByFunction != 0) {
    for (int32 i = 0; i < depth; ++i) {
      if (frames[i] != 0) frames[i] = CanonicalAddress(frames[i]);
    }
  }
  const int32 hash = static_cast<int32>(CityHash32(frames, sizeof(frames)));
  if (const int32* index = stackHashToRecord_.Find(hash)) {
    KEEL_CHECK_MSG(*index >= 0 && *index < records_.Count(), "a call-stack record index is out of range");
    CallStackHistogramRecord& record = records_[*index];
    ++record.count;
    // The callback runs before the block is freed, so it can still read userData. busy_ is still
    // set, so recording into this histogram from the callback does nothing.
    if (repeatCallback != nullptr) repeatCallback(&record, userData);
    MemoryFree(userData);
    busy_ = 0;
    return;
  }
  // The count before the append is the position the new record is about to take.
  stackHashToRecord_.Add(hash, records_.Count());
  CallStackHistogramRecord& record = *new (records_) CallStackHistogramRecord();
  std::memcpy(record.frames, frames, sizeof(frames));
  record.count = 1;
  record.userData = userData;
  busy_ = 0;
}

}  // namespace keel
