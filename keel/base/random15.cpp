/*
 * Steps a per-thread linear congruential generator and returns bits 16 to 30.
 */
#include "keel/base/random15.h"

namespace keel {

int32 Random15() {
  thread_local uint32 state = 1;
  state = state * 214013u + 2531011u;
  return static_cast<int32>((state >> 16) & 0x7fff);
}

}  // namespace keel
