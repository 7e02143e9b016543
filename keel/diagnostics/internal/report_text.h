// The small texts every failure report is built from: the formatted message in a fixed buffer,
// the title made from an expression text, the source file name, and stack text widened.
#pragma once

#include "keel/base/types.h"
#include "keel/base/wide_format.h"
#include "keel/diagnostics/internal/report_room.h"

namespace keel {

// A printf-style message formatted into 4096 units of the report's room (longer texts are cut;
// see report_room.h), so that a report neither allocates from the library nor needs the
// calling thread's stack. A bad format gives a fixed text.
class ReportMessageText {
 public:
  static constexpr int32 kUnits = 4096;
  ReportMessageText(const char16* format, const FormatArg* args, int32 argCount);
  const char16* Text() const { return text_.Data(); }

 private:
  ReportRoom<char16> text_{kUnits};
};

// The title of a check report: the expression text widened, at most 1023 units.
class ReportTitleText {
 public:
  static constexpr int32 kUnits = 1024;
  explicit ReportTitleText(const char* expressionText);
  const char16* Text() const { return text_.Data(); }

 private:
  ReportRoom<char16> text_{kUnits};
};

// The file name a report shows: "?" for none.
inline const char* ReportFileName(const char* sourceFile) {
  return sourceFile != nullptr ? sourceFile : "?";
}

// Frames a caller asks to skip, plus the reporting function's own frame.
inline uint32 SkipCount(int32 framesToSkip) {
  return static_cast<uint32>(framesToSkip > 0 ? framesToSkip : 0) + 1;
}

// Appends 8-bit text to buffer (capacity units, terminated) unit by unit, bytes of 0x80 and
// above as '?', as far as it fits. Returns the new length.
int32 AppendWidenedBytes(char16* buffer, int32 length, int32 capacity, const char* bytes);
// The same for UTF-16 text.
int32 AppendUnitsBounded(char16* buffer, int32 length, int32 capacity, const char16* text);

}  // namespace keel
