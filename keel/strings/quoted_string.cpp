// The quoted-string reader.
#include "keel/strings/quoted_string.h"

#include "keel/strings/text_tables.h"

namespace keel {

bool ParseQuotedString(const char16* cursor, WideString* out, int32* consumed) {
  // A null end never equals the advancing cursor, so only a zero unit bounds the scan.
  return ParseQuotedString(cursor, nullptr, out, consumed);
}

bool ParseQuotedString(const char16* cursor, const char16* end, WideString* out, int32* consumed) {
  if (cursor == nullptr || cursor == end || cursor[0] != u'"') return false;
  // Gathered locally and moved out only at the closing quote, which keeps a failed scan from
  // touching out.
  WideString text;
  const char16* at = cursor + 1;
  while (at != end && *at != 0) {
    if (*at == u'"') {
      if (out != nullptr) *out = std::move(text);
      if (consumed != nullptr) *consumed = static_cast<int32>(at + 1 - cursor);
      return true;
    }
    bool escaped = false;
    if (*at == u'\\') {
      // Every escape sequence of the table is the escape character and one more unit.
      for (const EscapePair& pair : kEscapeTable) {
        // The end test comes first so that at[1] is never read outside the range.
        if (at + 1 != end && at[1] != 0 && at[1] == pair.to[1]) {
          text.AppendChar(pair.from[0]);
          // Both units are skipped together, so an escaped quote cannot close the string.
          at += 2;
          escaped = true;
          break;
        }
      }
    }
    if (!escaped) text.AppendChar(*at++);
  }
  return false;
}

}  // namespace keel
