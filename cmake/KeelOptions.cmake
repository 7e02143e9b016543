# Warning and sanitizer flags shared by the library, its tests, benchmarks and programs.
add_library(keel_options INTERFACE)
target_compile_options(keel_options INTERFACE -Wall -Wextra)

# Logs, checks and crash reports name a source file by its path in the repository
# (keel/base/check.cpp), whatever the checkout's path on the build machine: __FILE__ and the
# debug information are mapped. ccache with a base_dir hands the compiler paths relative to the
# build directory, hence the second map. ccache leaves prefix maps out of its hash, so an object
# compiled with other maps would be a hit: the definition carries the map into the hash.
target_compile_options(keel_options INTERFACE -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
file(RELATIVE_PATH keel_source_from_build ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
string(REGEX REPLACE "/+$" "" keel_source_from_build "${keel_source_from_build}")
if(NOT keel_source_from_build STREQUAL "")
  target_compile_options(keel_options INTERFACE -ffile-prefix-map=${keel_source_from_build}/=)
endif()
target_compile_definitions(keel_options INTERFACE KEEL_SOURCE_PREFIX_MAP="${keel_source_from_build}/")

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
