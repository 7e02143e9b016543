// The platform's base allocator: the allocator at the bottom of the global allocator's
// layers, made once when the global allocator is created.
#pragma once

namespace keel {

class Allocator;

// Returns the platform base allocator, built on the C runtime heap and never freed. Allocates
// nothing through the memory front ends.
Allocator* CreatePlatformBaseAllocator();

}  // namespace keel
