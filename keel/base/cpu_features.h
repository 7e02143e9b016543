// The instruction-set extensions of the processor this process runs on, read once with cpuid,
// so that a routine can choose a faster path that gives the same results.
#pragma once

namespace keel {

struct CpuFeatures {
  bool ssse3 = false;
  bool sse41 = false;
  bool aes = false;  // AESENC and its kin
  bool sha = false;  // the SHA-1 and SHA-256 message and round instructions
  bool compareExchange128 = false;  // CMPXCHG16B, the 16-byte compare-and-swap
};

// Detected on first use; the same record for the life of the process.
const CpuFeatures& GetCpuFeatures();

}  // namespace keel
