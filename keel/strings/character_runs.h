// CharacterRunClasses: the class of each unit of a text, from which a caller splits the text
// into runs of white space, of letters and digits, and of punctuation.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"

namespace keel {

class WideString;

// A unit's class and its index in the text.
struct CharacterClassMark {
  uint8 characterClass;
  int32 index;
};

// Appends one mark per unit (the terminator excluded), tested in this order: 1 white space
// (the Unicode White_Space set), 0 an ASCII letter or digit, 2 other visible ASCII
// (punctuation), 4 anything else; then the end mark {3, the text's length}.
void CharacterRunClasses(const WideString& text, GrowableArray<CharacterClassMark>& out);

}  // namespace keel
