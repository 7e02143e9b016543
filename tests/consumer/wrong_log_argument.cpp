// A log site whose second argument does not fit its conversion. It must not compile:
// scripts/check-consumer.sh compiles it against the installed headers and checks that the
// error names the argument and what its conversion reads (docs/using.md shows the error).
#include "keel/base/log_channel.h"
#include "keel/base/log_formatted.h"
#include "keel/base/types.h"

keel::LogChannel GuideLog(u"Guide", keel::kLogLevelLog, keel::kLogLevelVeryVerbose);

// [wrong-log-argument]
void LogCopied(keel::int32 files, keel::int64 bytes) {
  // %d reads a 32-bit integer; bytes is 64 bits, which %lld reads.
  KEEL_LOG(GuideLog, keel::kLogLevelLog, u"%d files, %d bytes copied", files, bytes);
}
// [wrong-log-argument]
