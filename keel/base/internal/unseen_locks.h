// Thread-sanitizer builds: the forking thread's Lock calls kept out of the sanitizer's sight
// while the fork handlers hold every registered lock at once. Other builds: nothing to hide.
#pragma once

namespace keel::internal {

// True where locks can be hidden: a thread-sanitizer build that found the C library's own
// mutex functions. Other builds: false, as they need not be hidden.
bool CanHideLocksFromThreadSanitizer();
// While set on the calling thread, its Lock calls go to the C library's mutex functions,
// which the sanitizer does not intercept. Does nothing where locks cannot be hidden.
void HideLocksFromThreadSanitizer(bool hide);

}  // namespace keel::internal
