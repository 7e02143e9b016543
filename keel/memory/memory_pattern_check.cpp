/*
 * Fills the block with each of two patterns, then walks it up and down, checking each word before
 * writing its complement or the pattern back.
 */
#include "keel/memory/memory_pattern_check.h"

#include <initializer_list>

#include "keel/base/debug_output.h"

namespace keel {

namespace {

bool Expect(volatile uint32* word, uint32 expected) {
  // Read once, so the value printed is the value compared.
  const uint32 found = *word;
  if (found == expected) return true;
  PlatformDebugOutputFormatted(u"Memory test: %p holds %08x, expected %08x\n",
                               static_cast<void*>(const_cast<uint32*>(word)), found, expected);
  return false;
}

}  // namespace

bool MemoryPatternTest(void* block, int64 byteCount) {
  // Rounds down: 1,027 bytes test 256 words and leave the last three bytes untouched.
  const int64 n = byteCount / 4;
  // volatile: every write and read must reach the memory under test.
  volatile uint32* words = static_cast<volatile uint32*>(block);
  bool intact = true;
  for (const uint32 pattern : {0xDEADBEEFu, 0x1337C0DEu}) {
    for (int64 i = 0; i < n; ++i) words[i] = pattern;
    for (int64 i = 0; i < n; ++i) {
      // Expect stands left of &&, so later words are still checked and printed after a mismatch.
      intact = Expect(&words[i], pattern) && intact;
      words[i] = ~pattern;
    }
    for (int64 i = n - 1; i >= 0; --i) {
      intact = Expect(&words[i], ~pattern) && intact;
      words[i] = pattern;
    }
  }
  return intact;
}

}  // namespace keel
