// Which sanitizer this build runs under, for g++ (__SANITIZE_*__) and clang (__has_feature)
// alike: KEEL_ADDRESS_SANITIZER or KEEL_THREAD_SANITIZER is defined to 1, and the constants
// say the same to code that need not be compiled out.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KEEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEEL_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define KEEL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KEEL_THREAD_SANITIZER 1
#endif
#endif

namespace keel {

#if defined(KEEL_THREAD_SANITIZER)
inline constexpr bool kThreadSanitizerBuild = true;
#else
inline constexpr bool kThreadSanitizerBuild = false;
#endif
#if defined(KEEL_ADDRESS_SANITIZER) || defined(KEEL_THREAD_SANITIZER)
inline constexpr bool kSanitizerBuild = true;
#else
inline constexpr bool kSanitizerBuild = false;
#endif

}  // namespace keel
