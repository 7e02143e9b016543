// Small text readers of the configuration code: lines and quoted strings of ini text, tokens,
// named fields inside structured values ("(X=1,Y=2)"), the element identity of array values,
// the quoted-text test and the splitting of a command-line text.
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The word that names nothing: an application name or a module name equal to it (without
// case) counts as none.
inline constexpr const char16* kNoneWord = u"None";

// The character between an element-key field name and its value inside a value.
inline constexpr char16 kElementFieldSeparator = u'=';

// Lines of configuration text run to the text's length, not to a zero unit: a zero unit (a
// block of them is the usual damage after a power loss) ends its line as a break would, and
// every line after it is read. A line's break is CR LF, LF, CR or one zero unit.
// Where the line that starts at begin ends (its first break, or end).
const char16* LineContentEnd(const char16* begin, const char16* end);
// Past the break at at (at most end); at itself when no break starts there.
const char16* SkipLineBreak(const char16* at, const char16* end);
// One line from *cursor (before end) into line (replaced), its break not part of it. *cursor
// moves past the line and its break. A null cursor reads nothing.
void ReadLogicalLine(const char16** cursor, const char16* end, WideString& line);
// The double-quoted string that starts at openingQuote, its backslash escapes (\\ \" \n \r
// \t \') resolved, into out (replaced); an unknown escape is kept as written. The string ends
// at the closing quote, or at end (or the terminator) when it is not closed. *charsRead, when
// given, is the number of units read, quotes included. False when the text is not closed.
bool ReadQuotedString(const char16* openingQuote, WideString& out, int32* charsRead = nullptr,
                      const char16* end = nullptr);
// The next token after *cursor: white space skipped, then a quoted string (as
// ReadQuotedString) or a run of units up to white space. False at the end of the text.
bool ReadToken(const char16** cursor, WideString* token);

// The number after "name=" in a structured value such as "(R=10,G=20,B=30)": the name must
// start the text or follow "(", ",", white space or a quote, and is matched without case.
// False, with *out unchanged, when the field is absent; the number is 0 when none follows.
// The byte form saturates the integer it reads to 0..255.
bool ParseNamedFloat(const char16* text, const char16* fieldName, float* out);
bool ParseNamedUint8(const char16* text, const char16* fieldName, uint8* out);

// The identity an array value gives for the element field: after "<field>=" (without case),
// the text up to the next double quote when a quote follows, else the run of letters, digits
// and "_". Empty when the field is absent.
WideString ReadElementIdentity(const WideString& value, const WideString& field);

// The name a key text is stored under in sections; false for a text too long to be a name
// (such a key cannot be stored, so it is never found). Null is the empty name. Reads ask in
// find mode: a text the name table lacks is no stored key (false), and a read adds no name.
bool ConfigKeyName(const char16* key, NameValue* out, NameMode mode = NameMode::kAdd);

// At least two units, the first and the last a double quote.
bool IsQuotedText(const WideString& text);
// value < 256.
constexpr bool FitsInByte(uint32 value) { return (value & ~0xFFu) == 0; }

// Appends every token of text to tokens; a token starting with "-" goes, without the "-",
// to switches as well.
void SplitCommandLine(const char16* text, GrowableArray<WideString>* tokens,
                      GrowableArray<WideString>* switches);

}  // namespace keel
