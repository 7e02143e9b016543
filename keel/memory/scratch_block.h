// ScratchBlock: one 256 KiB block of scratch memory made on first use and kept until exit.
#pragma once

#include "keel/base/types.h"

namespace keel {

struct ScratchBlock {
  static constexpr uint64 kBytes = 262144;

  uint8* begin = nullptr;
  uint8* end = nullptr;

  // The process's block: the first call (from any thread, once) allocates it with MemoryAlloc;
  // it is freed at exit.
  static ScratchBlock* Get();
};

}  // namespace keel
