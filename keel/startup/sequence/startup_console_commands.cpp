// Console commands of the start-up inventory whose bodies live on floors without a console:
// the heap fragmentation stress.
#include "keel/diagnostics/console/console_handles.h"
#include "keel/selfcheck/core/fragmentation_stress.h"

namespace keel {
namespace {

ConsoleCommandHandle g_fragmentationStressCommand(
    u"mem.FragmentationStress",
    u"Allocates and frees a thousand blocks of random sizes and keeps a hundred of them, so "
    u"that the heap is left fragmented (each run replaces the hundred of the run before).",
    ConsolePlainHandler::BindFunction(&MemoryFragmentationStress));

}  // namespace
}  // namespace keel
