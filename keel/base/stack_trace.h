// Stack capture, symbol lookup for one program counter, and the back-trace text built from
// them: one line per frame, composed in fixed buffers so that failure paths can use it.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Writes up to maxFrames return addresses, skipping `skip` frames above the caller, and zeroes
// the rest of the buffer. Returns the number written. Allocates nothing.
int32 CaptureCallStack(uint64* frames, int32 maxFrames, int32 skip = 0);
// The same, with a hash that is equal for equal address sequences.
int32 CaptureCallStackWithHash(uint64* frames, int32 maxFrames, uint32* outHash);

// What is known of one program counter. A new record is cleared: texts empty, numbers 0.
struct FrameSymbolRecord {
  char modulePath[1024] = {};    // the module's path as the loader knows it
  char functionName[1024] = {};  // demangled; empty when unknown
  char sourceFile[1024] = {};    // empty when unknown
  int32 line = 0;                // 0 (or -1) when unknown
  uint64 functionOffset = 0;     // the function's start relative to its module's base
  uint64 programCounter = 0;     // the address looked up
};

// Clears `out` and fills it for `programCounter` (dladdr, demangling, and file and line from
// libdw where it is installed). False when nothing at all is known of it. Allocates nothing
// through the library (the demangler and libdw use the C heap).
bool LookupSymbol(uint64 programCounter, FrameSymbolRecord* out);

// Appends one line for `record` to the zero-terminated text in `out` (capacity outSize bytes):
// address, module file name, function (or a placeholder) and file and line. The line is cut
// at 1023 bytes and `out` always stays terminated. Returns whether the function name is known.
bool FormatSymbolLine(const FrameSymbolRecord& record, char* out, uint64 outSize);

// Looks `programCounter` up and appends its line to `out` (FormatSymbolLine). False when out is
// null or outSize 0. frameIndex is not shown; callers pass their frame number.
bool ProgramCounterToText(int32 frameIndex, uint64 programCounter, char* out, uint64 outSize);

// Appends the calling thread's back trace to `out`, one line per frame, each ended by "\n";
// at most 100 frames. skipCount 0 starts at the caller. `context`, when not null, is the
// ucontext_t a signal handler received: the trace then starts at the interrupted instruction
// (skipCount frames further out), and is empty when that instruction is not on this thread's
// stack. Allocates nothing through the library. Also met as BacktraceToText.
void DumpBackTraceToBuffer(char* out, uint64 outSize, uint32 skipCount, const void* context);

// Writes a record for each frame of the calling thread's stack into out (room for maxRecords):
// at most 100 frames captured in all (skipped ones included). skipCount and context as for
// DumpBackTraceToBuffer. Returns the number of records written. Allocates nothing through the
// library; the growable-array form is in keel/platform/back_trace_symbols.h.
int32 CaptureBackTraceSymbols(FrameSymbolRecord* out, int32 maxRecords, uint32 skipCount,
                              const void* context);

// Runs the stack capture once, so that its loader work happens before any allocator proxy
// depends on it. Called during library start-up; harmless to call again.
void WarmUpStackCapture();

}  // namespace keel
