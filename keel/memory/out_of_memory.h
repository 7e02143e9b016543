// The out-of-memory report that ends every allocator request of non-zero size that cannot be
// satisfied. It does not return.
#pragma once

#include "keel/platform/types.h"

namespace keel {

[[noreturn]] void OutOfMemoryReport(uint64 size, uint32 alignment);

}  // namespace keel
