// Text direction queries. This build has no bidirectional text engine: every text is left to
// right, and the run lists hold one run over the whole text.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"
#include "keel/text/values/localized_text.h"

namespace keel {

using TextDirection = uint8;
inline constexpr TextDirection kTextDirectionLeftToRight = 0;

struct TextDirectionRun {
  int32 start;
  int32 length;
  TextDirection direction;
};

TextDirection ComputeTextDirection(const char16* text);
TextDirection ComputeTextDirection(const WideString& text);
// Brings the text up to date first.
TextDirection ComputeTextDirection(const LocalizedText& text);

// The list is emptied, then holds one run {0, n, 0}, or none for an empty text.
TextDirection ComputeTextDirectionRuns(const WideString& text, TextDirection baseDirection,
                                       GrowableArray<TextDirectionRun>& runs);
TextDirection ComputeTextDirectionRuns(const LocalizedText& text, TextDirection baseDirection,
                                       GrowableArray<TextDirectionRun>& runs);
// One run {start, length, 0}, or none when length is 0 or less.
TextDirection ComputeTextDirectionRuns(const char16* chars, int32 start, int32 length,
                                       TextDirection baseDirection,
                                       GrowableArray<TextDirectionRun>& runs);

// Always false: no text engine.
bool TextEngineSupportsCodePoint(uint32 codePoint);

}  // namespace keel
