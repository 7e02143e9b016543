// TextPatternMatcher: the search of a text pattern over a text. This library has no pattern
// engine, so a matcher finds nothing and its callers read no captures.
#pragma once

namespace keel {

class TextPatternMatcher {
 public:
  // Whether a next match was found: never.
  bool FindNext() { return false; }
};

}  // namespace keel
