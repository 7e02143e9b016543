// The process-wide handle counter.
#include "keel/callbacks/unique_handle.h"

namespace keel {

namespace {
// Constant-initialised, so handles may be taken during static initialisation.
constinit UniqueHandleCounter g_handles;
}  // namespace

UniqueHandle NewUniqueHandle() { return g_handles.Next(); }

}  // namespace keel
