/*
 * Takes the place of message dialogs by logging the texts and answering a modal query from a table
 * indexed by its kind, without waiting for anyone.
 */
#include "keel/platform/message_defaults.h"

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"

namespace keel {
namespace {

const char16* OrEmpty(const char16* text) { return text != nullptr ? text : u""; }

}  // namespace

int32 ModalQueryDefault(int32 kind, const char16* text, const char16* caption) {
  if (GetErrorWarningDevice() != nullptr) {
    KEEL_LOG(PlatformLog, kLogLevelWarning, u"%s: %s", OrEmpty(caption), OrEmpty(text));
  }
  // The position is the kind: kind 3 reads the fourth entry, kModalAnswerCancel, so the order must
  // follow ModalQueryKind.
  static constexpr int32 kAnswers[] = {kModalAnswerOk,     kModalAnswerNo,     kModalAnswerCancel,
                                       kModalAnswerCancel, kModalAnswerCancel, kModalAnswerNo,
                                       kModalAnswerYes};
  // Keeps the index inside the table: -1 and 7 both fail here, after their texts were logged.
  KEEL_CHECKF(kind >= 0 && kind < static_cast<int32>(sizeof(kAnswers) / sizeof(kAnswers[0])),
              "a modal query of kind %d", kind);
  return kAnswers[kind];
}

void ReportErrorPair(const char16* first, const char16* second) {
  KEEL_LOG(PlatformLog, kLogLevelError, u"%s %s", OrEmpty(first), OrEmpty(second));
}

}  // namespace keel
