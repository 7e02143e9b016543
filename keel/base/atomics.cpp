/*
 * Turns a misaligned atomic operand into a failed check naming the operation and alignment.
 */
#include "keel/base/atomics.h"

namespace keel {

void AtomicsAlignmentFailure(const char* operation, uint32 alignment) {
  CheckFailedFormat(__FILE__, __LINE__, "operand aligned",
                    "Atomics::%s needs an operand aligned to %u bytes", operation, alignment);
}

}  // namespace keel
