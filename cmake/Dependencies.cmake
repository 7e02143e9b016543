# Every outside dependency is found here, so a missing one fails the configure step at once
# with the Debian package that provides it. scripts/install-deps.sh installs the same list.
find_package(Threads REQUIRED)

find_package(ZLIB)
if(NOT ZLIB_FOUND)
  message(FATAL_ERROR "zlib not found: install the Debian package zlib1g-dev")
endif()

find_path(LZ4_INCLUDE_DIR lz4.h)
find_library(LZ4_LIBRARY lz4)
if(NOT LZ4_INCLUDE_DIR OR NOT LZ4_LIBRARY)
  message(FATAL_ERROR "LZ4 not found: install the Debian package liblz4-dev")
endif()
add_library(keel_lz4 INTERFACE)
target_include_directories(keel_lz4 INTERFACE ${LZ4_INCLUDE_DIR})
target_link_libraries(keel_lz4 INTERFACE ${LZ4_LIBRARY})

# File and line of stack frames come from libdw where it is installed; without it frames
# still carry function and module names.
find_path(LIBDW_INCLUDE_DIR elfutils/libdwfl.h)
find_library(LIBDW_LIBRARY dw)
if(LIBDW_INCLUDE_DIR AND LIBDW_LIBRARY)
  set(KEEL_HAVE_LIBDW ON)
else()
  set(KEEL_HAVE_LIBDW OFF)
  message(STATUS "libdw not found (Debian libdw-dev): stack frames will have no file and line")
endif()

if(KEEL_BUILD_TESTS)
  find_package(GTest)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "GoogleTest not found: install the Debian package libgtest-dev")
  endif()
  # Tests only: every crash report written must parse as XML, and its digest is checked
  # against an independent SHA-1.
  find_package(LibXml2)
  if(NOT LibXml2_FOUND)
    message(FATAL_ERROR "libxml2 not found: install the Debian package libxml2-dev")
  endif()
  find_package(OpenSSL COMPONENTS Crypto)
  if(NOT OpenSSL_FOUND)
    message(FATAL_ERROR "OpenSSL not found: install the Debian package libssl-dev")
  endif()
endif()

if(KEEL_BUILD_BENCHMARKS)
  find_package(benchmark)
  if(NOT benchmark_FOUND)
    message(FATAL_ERROR "Google Benchmark not found: install the Debian package libbenchmark-dev")
  endif()
  # Peers the benchmarks measure against, optional: a benchmark without its peer runs Keel's
  # side only (bench/CMakeLists.txt finds the older ones).
  find_package(muparser CONFIG QUIET)
  if(NOT muparser_FOUND)
    message(STATUS "muparser not found (Debian libmuparser-dev): expressions_bench runs without it")
  endif()
  find_package(TBB CONFIG QUIET)
  if(NOT TBB_FOUND)
    message(STATUS "oneTBB not found (Debian libtbb-dev): task_scheduler_bench runs without it")
  endif()
endif()

# Abseil's CityHash is the independent implementation the CityHash tests compare against;
# without it those tests fall back to fixed vectors. Tests only.
find_path(ABSL_CITY_INCLUDE_DIR absl/hash/internal/city.h)
find_library(ABSL_CITY_LIBRARY absl_city)
if(ABSL_CITY_INCLUDE_DIR AND ABSL_CITY_LIBRARY)
  set(KEEL_HAVE_ABSL_CITY ON)
else()
  set(KEEL_HAVE_ABSL_CITY OFF)
endif()
