// The left-to-right fallback of the direction queries.
#include "keel/text/values/text_direction.h"

namespace keel {

// Answers every direction query with left to right, without looking at a single character. The run
// overloads form a chain: the localized text's string goes to the wide string overload, which
// passes start 0 and its full length to the raw one. The base direction travels along that chain
// but changes nothing.
TextDirection ComputeTextDirection(const char16*) { return kTextDirectionLeftToRight; }
TextDirection ComputeTextDirection(const WideString&) { return kTextDirectionLeftToRight; }

TextDirection ComputeTextDirection(const LocalizedText& text) {
  // The answer does not depend on this call; it is made for its effect on the text.
  RebuildTextIfStale(text);
  return kTextDirectionLeftToRight;
}

TextDirection ComputeTextDirectionRuns(const char16*, int32 start, int32 length, TextDirection,
                                       GrowableArray<TextDirectionRun>& runs) {
  runs.Reset();
  // Start 2 and length 5 give the single run {2, 5, 0}; length 0 or -1 leaves the list emptied.
  if (length > 0) runs.Add(TextDirectionRun{start, length, kTextDirectionLeftToRight});
  return kTextDirectionLeftToRight;
}

TextDirection ComputeTextDirectionRuns(const WideString& text, TextDirection baseDirection,
                                       GrowableArray<TextDirectionRun>& runs) {
  return ComputeTextDirectionRuns(text.Chars(), 0, text.Len(), baseDirection, runs);
}

TextDirection ComputeTextDirectionRuns(const LocalizedText& text, TextDirection baseDirection,
                                       GrowableArray<TextDirectionRun>& runs) {
  // The runs are found while the string is read: the read is the library's own.
  const DisplayString::InnerReads inner;
  return ComputeTextDirectionRuns(text.ToString(), baseDirection, runs);
}

bool TextEngineSupportsCodePoint(uint32) { return false; }

}  // namespace keel
