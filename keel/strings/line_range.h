// LineRange: where one line of a text begins and where its line break (or the text) ends, as
// WideString::LineRanges reports them.
#pragma once

#include "keel/base/types.h"

namespace keel {

struct LineRange {
  int32 begin = 0;  // index of the line's first unit
  int32 end = 0;    // index of the break that ends the line, or the text's length

  friend bool operator==(const LineRange&, const LineRange&) = default;
};

}  // namespace keel
