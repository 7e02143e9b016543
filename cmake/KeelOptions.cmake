# Warning and sanitizer flags shared by the library, its tests, benchmarks and programs.
add_library(keel_options INTERFACE)
target_compile_options(keel_options INTERFACE -Wall -Wextra)

if(KEEL_SANITIZE STREQUAL "address")
  target_compile_options(keel_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                         -fno-sanitize-recover=undefined)
  target_link_options(keel_options INTERFACE -fsanitize=address,undefined)
elseif(KEEL_SANITIZE STREQUAL "thread")
  target_compile_options(keel_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(keel_options INTERFACE -fsanitize=thread)
elseif(NOT KEEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KEEL_SANITIZE must be empty, 'address' or 'thread'")
endif()

# The fuzz preset instruments the whole library for coverage, so a fuzzer is guided by the
# branches of the library code it drives and not only by its own.
if(KEEL_BUILD_FUZZERS)
  target_compile_options(keel_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(keel_options INTERFACE -fsanitize=address,undefined)
endif()
