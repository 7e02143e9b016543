/*
 * Fills the fixed buffers whose text a failure report shows. Both constructors terminate the
 * buffer before anything else, and the bounded appenders take the current length and return the
 * new one, so calls can be chained.
 */
#include "keel/diagnostics/internal/report_text.h"

#include "keel/base/wide_format.h"

namespace keel {

ReportMessageText::ReportMessageText(const char16* format, const FormatArg* args, int32 argCount) {
  char16* text = text_.Data();
  text[0] = 0;
  if (format == nullptr || WideFormatPacked(text, text_.Count(), format, args, argCount) < 0) {
    // Starting at 0 replaces whatever a failed format left behind.
    AppendUnitsBounded(text, 0, text_.Count(), u"<format error>");
  }
}

ReportTitleText::ReportTitleText(const char* expressionText) {
  // A title that does not fit is cut rather than lost.
  text_.Data()[0] = 0;
  AppendWidenedBytes(text_.Data(), 0, text_.Count(), expressionText != nullptr ? expressionText : "");
}

int32 AppendWidenedBytes(char16* buffer, int32 length, int32 capacity, const char* bytes) {
  // One unit is kept for the terminator, so length must start below capacity.
  for (; length < capacity - 1 && *bytes != 0; ++length, ++bytes) {
    // Plain char may be signed; a negative 0xC3 would pass the test below.
    const auto byte = static_cast<unsigned char>(*bytes);
    buffer[length] = byte < 0x80 ? static_cast<char16>(byte) : u'?';
  }
  buffer[length] = 0;
  return length;
}

int32 AppendUnitsBounded(char16* buffer, int32 length, int32 capacity, const char16* text) {
  for (; length < capacity - 1 && *text != 0; ++length, ++text) buffer[length] = *text;
  buffer[length] = 0;
  return length;
}

}  // namespace keel
