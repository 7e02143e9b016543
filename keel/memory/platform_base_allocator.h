// The platform's base allocator: the allocator at the bottom of the global allocator's
// layers, made once when the global allocator is created.
#pragma once

namespace keel {

class Allocator;

// Returns the platform base allocator, never freed: the one the installed factory makes, or,
// without a factory (or when it makes none), the allocator over the C runtime heap. Allocates
// nothing through the memory front ends.
Allocator* CreatePlatformBaseAllocator();

// A factory of the base allocator, from a floor above this one: installed from a constructor of
// the highest priority, so that it is in place before any static object of the library
// allocates and creates the global allocator. It must allocate nothing through the front ends.
using PlatformBaseAllocatorFactory = Allocator* (*)();
void SetPlatformBaseAllocatorFactory(PlatformBaseAllocatorFactory factory);

}  // namespace keel
