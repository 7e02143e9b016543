/*
 * Builds, shares and prints the status values that container operations hand back. A status stores
 * its message inline, so a text given to the constructor is copied in and cut to fit. Both ToText
 * forms take the code's name from one lookup, one for logs and one for display, and the fatal path
 * logs the first form before the process ends. The unsupported-query helpers build the fixed
 * answers that the header's templates wrap into results.
 */
#include "keel/io/containers/operation_status.h"

#include <algorithm>
#include <cstring>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/io/containers/chunk_id.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/format_argument.h"
#include "keel/text/values/localized_text.h"

namespace keel {

namespace {

// A number outside the enum, such as 77, matches no case and falls through to Unknown, so a status
// made from a raw integer still prints.
const char16* CodeName(int32 code) {
  switch (static_cast<StatusCode>(code)) {
    case StatusCode::kSuccess: return u"Success";
    case StatusCode::kFailed: return u"Failed";
    case StatusCode::kOpenFailed: return u"OpenFailed";
    case StatusCode::kReadFailed: return u"ReadFailed";
    case StatusCode::kWriteFailed: return u"WriteFailed";
    case StatusCode::kNotFound: return u"NotFound";
    case StatusCode::kCorrupt: return u"Corrupt";
    case StatusCode::kInvalidArgument: return u"InvalidArgument";
    case StatusCode::kSignatureInvalid: return u"SignatureInvalid";
    case StatusCode::kMissingKey: return u"MissingKey";
  }
  return u"Unknown";
}

}  // namespace

OperationStatus::OperationStatus(int32 statusCode, const WideString& text) : code(statusCode) {
  // One unit is held back for the terminator: a text of 200 units gives min(200, 127) = 127, and
  // the zero goes to index 127, the last one.
  const int32 units = std::min(text.Len(), kMessageUnits - 1);
  if (units > 0) std::memcpy(message, text.Chars(), sizeof(char16) * units);
  message[units] = 0;
}

const OperationStatus& OperationStatus::Success() {
  // Built on the first call and kept until the process ends, so the returned reference may be
  // held.
  static const OperationStatus success(0, WideString(u"OK"));
  return success;
}

WideString OperationStatus::ToText() const {
  WideString text;
  text.AppendFormatted(u"%s (%d)", CodeName(code), code);
  // A success drops its message: Success() carries OK but prints as "Success (0)".
  if (message[0] != 0 && code != 0) text.AppendFormatted(u": %s", message);
  return text;
}

void OperationStatus::ToText(LocalizedText* out) const {
  // The order of the Add calls fixes the pattern's indexes: the message is {0} and the name {1},
  // so code 9 with "bad toc" gives "Corrupt: bad toc".
  GrowableArray<FormatArgValue> arguments;
  arguments.Add(FormatArgValue::FromText(LocalizedText::FromPlainString(WideString(message))));
  arguments.Add(FormatArgValue::FromText(LocalizedText::FromPlainString(WideString(CodeName(code)))));
  *out = LocalizedText::FormatOrdered(CompiledFormatPattern::MakeFromString(WideString(u"{1}: {0}")),
                                      std::move(arguments));
}

void ReportFatalStatus(const OperationStatus& status) {
  const WideString text = status.ToText();
  KEEL_LOG_FATAL(ContainerIoLog, u"Fatal status: %s", text.Chars());
  __builtin_unreachable();
}

OperationStatus UnsupportedQueryStatus() {
  return OperationStatus(StatusCode::kFailed, WideString(u"The query is not supported here."));
}

OperationStatus UnsupportedChunkQueryStatus(const ChunkId& id) {
  if (!id.IsValid()) {
    return OperationStatus(StatusCode::kInvalidArgument, WideString(u"The chunk id is zero."));
  }
  return UnsupportedQueryStatus();
}

}  // namespace keel
