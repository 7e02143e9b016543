// A shared library whose initialiser allocates, as a program's other libraries may before the
// keel library's own initialisers run. Built for the tests only, never into libkeel.
#include <new>

namespace {

void* g_earlyBlock = nullptr;

__attribute__((constructor)) void AllocateWhileLoading() { g_earlyBlock = ::operator new(17); }

}  // namespace

void* EarlyAllocationProbeBlock() { return g_earlyBlock; }
