// What a platform without dialogs does with a modal message query and with an error report of
// two texts: both go to the log, and the query answers as if the person had chosen the default.
#pragma once

#include "keel/base/types.h"

namespace keel {

// The query's kinds and the answers the default gives them (the button the dialog would make
// the default choice).
enum ModalQueryKind : int32 {
  kModalOk = 0,                     // -> kModalAnswerOk
  kModalYesNo = 1,                  // -> kModalAnswerNo
  kModalOkCancel = 2,               // -> kModalAnswerCancel
  kModalYesNoCancel = 3,            // -> kModalAnswerCancel
  kModalCancelRetryContinue = 4,    // -> kModalAnswerCancel
  kModalYesNoYesAllNoAll = 5,       // -> kModalAnswerNo
  kModalYesNoYesAllNoAllCancel = 6, // -> kModalAnswerYes
};
enum ModalQueryAnswer : int32 {
  kModalAnswerNo = 0,
  kModalAnswerYes = 1,
  kModalAnswerCancel = 4,
  kModalAnswerOk = 5,
};

// Logs caption and text as a warning on PlatformLog while an error-and-warning device is
// installed, then answers the kind's default. A kind outside the seven is a checked error.
int32 ModalQueryDefault(int32 kind, const char16* text, const char16* caption);

// Logs the two texts (null reads as empty) as one error on PlatformLog.
void ReportErrorPair(const char16* first, const char16* second);

}  // namespace keel
