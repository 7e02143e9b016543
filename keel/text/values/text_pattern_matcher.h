// TextPattern and TextPatternMatcher: a pattern made from a pattern text and its search over a
// text. This library has no pattern engine: a pattern keeps nothing of its text, and a matcher
// finds nothing, so its callers read no captures.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/strings/wide_string.h"

namespace keel {

class TextPattern {};

class TextPatternMatcher {
 public:
  // Whether a next match was found: never.
  bool FindNext() { return false; }
  // The text of a capture group of the last match: always empty.
  WideString GetCaptureGroup(int32 group) const {
    (void)group;
    return WideString();
  }
};

inline CountedRef<TextPattern> MakeTextPattern(const WideString& patternText) {
  (void)patternText;
  return MakeCounted<TextPattern>();
}

inline CountedRef<TextPatternMatcher> MakeTextPatternMatcher(const CountedRef<TextPattern>& pattern,
                                                            const WideString& input) {
  (void)pattern;
  (void)input;
  return MakeCounted<TextPatternMatcher>();
}

}  // namespace keel
