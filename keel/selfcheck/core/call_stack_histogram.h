// CallStackHistogram: counts how often each distinct call stack reaches a point of interest,
// optionally merging return addresses of the same function, one record per stack hash.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

struct CallStackHistogramRecord {
  static constexpr int32 kMaxFrames = 50;

  uint64 count = 0;
  // Return addresses; frames beyond the kept depth are 0.
  uint64 frames[kMaxFrames] = {};
  // A global-allocator block owned by the record (or null).
  void* userData = nullptr;
};

// Stacks are told apart by a 32-bit hash of their frames alone. The histogram takes no lock:
// calls from several threads must be serialised by its owner; a call made while another is
// inside AddCurrentStack on the same object (from the capture or the symbol lookup) returns
// at once.
class CallStackHistogram {
 public:
  using RepeatCallback = void (*)(CallStackHistogramRecord* record, void* userData);

  CallStackHistogram() = default;
  ~CallStackHistogram();
  CallStackHistogram(const CallStackHistogram&) = delete;
  CallStackHistogram& operator=(const CallStackHistogram&) = delete;

  // Captures the caller's stack (after framesToSkip frames), keeps depth frames (at most 50)
  // and either starts a record (count 1, keeping userData) or counts the stack again (the
  // repeat callback is told, then userData is freed). With mergeByFunction every address is
  // replaced by the first address met in the same function of the same module (addresses of
  // unknown functions all merge into the first such address); each address is looked up
  // once. userData is a
  // MemoryAlloc block or null; it stays the caller's when the call is ignored (disabled or
  // nested).
  void AddCurrentStack(int32 framesToSkip, void* userData, int32 depth, uint8 mergeByFunction);

  const GrowableArray<CallStackHistogramRecord>& Records() const { return records_; }
  // Frees every record's user data and forgets every record and lookup; the storage goes too.
  void Reset();

  uint8 enabled = 1;
  RepeatCallback repeatCallback = nullptr;

 private:
  uint64 CanonicalAddress(uint64 address);

  GrowableArray<CallStackHistogramRecord> records_;
  HashMap<int32, int32> stackHashToRecord_;
  HashMap<uint64, uint64> pcToCanonicalPc_;
  HashMap<WideString, uint64> functionTextToPc_;
  uint8 busy_ = 0;
};

}  // namespace keel
