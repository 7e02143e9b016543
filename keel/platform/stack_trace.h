// Stack capture (return addresses of the calling thread, innermost first) and symbol lookup
// for one address: function, module, and file and line where debug information allows.
#pragma once

#include "keel/platform/types.h"

namespace keel {

// Writes up to maxFrames return addresses, skipping `skip` frames above the caller, and zeroes
// the rest of the buffer. Returns the number written. Allocates nothing.
int32 CaptureCallStack(uint64* frames, int32 maxFrames, int32 skip = 0);
// The same, with a hash that is equal for equal address sequences.
int32 CaptureCallStackWithHash(uint64* frames, int32 maxFrames, uint32* outHash);

struct SymbolInfo {
  uint64 address = 0;
  uint64 offsetInFunction = 0;  // address minus the function's start, when known
  int32 line = 0;               // 0 when unknown
  char function[1024] = {};     // demangled; empty when unknown
  char module[256] = {};        // file name of the module, after its last '/'
  char file[512] = {};          // source file; empty when unknown
};

// Fills `out` for `address`; false when nothing at all is known of it.
bool LookupSymbol(uint64 address, SymbolInfo* out);

// Runs the stack capture once, so that its loader work happens before any allocator proxy
// depends on it. Called during library start-up; harmless to call again.
void WarmUpStackCapture();

}  // namespace keel
