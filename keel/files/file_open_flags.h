// The flags of the file service's opens and copies, the result of a copy and the progress
// sink a copy reports to.
#pragma once

#include "keel/base/types.h"

namespace keel {

// How a file is opened for reading.
using ReadFlags = uint32;
// An open that fails is a fatal error.
inline constexpr ReadFlags kReadFatalOnFailure = 1u << 0;
// Others may write the file while it is open (Linux has no share modes: accepted and ignored).
inline constexpr ReadFlags kReadShareWrite = 1u << 2;

// How a file is opened for writing.
using WriteFlags = uint32;
inline constexpr WriteFlags kWriteFatalOnFailure = 1u << 0;
// An existing file must not be replaced: a file that appears at the path while the stream
// writes is kept, and the stream's close fails.
inline constexpr WriteFlags kWriteKeepExisting = 1u << 1;
// The write protection of an existing file is cleared first.
inline constexpr WriteFlags kWriteOverrideWriteProtection = 1u << 2;
// Writes go to the end of the existing file, in place.
inline constexpr WriteFlags kWriteAppend = 1u << 3;
// Others may read the file while it is open (accepted and ignored, as kReadShareWrite).
inline constexpr WriteFlags kWriteShareRead = 1u << 4;
// The stream logs no errors.
inline constexpr WriteFlags kWriteQuiet = 1u << 5;

enum class CopyResult : uint32 { kDone = 0, kFailed = 1, kCancelled = 2 };

// Told the share of a copy done so far, from 0 to 1; answers false to cancel the copy. Owned by
// the caller.
class CopyProgressSink {
 public:
  virtual bool Update(float fraction) = 0;

 protected:
  ~CopyProgressSink() = default;
};

}  // namespace keel
