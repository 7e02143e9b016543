// ProcessorDescription: the processor's vendor, brand text, signature, feature word and cache
// line size, read once with cpuid for the start-up log and for code that sizes by cache lines.
#pragma once

#include "keel/base/types.h"

namespace keel {

struct CpuidRegisters {
  uint32 a = 0;
  uint32 b = 0;
  uint32 c = 0;
  uint32 d = 0;
};

// Answers one identification leaf; false when the processor has no such leaf.
using CpuidQuery = bool (*)(uint32 leaf, CpuidRegisters* out);

struct ProcessorDescription {
  char vendor[13] = {};  // 12 characters and a zero
  char brand[64] = {};   // the 48-character brand text, then zeros; all zero without one
  int32 signature = 0;   // leaf 1, register a: family, model and stepping
  int32 features = 0;    // leaf 1, register c
  int32 cacheLineSize = 0;
};

// The description the query gives. A cache-line size the processor does not report, or that is
// not a power of two, is replaced by fallbackLineSize: a line size is a hint, never a reason to
// stop the process.
ProcessorDescription DescribeProcessor(CpuidQuery query, int32 fallbackLineSize);

// This machine's processor, read on first use. Its line size falls back to the system's level-1
// data cache line, then to 64 bytes.
const ProcessorDescription& GetProcessorDescription();

}  // namespace keel
