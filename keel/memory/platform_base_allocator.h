// The platform's base allocator: the allocator at the bottom of the global allocator's
// layers, made once when the global allocator is created.
#pragma once

namespace keel {

class Allocator;

// Returns the platform base allocator, never freed: the one the installed factory makes, or,
// without a factory (or when it makes none), the allocator over the C runtime heap. Allocates
// nothing through the memory front ends.
Allocator* CreatePlatformBaseAllocator();

// A factory of the base allocator, from a floor above this one. The build's own choice (the
// pooled base) is in place before any code of the process runs, whichever library allocates
// first; setting another only matters before the global allocator exists. It must allocate
// nothing through the front ends.
using PlatformBaseAllocatorFactory = Allocator* (*)();
void SetPlatformBaseAllocatorFactory(PlatformBaseAllocatorFactory factory);

}  // namespace keel
