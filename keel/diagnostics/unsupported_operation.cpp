/*
 * Answers calls to unsupported operations, either with a fatal message that ends the process or
 * with a warning and an empty result. Both refusals go through Warn, so their wording and level
 * agree.
 */
#include "keel/diagnostics/unsupported_operation.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"

namespace keel {
namespace {

constexpr const char16* kRefusalFormat = u"%s is not supported here.";

void Warn(const char16* what) {
  // A warning the channel does not pass is dropped here, before any formatting.
  if (OtherLog02.Passes(kLogLevelWarning)) {
    LogFormatted(nullptr, 0, &OtherLog02.name, kLogLevelWarning, kRefusalFormat,
                 what != nullptr ? what : u"The operation");
  }
}

}  // namespace

void FailUnsupportedOperation(const char* declarationFile, int32 declarationLine,
                              const char16* operation) {
  LogFormatted(declarationFile, declarationLine, &UnsupportedOperationLog.name, kLogLevelFatal,
               u"%s is not supported on this platform.",
               operation != nullptr ? operation : u"The operation");
  // Comes after the message so that the log names the operation; it must not return, as the
  // function is noreturn.
  RunFatalSequence();
}

UniqueId* RefuseUnsupported(UniqueId* out, const char16* what) {
  Warn(what);
  *out = UniqueId{};
  return out;
}

bool RefuseUnsupportedBool(const char16* what) {
  Warn(what);
  return false;
}

}  // namespace keel
