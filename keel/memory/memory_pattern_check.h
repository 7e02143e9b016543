// A test of a block of memory: two word patterns written, checked and complemented forwards,
// then checked and restored backwards.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Whether every word of block held what was written (byteCount / 4 words; nothing is tested
// below 4 bytes). Each mismatch is printed to the debug output. The block ends holding the
// second pattern.
bool MemoryPatternTest(void* block, int64 byteCount);

}  // namespace keel
