// For tests under a limit of address space (`ulimit -v`): a probe of whether a reservation can
// be had, a skip for tests that need a huge one on purpose, and a child program started under a limit.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "keel/base/child_process_testing.h"
#include "keel/base/types.h"
#include "keel/base/virtual_memory.h"

namespace keel::testing {

// True when `bytes` of address space can be reserved at once now: a probe mapping, given back.
inline bool CanReserveAddressSpace(uint64 bytes) {
  void* probe = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (probe == MAP_FAILED) return false;
  munmap(probe, bytes);
  return true;
}

// Set in the environment of a program RunUnderAddressLimit starts.
inline constexpr const char* kAddressLimitChild = "KEEL_TEST_ADDRESS_LIMIT_CHILD";
inline bool IsAddressLimitChild() { return std::getenv(kAddressLimitChild) != nullptr; }

// Runs this program's tests that `filter` names in a program of their own started under a limit
// of `limitBytes` of address space (only ever lowered: a limit already in place holds), so that
// everything the program sets up at its start meets the limit. Its exit status, or -1.
inline int RunUnderAddressLimit(uint64 limitBytes, const char* filter) {
  const pid_t child = fork();
  if (child == 0) {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > limitBytes) limit.rlim_cur = limitBytes;
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
    setenv(kAddressLimitChild, "1", 1);
    const std::string filterArgument = std::string("--gtest_filter=") + filter;
    char* arguments[] = {const_cast<char*>("address_limit_child"),
                         const_cast<char*>(filterArgument.c_str()), nullptr};
    execv("/proc/self/exe", arguments);
    _exit(4);
  }
  return WaitForChild(child);
}

}  // namespace keel::testing

// Skips the calling test when `granted` is false because a limit of address space refused what
// `what` names, which the test needs on purpose. Without a limit a refusal is a failure: nothing
// else should refuse it.
#define KEEL_SKIP_UNLESS_GRANTED(granted, what)                                                  \
  if (!(granted)) {                                                                              \
    if (::keel::VirtualAddressSpaceLimit() == 0) FAIL() << (what) << " refused without a limit"; \
    GTEST_SKIP() << (what) << " cannot be had under this process's limit of address space of " \
                 << (::keel::VirtualAddressSpaceLimit() >> 20) << " MiB";                       \
  }

// Skips the calling test unless `bytes` of address space can be reserved at once.
#define KEEL_SKIP_WITHOUT_ADDRESS_SPACE(bytes)                                 \
  KEEL_SKIP_UNLESS_GRANTED(::keel::testing::CanReserveAddressSpace(bytes),     \
                           std::to_string((bytes) >> 20) + " MiB of address space")
